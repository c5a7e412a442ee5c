// Starts the crash handler the way the player does (or, with
// --handler=<path>, another handler program), then dies of SIGSEGV: a write
// to a page that cannot be written, which no sanitizer intercepts. With
// --exit it ends normally instead.
#include "app/CrashHandler.h"
#include "app/base/UserFolder.h"
#include "platform/CrashpadClient.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/mman.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(userFolderPath());
    const QStringList args = app.arguments();
    const QStringList handler = args.filter("--handler=");
    if (handler.isEmpty()) {
        startCrashHandler();
    } else {
        crashpad::CrashpadClient client;
        if (!client.StartHandler(handler.first().mid(10), crashDatabasePath(), crashMetricsPath(), {}, {}, {}, true,
                                 false, {}))
            return 3;
    }
    if (args.contains("--exit"))
        return 0;
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
    return 0;
}
