/*
 * Ties the engine's two buffer signals to the view and keeps both connection handles, so that
 * disconnect can cut exactly these two. Both are queued to the same receiver, which keeps a
 * release behind the frame posted before it.
 */
#include "player/EngineViewLink.h"

#include "display/Canvas.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

EngineViewLink EngineViewLink::connect(ZTStreamReadAndControl *engine, Canvas *view)
{
    EngineViewLink link;
    link.frames = QObject::connect(
        engine, &ZTStreamReadAndControl::set_display_frame, view,
        qOverload<uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *>(
            &Canvas::displayFrame),
        Qt::QueuedConnection);
    link.releases = QObject::connect(engine, &ZTStreamReadAndControl::release_display_buf, view,
                                     &Canvas::onReleaseDisplayBuf, Qt::QueuedConnection);
    return link;
}

void EngineViewLink::disconnect()
{
    // Stops later signals only; calls already posted to the view's event loop are still delivered.
    QObject::disconnect(frames);
    QObject::disconnect(releases);
}
