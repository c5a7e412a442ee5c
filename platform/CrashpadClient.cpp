#include "platform/CrashpadClient.h"

#include <QFileInfo>
#include <QProcess>

namespace crashpad {

QStringList CrashpadClient::handlerArguments(const QString &database, const QString &metricsDir, const QString &url,
                                             const QMap<QString, QString> &annotations, const QStringList &arguments,
                                             const QStringList &attachments)
{
    QStringList args{"--database=" + database, "--metrics-dir=" + metricsDir};
    if (!url.isEmpty())
        args << "--url=" + url;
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
    // The detached start neither restarts a dead handler nor returns before
    // the exec has been attempted; both flags are accepted for the caller's
    // sake and have no further effect here.
    Q_UNUSED(restartable);
    Q_UNUSED(asynchronousStart);
    const QFileInfo info(handler);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments(handlerArguments(database, metricsDir, url, annotations, arguments, attachments));
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace crashpad
