#include "app/CrashHandler.h"

#include "app/base/Logging.h"
#include "app/base/UserFolder.h"
#include "platform/CrashpadClient.h"

#include <QCoreApplication>
#include <QDir>

QString crashHandlerPath()
{
    return QCoreApplication::applicationDirPath() + "/crashpad_handler";
}

void startCrashHandler()
{
    const QString database = crashDatabasePath();
    const QString metrics = crashMetricsPath();
    QDir().mkpath(database);
    QDir().mkpath(metrics);

    // The client is a local: the handler it starts stays in force for the
    // rest of the process on its own.
    crashpad::CrashpadClient client;
    const bool started = client.StartHandler(crashHandlerPath(), database, metrics, QString(), {}, {},
                                             /*restartable=*/true, /*asynchronousStart=*/false, {});
    logText(started ? "[INFO] MAIN :: crashpad started" : "[INFO] MAIN :: failed to start crashpad");
}
