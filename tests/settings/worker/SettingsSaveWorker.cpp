// Saves keys of its own into a settings store, one save each, while other
// processes do the same: vz-settings-save-worker <base folder> <worker> <count>.
// The store is the external configuration below the base folder. Exits 0
// when every save reported success.
#include "app/base/Http_singleton.h"
#include "settings/Settings.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    Http_singleton *context = Http_singleton::instance();
    context->setPortableBuild(true);
    context->setBaseDir(args.at(1) + "/");
    const QString worker = args.at(2);
    const int count = args.at(3).toInt();
    int failed = 0;
    Settings settings{QString()};
    for (int i = 0; i < count; ++i) {
        settings.set_serv_migrate_from("w" + worker + "-" + QString::number(i), "x"); // saves at once
        failed += settings.last_save_failed() ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}
