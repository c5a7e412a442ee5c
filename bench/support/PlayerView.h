#pragma once

// The video view as the player's window hosts it, for the benchmarks that
// time pictures reaching the screen.

class Canvas;

namespace playerview {

// An external frame source, the aspect ratio kept, 960 x 540, a stream
// started, shown.
void showAsInThePlayer(Canvas &view);

} // namespace playerview
