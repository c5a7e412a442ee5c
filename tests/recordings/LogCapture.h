#pragma once

#include "app/LogLevel.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Collects the log lines written while it lives (logging switched on), with
// the quotes of the debug stream removed, so
// that tests can check which lines a component wrote. One at a time.
class LogCapture
{
public:
    LogCapture()
    {
        m_previousLevel = logLevel()->get();
        logLevel()->set(1);
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        logLevel()->set(m_previousLevel);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Lines that contain the text.
    QStringList matching(const QString &text) const { return lines().filter(text); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        LogCapture *c = current();
        if (!c)
            return;
        QString line = message;
        // The debug stream may quote a text it is given.
        if (line.size() >= 2 && line.startsWith('"') && line.endsWith('"'))
            line = line.mid(1, line.size() - 2);
        QMutexLocker lock(&c->m_mutex);
        c->m_lines << line;
    }

    mutable QMutex m_mutex;
    QStringList m_lines; // guarded by m_mutex
    QtMessageHandler m_previous = nullptr;
    int m_previousLevel = 0;
};
