#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QProgressDialog;
class QWidget;

// The optional classic progress window of a download: a bar, the bytes
// received, the rate and the time left, and a cancel button that aborts the
// transfer. Setting the value of a modal progress dialog processes pending
// events, so the dialog is reached through its guarded pointer at each use
// and closing it only schedules its deletion. GUI thread only.
class DownloadProgressWindow : public QObject
{
    Q_OBJECT
public:
    // parent: of the dialog, not owned; read when the window opens.
    explicit DownloadProgressWindow(QWidget *const &parent);

    // Nothing when the window is already open. Cancel aborts transfer while
    // it is alive.
    void show(const QString &title, const QString &fileName, QNetworkReply *transfer);
    void update(qint64 received, qint64 total);
    void close();
    bool isOpen() const { return !dialog.isNull(); }

    static QString formatByteSize(qint64 bytes);
    static QString formatDuration(qint64 seconds);

private:
    QWidget *const &parent;
    QPointer<QProgressDialog> dialog;
    qint64 lastBytes = 0; // bytes received at the last rate sample
    qint64 lastTime = 0;  // milliseconds since the epoch of that sample
};
