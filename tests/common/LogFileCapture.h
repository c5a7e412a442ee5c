#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport {

// While it lives, the program's log sink writes its file (with its masking)
// into a folder of its own, log level on; text() reads that file.
class LogFileCapture
{
public:
    LogFileCapture();
    ~LogFileCapture();
    LogFileCapture(const LogFileCapture &) = delete;
    LogFileCapture &operator=(const LogFileCapture &) = delete;

    QString text() const;

private:
    QTemporaryDir m_dir;
    QtMessageHandler m_previous = nullptr;
    int m_level = 0;
};

} // namespace testsupport
