/*
 * Brings a Canvas into the player's state in one call, showing it only after its modes and size
 * are set.
 */
#include "bench/support/PlayerView.h"

#include "display/Canvas.h"

namespace playerview {

void showAsInThePlayer(Canvas &view)
{
    view.setExternalFrameSource();
    view.setKeepAspectRatio(true);
    view.resize(960, 540);
    view.setStream_start(true);
    view.show();
}

} // namespace playerview
