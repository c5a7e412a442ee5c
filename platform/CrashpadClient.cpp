/*
 * Checks the handler program, starts it with a command line built from the caller's settings, and
 * hands the resulting socket to the signal catcher. The order matters: the catcher needs a
 * connected socket, and the handler must have answered before fatal signals are routed to it.
 */
#include "platform/CrashpadClient.h"

#include "platform/CrashHandlerProcess.h"
#include "platform/CrashSignalCatcher.h"

#include <QFileInfo>

#include <unistd.h>

namespace crashpad {

QStringList CrashpadClient::handlerArguments(const QString &database, const QString &metricsDir, const QString &url,
                                             const QMap<QString, QString> &annotations, const QStringList &arguments,
                                             const QStringList &attachments)
{
    QStringList args{"--database=" + database, "--metrics-dir=" + metricsDir};
    if (!url.isEmpty())
        args << "--url=" + url;
    // QMap iterates in key order, so equal annotations give the same command line.
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it)
        args << "--annotation=" + it.key() + "=" + it.value();
    for (const QString &attachment : attachments)
        args << "--attachment=" + attachment;
    args << arguments;
    return args;
}

bool CrashpadClient::StartHandler(const QString &handler, const QString &database, const QString &metricsDir,
                                  const QString &url, const QMap<QString, QString> &annotations,
                                  const QStringList &arguments, bool restartable, bool asynchronousStart,
                                  const QStringList &attachments)
{
    // The handler is started once and waited for (the start is always
    // synchronous); a handler that dies is not started again.
    Q_UNUSED(restartable);
    Q_UNUSED(asynchronousStart);
    const QFileInfo info(handler);
    if (!info.isFile() || !info.isExecutable())
        return false;
    const int socket = spawnCrashHandler(
        info.absoluteFilePath(), handlerArguments(database, metricsDir, url, annotations, arguments, attachments));
    if (socket < 0)
        return false;
    // The catcher keeps one socket per process and refuses another, so a second call after a
    // successful start ends here with false, and the new handler is let go.
    if (!installCrashSignalCatcher(socket)) {
        close(socket); // the handler sees the end of its stream and leaves
        return false;
    }
    // The socket stays open: the catcher uses it until the process ends.
    return true;
}

} // namespace crashpad
