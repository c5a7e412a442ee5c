#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QUrl;
struct UpdaterState;

// The change-log text the update dialog shows. Its request runs beside the
// check or the download and neither stops nor is stopped by them; a newer
// fetch replaces an older one, so the text that arrives is always that of
// the release asked for last. GUI thread only.
class ChangelogFetch : public QObject
{
    Q_OBJECT
public:
    explicit ChangelogFetch(UpdaterState &state);

    // changelogReady follows, with the empty text on any failure (at once
    // for an invalid address).
    void fetch(const QUrl &url);

signals:
    void changelogReady(QString markdown);

private:
    UpdaterState &state;
    QPointer<QNetworkReply> reply;
};
