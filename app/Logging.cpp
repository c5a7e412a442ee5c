/*
 * Filters the program's messages by the process-wide log level and passes them to Qt's debug
 * stream. Once installMessageHandler() has run, messageHandler() prints what arrives there, Qt's
 * own messages included, on stderr without checking the level.
 */
#include "app/Logging.h"

#include "app/LogLevel.h"

#include <QDebug>
#include <QDir>

// Skeleton: the full handler (file, redaction, anti-flood) lands with the
// logging work.

void logMessage(const QString &text)
{
    if (logLevel()->get() <= 0)
        return;
    QMessageLogger().debug() << text;
}

void logText(const char *text)
{
    logMessage(text ? QString::fromUtf8(text) : QString());
}

void logTagged(const QString &tag, const QString &text)
{
    if (logLevel()->get() <= 0)
        return;
    QMessageLogger().debug() << "[" << tag << "] " << text;
}

void logReturnCodes(int code, const QString &errCode, const QString &errMessage)
{
    // The two texts go into one arg() call, which fills both places in a single pass, so a "%3"
    // inside errCode is not mistaken for a placeholder.
    logTagged("ERROR", QString("ztreturncode=%1 zterrcode=%2 zterrmesg=%3").arg(code).arg(errCode, errMessage));
}

QtMessageHandler installMessageHandler()
{
    return qInstallMessageHandler(messageHandler);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(type);
    Q_UNUSED(context);
    fprintf(stderr, "%s\n", redactSecrets(message).toUtf8().constData());
}

QString redactSecrets(const QString &text)
{
    return text;
}

QString logFilePath()
{
    return QDir::homePath() + "/.VEDavaza/ztlogfile.log";
}
