#include "app/CrashFileChecker.h"
#include "app/CrashHandler.h"
#include "app/base/Http_singleton.h"
#include "app/base/LogLevel.h"
#include "app/base/Logging.h"
#include "app/ResourceFonts.h"
#include "player/SceneGraphBackend.h"
#include "player/ZT_Player_qmlpresentation.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <curl/curl.h>

namespace {

QString windowTitle()
{
    const Http_singleton *context = Http_singleton::instance();
    QString title = context->displayProductName() + " " + context->version();
    if (context->isDevBuild())
        title += " - DEV " + context->devBuildNumber();
    return title;
}

} // namespace

int main(int argc, char *argv[])
{
    // libcurl's global state is set up once, before any thread exists.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    scenegraph::selectBeforeApplication();
    logLevel()->set(1);

    // The program has no options of its own: the arguments go to Qt only.
    QApplication app(argc, argv);
    // Requests that name the program's version (the update's change log)
    // read it from the application object.
    app.setApplicationVersion(Http_singleton::instance()->version());

    const QLocale french(QLocale::French, QLocale::France);
    QTranslator translator;
    if (translator.load(french, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&translator);
    QLocale::setDefault(french);

    QDir home = QDir::home();
    const QString userFolder = "." + Http_singleton::instance()->appFolderName();
    if (!home.cd(userFolder))
        home.mkdir(userFolder);

    startCrashHandler();
    installMessageHandler();
    // Before the window makes its scenes.
    scenegraph::adaptToGraphics();
    // The widgets' style sheets and the scenes name the shipped fonts.
    registerResourceFonts();

    // Lives to the end of the process, like the rest of the player it builds.
    auto *window = new ZT_Player_qmlpresentation;
    window->setMinimumWidth(1600);
    window->setMinimumHeight(900);
    window->setWindowTitle(windowTitle());
    window->showMaximized();

    // May open the crash-report dialog of an earlier run over the window.
    CrashFileChecker::checkCrashFiles();

    return app.exec();
}
