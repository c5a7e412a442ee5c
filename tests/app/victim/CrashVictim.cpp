// Starts the crash handler the way the player does, then dies of SIGSEGV
// (a write to a page that cannot be written, which no sanitizer intercepts).
#include "app/CrashHandler.h"
#include "app/UserFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/mman.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(userFolderPath());
    startCrashHandler();
    if (app.arguments().contains("--exit"))
        return 0;
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
    return 0;
}
