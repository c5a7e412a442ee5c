#include "player/SceneGraphBackend.h"

#include "app/base/Logging.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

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

} // namespace

void selectBeforeApplication()
{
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
