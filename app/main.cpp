#include "app/Http_singleton.h"
#include "app/LogLevel.h"
#include "app/Logging.h"
#include "player/ZT_Player_qmlpresentation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    logLevel()->set(1);
    QApplication app(argc, argv);
    installMessageHandler();
    auto *window = new ZT_Player_qmlpresentation;
    window->setMinimumSize(1600, 900);
    window->setWindowTitle(Http_singleton::instance()->displayProductName() + " " + Http_singleton::instance()->version());
    window->showMaximized();
    return app.exec();
}
