// The view's side of the fisheye unwrapping (the state and the gestures are
// ViewFisheye's): when a frame is unwrapped, and what the gestures change in
// the view's flags.
#include "display/Canvas.h"

#include "app/base/Logging.h"
#include "display/new_display_thread.h"

#include <QMouseEvent>
#include <QWheelEvent>

// Hands the fisheye calls to m_fisheye and adds what the view knows: the codec size, the display
// name and the image's place in the widget. dewarpFrame takes a reference to the shown frame and
// has it unwrapped. The press, move, release and wheel handlers share the switch
// m_settings.dewarpedFrame: a left release on the circular picture sets it when the aim is
// accepted, and a right release clears it.
void Canvas::setup_scaler_dewrap(int codec_width, int codec_height)
{
    m_fisheye.setup(codec_width, codec_height, m_settings.displayName);
}

void Canvas::setDewarpPan(float angle)
{
    m_fisheye.setPan(angle);
}

void Canvas::setDewarpTilt(float percent)
{
    m_fisheye.setTilt(percent);
}

float Canvas::dewarpPan() const
{
    return m_fisheye.pan();
}

float Canvas::dewarpTilt() const
{
    return m_fisheye.tilt();
}

float Canvas::dewarpFieldOfView() const
{
    return m_fisheye.fieldOfView();
}

const DewarpSector &Canvas::dewarpSector(float pan, float tilt, float fieldOfView)
{
    return m_fisheye.sector(pan, tilt, fieldOfView);
}

void Canvas::unwrapFisheye(const DewarpSector &sector, const uint8_t *pixels, int linesize)
{
    m_fisheye.unwrap(sector, pixels, linesize, m_codecWidth, m_codecHeight);
}

const FisheyeUnwrap &Canvas::fisheye() const
{
    return m_fisheye.unwrapper();
}

QImage Canvas::dewarpImage() const
{
    return m_fisheye.image();
}

void Canvas::dewarpFrame()
{
    // Runs before the early returns, so the sector is refreshed even when there is no frame to
    // unwrap.
    m_fisheye.refreshSector();
    // copyShownFrame calls the display thread without a null check when the stream is the view's
    // own.
    if (!displayThread)
        return;
    ff::FramePtr frame(av_frame_alloc());
    if (!frame || copyShownFrame(frame.get()) < 0)
        return;
    m_fisheye.unwrapFrame(frame.get(), m_codecWidth, m_codecHeight, m_settings.displayName);
}

void Canvas::dewarpPress(QMouseEvent *event)
{
    if (!m_settings.dewarpMode || !m_settings.dewarpedFrame || event->button() != Qt::LeftButton)
        return;
    m_fisheye.press(event->position().toPoint());
}

void Canvas::dewarpMove(QMouseEvent *event)
{
    if (!m_settings.dewarpedFrame || !(event->buttons() & Qt::LeftButton))
        return;
    // The overlay items are mapped against overlayReferenceSize, so it follows the image size when
    // the drag is taken.
    if (m_fisheye.drag(event->position().toPoint()))
        overlayReferenceSize = m_imageRect.size();
}

void Canvas::dewarpRelease(QMouseEvent *event)
{
    // Relative to the drawn image: with its corner at (100, 0), a release at (150, 40) becomes
    // (50, 40).
    const QPointF position = event->position() - QPointF(m_imageRect.topLeft());
    if (event->button() == Qt::RightButton && m_settings.dewarpedFrame) {
        logMessage(QStringLiteral("[INFO] Plugin::mouseReleaseEvent Unwrapp false"));
        m_settings.dewarpedFrame = false;
        // Back to the circular picture at once, not at the next frame.
        m_status.frameIsDewarped = false;
        update();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QSizeF picture(m_imageRect.size());
    if (!m_settings.dewarpedFrame) {
        if (m_fisheye.aim(position, picture)) {
            m_settings.dewarpedFrame = true;
            overlayReferenceSize = m_imageRect.size();
        }
        return;
    }
    // A release that ends a drag must not also be taken as a click.
    if (m_fisheye.release() != ViewFisheye::Release::Click)
        return;
    overlayReferenceSize = m_imageRect.size();
    m_fisheye.click(position, picture);
    update();
}

void Canvas::dewarpWheel(QWheelEvent *event)
{
    m_fisheye.wheel(m_settings.dewarpedFrame && event->angleDelta().y() > 0 && !paused);
}
