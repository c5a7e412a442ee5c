#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace testsupport {

// While it lives, the addresses the program asks the desktop to open
// (QDesktopServices::openUrl) for the given schemes are recorded here instead
// of being opened.
class DesktopUrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit DesktopUrlRecorder(const QStringList &schemes = {"file"});
    ~DesktopUrlRecorder() override;

    QList<QUrl> urls;

public slots:
    void record(const QUrl &url) { urls << url; }

private:
    QStringList m_schemes;
};

} // namespace testsupport
