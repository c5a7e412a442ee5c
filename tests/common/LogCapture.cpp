/*
 * Replaces Qt's message handler with one that appends each message to a shared list, and puts the
 * old handler and log level back at the end. Messages are kept as logged and are not passed on to
 * the previous handler.
 */
#include "tests/common/LogCapture.h"

#include "app/base/LogLevel.h"

namespace testsupport {

namespace {
// Outside the class because Qt's handler is a plain function without an object; captures alive
// together would share this list.
QMutex captureMutex;
QStringList captured; // guarded by captureMutex
} // namespace

LogCapture::LogCapture()
{
    previousLevel = logLevel()->get();
    logLevel()->set(1);
    clear();
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    logLevel()->set(previousLevel);
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&captureMutex);
    captured.append(message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    return captured;
}

int LogCapture::count(const QString &text) const
{
    QMutexLocker lock(&captureMutex);
    int n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const QString &line : captured)
        n += line.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&captureMutex);
    captured.clear();
}

} // namespace testsupport
