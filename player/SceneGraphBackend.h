#pragma once

// The scene-graph back end of the player's scenes, chosen at start-up.

namespace scenegraph {

// Before the application object exists: the "rhi" back end.
void selectBeforeApplication();

// Once the application object exists, before the first scene is made.
void adaptToGraphics();

} // namespace scenegraph
