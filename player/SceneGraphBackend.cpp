#include "player/SceneGraphBackend.h"

#include "app/base/Logging.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

namespace scenegraph {

namespace {

// The renderer's name, or empty when no OpenGL context can be made current.
QByteArray openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer(name ? name : "");
    context.doneCurrent();
    return renderer;
}

// The scene graph a user chose through Qt's own variables, as "NAME=value";
// empty when none is set.
QString userChoice()
{
    for (const char *name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return QString::fromLatin1(name) + "=" + value;
    }
    return {};
}

} // namespace

void selectBeforeApplication()
{
    // Qt takes a back end set here before the one its variable names: a
    // user's own stays theirs.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend("rhi");
}

bool isSoftwareOpenGl(const char *renderer)
{
    const QByteArray name = QByteArray(renderer).toLower();
    for (const char *software : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swiftshader", "basic render driver"})
        if (name.contains(software))
            return true;
    return false;
}

void adaptToGraphics()
{
    if (const QString chosen = userChoice(); !chosen.isEmpty()) {
        logMessage("[INFO] Scene graph :: adapt to graphics :: " + chosen + " set by the user :: kept");
        return;
    }
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    const QByteArray renderer = openGlRenderer();
    if (!renderer.isEmpty() && !isSoftwareOpenGl(renderer.constData()))
        return;
    logMessage("[INFO] Scene graph :: adapt to graphics :: OpenGL renderer " +
               (renderer.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(renderer)) +
               " :: software scene graph");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace scenegraph
