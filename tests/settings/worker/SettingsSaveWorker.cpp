// A second process on a settings store, for the several-process tests. The
// store is the external configuration below the base folder.
//   vz-settings-save-worker save <base folder> <worker> <count>
//     saves keys of its own, one operation each; exits 0 when every one
//     reported success.
//   vz-settings-save-worker ops <kind> <base folder> <worker> <count> <deployment.ini>
//     runs count operations of one kind (options, favourites, groups, sets,
//     moves, conversions) and prints "ok <tag>" or "failed <tag>" for each.
//   vz-settings-save-worker add-forever <base folder> <deployment.ini>
//     adds favourites until it is killed, printing "added" or "failed" after each.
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
        settings.set_serv_migrate_from("w" + worker + "-" + QString::number(i), "x");
        failed += settings.last_save_failed() ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}

void report(bool ok, const QString &tag)
{
    std::printf("%s %s\n", ok ? "ok" : "failed", qPrintable(tag));
    std::fflush(stdout);
}

// The name the favourite of that address and login has in the set, empty
// when the lookup failed or found none.
QString nameOf(Settings &settings, const QString &address)
{
    const QString ending = "-" + address + "-admin";
    for (const QString &name : settings.get_favoris_names()) {
        if (name.endsWith(ending))
            return name;
    }
    return {};
}

// One operation of the kind; true when it reported success.
bool runOne(const QString &kind, Settings &settings, Settings &atelier, const QString &tag)
{
    if (kind == "options") {
        settings.set_workspace_autoload(tag, 1);
        return !settings.last_save_failed();
    }
    if (kind == "favourites" || kind == "sets") {
        Settings &target = kind == "sets" ? atelier : settings;
        target.add_favoris("Caméra", tag, "admin", "https://h/", "");
        return !target.last_save_failed();
    }
    if (kind == "groups") {
        settings.add_favoris_group(tag);
        return !settings.last_save_failed();
    }
    if (kind == "moves") {
        settings.add_favoris("Caméra", tag, "admin", "https://h/", "");
        const QString name = settings.last_save_failed() ? QString() : nameOf(settings, tag);
        if (name.isEmpty())
            return false;
        settings.move_favoris_to_set(name, "Atelier");
        return !settings.last_save_failed();
    }
    if (kind == "conversions") {
        if (!settings.set_plain_favoris("Caméra", tag, "80", "admin", "secret", false, "http://h/"))
            return false;
        return !settings.set_patch_favoris_encrypt_url(tag + "-admin").isEmpty() && !settings.last_save_failed();
    }
    return false;
}

int runOps(const QString &kind, const QString &worker, int count)
{
    Settings settings{QString()};
    Settings atelier("Atelier");
    for (int i = 0; i < count; ++i) {
        const QString tag = "10." + worker + ".0." + QString::number(i);
        report(runOne(kind, settings, atelier, tag), tag);
    }
    return 0;
}

int addForever()
{
    Settings settings{QString()};
    for (int i = 0;; ++i) {
        settings.add_favoris("Caméra", "10.9.0." + QString::number(i), "admin", "https://h/", "");
        std::puts(settings.last_save_failed() ? "failed" : "added");
        std::fflush(stdout);
    }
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
    const bool ops = mode == "ops";
    Http_singleton *context = Http_singleton::instance();
    context->setPortableBuild(true);
    context->setBaseDir(args.at(ops ? 3 : 2) + "/");
    if (mode == "hold")
        return holdLock();
    if (mode == "add-forever" && args.size() == 4) {
        DeploymentSettings::setPathOverride(args.at(3));
        return addForever();
    }
    if (mode == "save" && args.size() == 5)
        return saveKeys(args.at(3), args.at(4).toInt());
    if (ops && args.size() == 7) {
        DeploymentSettings::setPathOverride(args.at(6));
        return runOps(args.at(2), args.at(4), args.at(5).toInt());
    }
    return 2;
}
