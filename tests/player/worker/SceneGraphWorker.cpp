// Makes the scene-graph choice of the player's start-up in a process of its
// own (the choice holds for the whole process), shows a Qt Quick window and
// prints the graphics API its scene graph started on: "api=software",
// "api=opengl", "api=<number>", or "api=none" with Qt's message when the
// scene graph could not start. The choice's log line goes to standard
// error.
#include "app/base/LogLevel.h"
#include "player/SceneGraphBackend.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>

namespace {

const char *apiName(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    default:
        return nullptr;
    }
}

} // namespace

int main(int argc, char **argv)
{
    scenegraph::selectBeforeApplication();
    logLevel()->set(1);
    QGuiApplication app(argc, argv);
    scenegraph::adaptToGraphics();

    QQuickWindow window;
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInitialized, &app,
        [&window] {
            const QSGRendererInterface::GraphicsApi api = window.rendererInterface()->graphicsApi();
            if (const char *name = apiName(api))
                std::printf("api=%s\n", name);
            else
                std::printf("api=%d\n", int(api));
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    QObject::connect(&window, &QQuickWindow::sceneGraphError, &app, [](QQuickWindow::SceneGraphError, const QString &m) {
        std::printf("api=none %s\n", m.toUtf8().constData());
        QCoreApplication::exit(0);
    });
    // Not a wait for anything: a window that never starts its scene graph
    // ends the run instead of hanging it.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
    window.resize(64, 64);
    window.show();
    return app.exec();
}
