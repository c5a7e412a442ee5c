// The view's fisheye unwrapping: the sector's angles, the unwrapped picture
// made from the display thread's current frame, and the gestures that aim,
// pan, tilt and widen the sector.
#include "display/Canvas.h"

#include "app/base/Logging.h"
#include "display/fisheye/DewarpGestures.h"
#include "display/fisheye/SectorSource.h"
#include "display/new_display_thread.h"
#include "media/ZTScaler.h"

#include <QMouseEvent>
#include <QMutexLocker>
#include <QWheelEvent>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>

void Canvas::setup_scaler_dewrap(int codec_width, int codec_height)
{
    m_fisheye.setSizes(codec_width, codec_height, codec_width, codec_height);
    // A new size changes every rim point: the next frame computes the sector
    // again even when the angles stay.
    m_cachedPan = m_cachedTilt = m_cachedFieldOfView = -1;
    QMutexLocker lock(&frameMutex);
    m_dewarpFrame.reset();
    m_dewarpBuffer.reset();
    const int size = av_image_get_buffer_size(AV_PIX_FMT_BGRA, codec_width, codec_height, 1);
    if (size <= 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setup_scaler_dewrap :: av_image_get_buffer_size a echoue "
                                  "(%2) pour %3x%4 - dewarp inactif")
                       .arg(displayName)
                       .arg(size)
                       .arg(codec_width)
                       .arg(codec_height));
        return;
    }
    ff::FramePtr frame(av_frame_alloc());
    if (!frame) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setup_scaler_dewrap :: av_frame_alloc failed - dewarp inactif")
                       .arg(displayName));
        return;
    }
    // Zeroed, so that output pixels no sample reaches are black.
    ff::AvMemPtr<uint8_t> buffer(static_cast<uint8_t *>(av_mallocz(size_t(size))));
    if (!buffer) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setup_scaler_dewrap :: av_malloc %2 octets refuse - dewarp "
                                  "inactif")
                       .arg(displayName)
                       .arg(size));
        return;
    }
    av_image_fill_arrays(frame->data, frame->linesize, buffer.get(), AV_PIX_FMT_BGRA, codec_width, codec_height, 1);
    frame->width = codec_width;
    frame->height = codec_height;
    frame->format = AV_PIX_FMT_BGRA;
    m_dewarpBuffer = std::move(buffer);
    m_dewarpFrame = std::move(frame);
}

void Canvas::setDewarpPan(float angle)
{
    m_dewarpPan = dewarpgestures::wrapPan(angle);
}

void Canvas::setDewarpTilt(float percent)
{
    m_dewarpTilt = dewarpgestures::clampTilt(percent);
}

const DewarpSector &Canvas::dewarpSector(float pan, float tilt, float fieldOfView)
{
    return m_fisheye.computeSector(pan, tilt, fieldOfView);
}

void Canvas::unwrapFisheye(const uint8_t *pixels, int linesize, int width, int height)
{
    if (!m_dewarpFrame || !m_dewarpFrame->data[0] || m_fisheye.outputWidth() < 1)
        return;
    // Samples stay inside the codec frame and inside the picture given.
    m_fisheye.unwrap(pixels, linesize, std::min(m_codecWidth, width), std::min(m_codecHeight, height),
                     m_dewarpFrame->data[0], m_dewarpFrame->linesize[0]);
}

QImage Canvas::dewarpImage() const
{
    QMutexLocker lock(&frameMutex);
    if (!m_dewarpFrame || !m_dewarpFrame->data[0])
        return QImage();
    return QImage(m_dewarpFrame->data[0], m_dewarpFrame->width, m_dewarpFrame->height, m_dewarpFrame->linesize[0],
                  QImage::Format_RGB32)
        .copy();
}

void Canvas::dewarpFrame()
{
    if (m_dewarpPan != m_cachedPan || m_dewarpTilt != m_cachedTilt || m_dewarpFieldOfView != m_cachedFieldOfView) {
        dewarpSector(m_dewarpPan, m_dewarpTilt, m_dewarpFieldOfView);
        m_cachedPan = m_dewarpPan;
        m_cachedTilt = m_dewarpTilt;
        m_cachedFieldOfView = m_dewarpFieldOfView;
    }
    // Only a view that runs its own stream has a source frame to unwrap.
    if (!displayThread)
        return;
    ff::FramePtr frame(av_frame_alloc());
    if (!frame || displayThread->copy_last_frame(frame.get()) < 0)
        return;
    if (!frame->data[0] || frame->width < 1 || frame->height < 1)
        return;
    if (!dewarpScaler) {
        dewarpScaler = std::make_unique<ZTScaler>();
        dewarpScaler->set_name(displayName);
        dewarpScaler->set_video_quality(16);
    }
    // Samples stay inside the codec frame and inside the picture given; only
    // the part of the picture they fall in is converted.
    const int boundWidth = std::min(m_codecWidth, frame->width);
    const int boundHeight = std::min(m_codecHeight, frame->height);
    const SectorSource::Converted part =
        SectorSource::convert(m_fisheye, *dewarpScaler, frame.get(), boundWidth, boundHeight);
    if (!part.bgra)
        return;
    QMutexLocker lock(&frameMutex);
    if (!m_dewarpFrame || !m_dewarpFrame->data[0] || m_fisheye.outputWidth() < 1)
        return;
    m_fisheye.unwrapArea(part.bgra->data[0], part.bgra->linesize[0], part.area, boundWidth, boundHeight,
                         m_dewarpFrame->data[0], m_dewarpFrame->linesize[0]);
}

// ---------------------------------------------------------------------------
// Gestures. Positions are taken from the drawn image's top-left corner.

void Canvas::dewarpPress(QMouseEvent *event)
{
    if (!dewarpMode || !dewarpedFrame || event->button() != Qt::LeftButton)
        return;
    m_dewarpPressPoint = event->position().toPoint();
    m_dewarpDragArmed = true;
    logMessage(QStringLiteral("[INFO] Plugin:: DEWARP mousePressEvent :: %1x%2")
                   .arg(m_dewarpPressPoint.x())
                   .arg(m_dewarpPressPoint.y()));
}

void Canvas::dewarpMove(QMouseEvent *event)
{
    if (!dewarpedFrame || !m_dewarpDragArmed || !(event->buttons() & Qt::LeftButton))
        return;
    m_dewarpDragged = true;
    overlayReferenceSize = m_imageRect.size();
    const QPoint position = event->position().toPoint();
    const dewarpgestures::Steps steps =
        dewarpgestures::dragSteps(QPointF(position - m_dewarpPressPoint), m_dewarpFieldOfView);
    setDewarpPan(m_dewarpPan + steps.pan);
    setDewarpTilt(m_dewarpTilt + steps.tilt);
    m_dewarpPressPoint = position;
    m_dewarpMoveTime.restart();
}

void Canvas::dewarpRelease(QMouseEvent *event)
{
    const QPointF position = event->position() - QPointF(m_imageRect.topLeft());
    if (event->button() == Qt::RightButton && dewarpedFrame) {
        logMessage(QStringLiteral("[INFO] Plugin::mouseReleaseEvent Unwrapp false"));
        dewarpedFrame = false;
        // Back to the circular picture at once, not at the next frame.
        frameIsDewarped = false;
        update();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (!dewarpedFrame) {
        dewarpAim(position);
        return;
    }
    if (!m_dewarpDragArmed)
        return;
    if (m_dewarpDragged) {
        m_dewarpDragged = false;
        m_dewarpDragArmed = false;
        return;
    }
    dewarpClick(position);
    m_dewarpDragArmed = false;
}

void Canvas::dewarpClick(QPointF position)
{
    overlayReferenceSize = m_imageRect.size();
    const QPointF picture(m_imageRect.width(), m_imageRect.height());
    const dewarpgestures::ClickSteps click = dewarpgestures::clickSteps(position, picture, m_dewarpFieldOfView);
    const QString prefix = QStringLiteral("[INFO] Plugin::mouseReleaseEvent ");
    logMessage(prefix + QStringLiteral("centre %1x%2").arg(click.centre.x()).arg(click.centre.y()));
    logMessage(prefix + QStringLiteral("position %1x%2").arg(position.x()).arg(position.y()));
    logMessage(prefix
               + QStringLiteral("offset %1x%2").arg(position.x() - click.centre.x()).arg(position.y() - click.centre.y()));
    logMessage(prefix + QStringLiteral("percent %1x%2").arg(click.percentX).arg(click.percentY));
    logMessage(prefix + QStringLiteral("step pan %1 tilt %2").arg(click.steps.pan).arg(click.steps.tilt));
    const float oldPan = m_dewarpPan;
    const float oldTilt = m_dewarpTilt;
    setDewarpPan(m_dewarpPan + click.steps.pan);
    setDewarpTilt(m_dewarpTilt + click.steps.tilt);
    logMessage(prefix + QStringLiteral("pan %1 -> %2").arg(oldPan).arg(m_dewarpPan));
    logMessage(prefix + QStringLiteral("tilt %1 -> %2").arg(oldTilt).arg(m_dewarpTilt));
    update();
}

void Canvas::dewarpAim(QPointF position)
{
    const std::optional<dewarpgestures::Aim> aim =
        dewarpgestures::aimAt(position, QPointF(m_imageRect.width(), m_imageRect.height()));
    if (!aim)
        return;
    setDewarpPan(aim->pan);
    setDewarpTilt(aim->tilt);
    m_dewarpFieldOfView = 70;
    dewarpedFrame = true;
    overlayReferenceSize = m_imageRect.size();
}

void Canvas::dewarpWheel(QWheelEvent *event)
{
    const bool narrow = dewarpedFrame && event->angleDelta().y() > 0 && !paused;
    m_dewarpFieldOfView = dewarpgestures::wheelFieldOfView(m_dewarpFieldOfView, narrow);
}
