// A second process on a settings store, for the several-process tests. The
// store is the external configuration below the base folder.
//   vz-settings-save-worker save <base folder> <worker> <count>
//     saves keys of its own, one save each; exits 0 when every save
//     reported success.
//   vz-settings-save-worker favourites <base folder> <worker> <count> <deployment.ini>
//     adds favourites, as many; exits 0 when every save reported success.
//   vz-settings-save-worker hold <base folder>
//     takes the store's lock, prints "held" and keeps it until its input ends.
#include "app/base/DeploymentSettings.h"
#include "app/base/Http_singleton.h"
#include "settings/Settings.h"
#include "settings/StoreLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>

#include <cstdio>

namespace {

int saveKeys(const QString &worker, int count)
{
    int failed = 0;
    Settings settings{QString()};
    for (int i = 0; i < count; ++i) {
        settings.set_serv_migrate_from("w" + worker + "-" + QString::number(i), "x"); // saves at once
        failed += settings.last_save_failed() ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}

int addFavourites(const QString &worker, int count)
{
    int failed = 0;
    Settings settings{QString()};
    for (int i = 0; i < count; ++i) {
        settings.add_favoris("Caméra", "10." + worker + ".0." + QString::number(i), "admin", "https://h/", "");
        failed += settings.last_save_failed() ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}

int holdLock()
{
    QLockFile lock(StoreLock::lockFileFor(Http_singleton::instance()->externalConfigPath()));
    if (!lock.lock())
        return 1;
    std::puts("held");
    std::fflush(stdout);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 1;
    input.readAll(); // until the test closes it
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    Http_singleton *context = Http_singleton::instance();
    context->setPortableBuild(true);
    context->setBaseDir(args.at(2) + "/");
    if (mode == "hold")
        return holdLock();
    if (args.size() < 5)
        return 2;
    const QString worker = args.at(3);
    const int count = args.at(4).toInt();
    if (mode == "save")
        return saveKeys(worker, count);
    if (mode == "favourites" && args.size() == 6) {
        DeploymentSettings::setPathOverride(args.at(5));
        return addFavourites(worker, count);
    }
    return 2;
}
