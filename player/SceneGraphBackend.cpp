#include "player/SceneGraphBackend.h"

#include <QQuickWindow>

namespace scenegraph {

void selectBeforeApplication()
{
    QQuickWindow::setSceneGraphBackend("rhi");
}

void adaptToGraphics()
{
}

} // namespace scenegraph
