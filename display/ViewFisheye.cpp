/*
 * Keeps the angles of a fisheye sector and fills a flat picture from the part of the source they
 * select. A successful setup() has to come first, since without its picture the unwrapping returns
 * early and image() is null. For each frame, refreshSector() brings the mapping up to the current
 * angles, unwrapFrame() samples along it, and image() copies the result out. unwrapFrame() does
 * not refresh the mapping itself. Gestures change only angles and drag state, so their effect
 * shows after the next refresh and unwrap.
 */
#include "display/ViewFisheye.h"

#include "app/base/Logging.h"
#include "display/fisheye/DewarpGestures.h"
#include "display/fisheye/SectorSource.h"
#include "media/ZTScaler.h"

#include <QMutexLocker>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>

ViewFisheye::ViewFisheye(QMutex &frameMutex) : m_frameMutex(frameMutex) {}

ViewFisheye::~ViewFisheye() = default;

bool ViewFisheye::setup(int codecWidth, int codecHeight, const QString &name)
{
    m_fisheye.setSizes(codecWidth, codecHeight, codecWidth, codecHeight);
    // A new size changes every rim point: the next frame computes the sector
    // again even when the angles stay.
    m_cachedPan = m_cachedTilt = m_cachedFieldOfView = -1;
    QMutexLocker lock(&m_frameMutex);
    // The old picture goes before anything can fail, so each failing return below leaves no
    // picture at all rather than one of the wrong size.
    m_frame.reset();
    m_buffer.reset();
    // Alignment 1 packs the rows without padding: 640x480 at 4 bytes a pixel takes 1228800 bytes.
    // The fill call below must use the same alignment, or its line size would not match the
    // allocation.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_BGRA, codecWidth, codecHeight, 1);
    if (size <= 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setup_scaler_dewrap :: av_image_get_buffer_size a echoue (%2) pour %3x%4 - dewarp inactif")
                       .arg(name)
                       .arg(size)
                       .arg(codecWidth)
                       .arg(codecHeight));
        return false;
    }
    ff::FramePtr frame(av_frame_alloc());
    if (!frame) {
        logMessage(
            QStringLiteral("[ERROR] Plugin [%1] :: setup_scaler_dewrap :: av_frame_alloc failed - dewarp inactif")
                .arg(name));
        return false;
    }
    // Zeroed, so that output pixels no sample reaches are black.
    ff::AvMemPtr<uint8_t> buffer(static_cast<uint8_t *>(av_mallocz(size_t(size))));
    if (!buffer) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setup_scaler_dewrap :: av_malloc %2 octets refuse - dewarp inactif")
                       .arg(name)
                       .arg(size));
        return false;
    }
    // This only points the frame into the buffer; the frame does not own the pixels. The two
    // members must therefore be replaced together.
    av_image_fill_arrays(frame->data, frame->linesize, buffer.get(), AV_PIX_FMT_BGRA, codecWidth, codecHeight, 1);
    frame->width = codecWidth;
    frame->height = codecHeight;
    frame->format = AV_PIX_FMT_BGRA;
    m_buffer = std::move(buffer);
    m_frame = std::move(frame);
    return true;
}

void ViewFisheye::setPan(float angle)
{
    m_pan = dewarpgestures::wrapPan(angle);
}

void ViewFisheye::setTilt(float percent)
{
    m_tilt = dewarpgestures::clampTilt(percent);
}

const DewarpSector &ViewFisheye::sector(float pan, float tilt, float fieldOfView)
{
    return m_fisheye.computeSector(pan, tilt, fieldOfView);
}

void ViewFisheye::refreshSector()
{
    // Exact comparison is enough, because the cached values are plain copies of the angles: an
    // angle nobody touched compares equal.
    if (m_pan == m_cachedPan && m_tilt == m_cachedTilt && m_fieldOfView == m_cachedFieldOfView)
        return;
    // The returned reference is not needed here; the computed sector stays in m_fisheye, where the
    // next unwrapping finds it.
    sector(m_pan, m_tilt, m_fieldOfView);
    m_cachedPan = m_pan;
    m_cachedTilt = m_tilt;
    m_cachedFieldOfView = m_fieldOfView;
}

void ViewFisheye::unwrap(const DewarpSector &sector, const uint8_t *pixels, int linesize, int codecWidth,
                         int codecHeight)
{
    QMutexLocker lock(&m_frameMutex);
    if (!m_frame || !m_frame->data[0] || m_fisheye.outputWidth() < 1)
        return;
    m_fisheye.useSector(sector);
    // The sector given is the caller's: the next frame of the view's own
    // stream computes the view's sector again.
    m_cachedPan = m_cachedTilt = m_cachedFieldOfView = -1;
    // The unwrapper keeps its samples inside its source size too, so a codec
    // size larger than the set-up one reads nothing past the picture.
    m_fisheye.unwrap(pixels, linesize, codecWidth, codecHeight, m_frame->data[0], m_frame->linesize[0]);
}

void ViewFisheye::unwrapFrame(const AVFrame *source, int codecWidth, int codecHeight, const QString &name)
{
    if (!source || !source->data[0] || source->width < 1 || source->height < 1)
        return;
    // Made once and kept, so the name given with the first frame stays and later names are
    // ignored.
    if (!m_scaler) {
        m_scaler = std::make_unique<ZTScaler>();
        m_scaler->set_name(name);
        m_scaler->set_video_quality(16);
    }
    // Samples stay inside the codec frame and inside the picture given; only
    // the part of the picture they fall in is converted.
    const int boundWidth = std::min(codecWidth, source->width);
    const int boundHeight = std::min(codecHeight, source->height);
    const SectorSource::Converted part = SectorSource::convert(m_fisheye, *m_scaler, source, boundWidth, boundHeight);
    if (!part.bgra)
        return;
    // Taken only after the conversion, which does not touch the shared picture, so readers wait
    // for the unwrapping alone.
    QMutexLocker lock(&m_frameMutex);
    if (!m_frame || !m_frame->data[0] || m_fisheye.outputWidth() < 1)
        return;
    m_fisheye.unwrapArea(part.bgra->data[0], part.bgra->linesize[0], part.area, boundWidth, boundHeight,
                         m_frame->data[0], m_frame->linesize[0]);
}

QImage ViewFisheye::image() const
{
    QMutexLocker lock(&m_frameMutex);
    if (!m_frame || !m_frame->data[0])
        return QImage();
    // The inner QImage merely wraps the frame's memory. The deep copy is made while the lock is
    // still held, so the result stays valid when setup() later frees the buffer. Format_RGB32 has
    // the byte order of BGRA on little-endian machines and ignores alpha.
    return QImage(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0], QImage::Format_RGB32).copy();
}

// ---------------------------------------------------------------------------
// Gestures

void ViewFisheye::press(QPoint position)
{
    m_pressPoint = position;
    m_dragArmed = true;
    logMessage(QStringLiteral("[INFO] Plugin:: DEWARP mousePressEvent :: %1x%2").arg(position.x()).arg(position.y()));
}

bool ViewFisheye::drag(QPoint position)
{
    if (!m_dragArmed)
        return false;
    m_dragged = true;
    // The offset is measured from the last position, not from the first press: a press at x 100
    // followed by moves to 110 and 125 gives offsets of 10 and 15. Without moving m_pressPoint
    // below, the second would be 25 and the first part would count twice.
    const dewarpgestures::Steps steps = dewarpgestures::dragSteps(QPointF(position - m_pressPoint), m_fieldOfView);
    setPan(m_pan + steps.pan);
    setTilt(m_tilt + steps.tilt);
    m_pressPoint = position;
    m_moveTime.restart();
    return true;
}

// Press then release gives Click, press, drag and release gives Drag, and a second release without
// a new press gives None. Both flags are cleared on the way, so the next gesture starts fresh.
ViewFisheye::Release ViewFisheye::release()
{
    if (!m_dragArmed)
        return Release::None;
    m_dragArmed = false;
    if (m_dragged) {
        m_dragged = false;
        return Release::Drag;
    }
    return Release::Click;
}

void ViewFisheye::click(QPointF position, QSizeF picture)
{
    const dewarpgestures::ClickSteps step =
        dewarpgestures::clickSteps(position, QPointF(picture.width(), picture.height()), m_fieldOfView);
    const QString prefix = QStringLiteral("[INFO] Plugin::mouseReleaseEvent ");
    logMessage(prefix + QStringLiteral("centre %1x%2").arg(step.centre.x()).arg(step.centre.y()));
    logMessage(prefix + QStringLiteral("position %1x%2").arg(position.x()).arg(position.y()));
    logMessage(prefix +
               QStringLiteral("offset %1x%2").arg(position.x() - step.centre.x()).arg(position.y() - step.centre.y()));
    logMessage(prefix + QStringLiteral("percent %1x%2").arg(step.percentX).arg(step.percentY));
    logMessage(prefix + QStringLiteral("step pan %1 tilt %2").arg(step.steps.pan).arg(step.steps.tilt));
    // Kept for the log: the setters wrap the pan and clamp the tilt, so the new angle can differ
    // from the old one plus the step.
    const float oldPan = m_pan;
    const float oldTilt = m_tilt;
    setPan(m_pan + step.steps.pan);
    setTilt(m_tilt + step.steps.tilt);
    logMessage(prefix + QStringLiteral("pan %1 -> %2").arg(oldPan).arg(m_pan));
    logMessage(prefix + QStringLiteral("tilt %1 -> %2").arg(oldTilt).arg(m_tilt));
}

bool ViewFisheye::aim(QPointF position, QSizeF picture)
{
    const std::optional<dewarpgestures::Aim> aim =
        dewarpgestures::aimAt(position, QPointF(picture.width(), picture.height()));
    // Outside the circle nothing is changed, neither the angles nor the field of view.
    if (!aim)
        return false;
    // These angles are absolute and replace the current ones, whereas click() adds steps to them.
    setPan(aim->pan);
    setTilt(aim->tilt);
    m_fieldOfView = 70;
    return true;
}

void ViewFisheye::wheel(bool narrow)
{
    // The mapping is not computed here; refreshSector() notices the changed field of view.
    m_fieldOfView = dewarpgestures::wheelFieldOfView(m_fieldOfView, narrow);
}
