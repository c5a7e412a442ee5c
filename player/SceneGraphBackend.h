#pragma once

// The scene-graph back end of the player's scenes, chosen at start-up.

namespace scenegraph {

// Before the application object exists: the "rhi" back end, unless the
// user named one in QT_QUICK_BACKEND.
void selectBeforeApplication();

// Once the application object exists, before the first scene is made: when
// the scenes would be drawn through OpenGL and the only OpenGL at hand draws
// on the processor (Mesa's llvmpipe, as on a machine without a graphics
// driver or on a remote desktop), Qt Quick's own software renderer instead.
// Through software OpenGL, every picture of the video view makes the window
// compose all of itself again in OpenGL (the scenes' surfaces and the
// widgets' whole backing store); the software renderer leaves the window a
// plain raster one, where a picture redraws only the view. A scene graph the
// user chose (QT_QUICK_BACKEND or QSG_RHI_BACKEND set) is kept as it is,
// without a look at the OpenGL renderer, and said in one log line.
void adaptToGraphics();

// Whether an OpenGL renderer's name is one that draws on the processor.
bool isSoftwareOpenGl(const char *renderer);

} // namespace scenegraph
