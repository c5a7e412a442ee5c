// Painting of the video view: the ending and initial-repaint paints, the
// image with the zoom's rectangles, the bandeau strips, the texts, the
// overlay items, and the snapshots drawn from it. Part of class Canvas (see
// Canvas.h).
//
// Readings of note:
// - With an outside producer (the player's engine) the initial repaint
//   keeps the two images: the old recording's pictures went when the stream
//   started (setStream_start), and the engine may hand over the new one's
//   first picture before this paint runs; dropping it here would leave the
//   view black until the next picture, for good when playback is paused.
// - The view limit schedules one retry at a time, so that its four retries
//   lie a second apart however often the view paints meanwhile.
// - The source picture of the full snapshot and of the fisheye path is the
//   display thread's last frame for the view's own stream, and the front
//   image with an outside producer: the player's Capture button takes the
//   full snapshot, which would otherwise never give a picture there.
#include "display/Canvas.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "display/ViewGeometry.h"
#include "display/ViewTexts.h"
#include "display/new_display_thread.h"
#include "media/ZTScaler.h"

#include <QPainter>
#include <QScopeGuard>
#include <QTimer>

#include <cstring>

// ---------------------------------------------------------------------------
// Painting

namespace {

// The frame-rate window: the shown rate changes at most once per 1.101 s.
constexpr int64_t kRateWindowTicks = 11010000;
// The check in paintInitialRepaint can schedule this many retries; the next check that still finds
// the limit exceeded shows the error instead.
constexpr int kViewLimitRetries = 4;
constexpr int kViewLimitRetryMs = 1000;

} // namespace

void Canvas::paintBlack(QPainter &painter)
{
    QImage black(size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    painter.drawImage(0, 0, black);
}

void Canvas::paintEvent(QPaintEvent *)
{
    // While ending, the paint touches no clock, thread or image, just a black widget.
    if (ending) {
        QPainter painter(this);
        paintBlack(painter);
        return;
    }
    lastPaintTime = displayClockTicks();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The window of 11010000 ticks is 1.101 s, so one tick is 100 ns. While paused neither the
    // rate nor the window start moves: the last rate stays on screen, and the first paint after a
    // long pause may refresh it at once.
    if (lastPaintTime - rateWindowStart >= kRateWindowTicks && !paused) {
        m_status.fpsShown = m_status.fpsReceived;
        rateWindowStart = lastPaintTime;
    }
    // The initial repaint goes before both normal branches until it clears its own flag.
    if (initialRepaint)
        paintInitialRepaint(painter);
    else if (m_settings.bufferMs <= 0)
        paintUnbuffered(painter);
    else
        paintBuffered(painter);
    painter.end();
}

void Canvas::paintInitialRepaint(QPainter &painter)
{
    Http_singleton *context = Http_singleton::instance();
    info(QStringLiteral("paint event :: initial repaint"));
    info(QStringLiteral("paint event :: initial repaint :: check instance :: %1").arg(context->displayCount()));
    m_status.statusShown = false;
    if (!externalFrameSource)
        m_images.reset();
    info(QStringLiteral("paint event :: initial repaint :: draw black image"));
    paintBlack(painter);
    // The limit must be exceeded, not just reached: with a limit of 4, a count of 4 starts the
    // stream and a count of 5 waits.
    if (context->customLimitsEnabled() && context->displayLimit() > 0 &&
        context->displayCount() > context->displayLimit()) {
        // One retry at a time, so that the four retries lie a second apart
        // however often the view is asked to paint meanwhile.
        if (m_viewLimitRetryPending)
            return;
        if (viewLimitRetries < kViewLimitRetries) {
            ++viewLimitRetries;
            m_viewLimitRetryPending = true;
            QTimer::singleShot(kViewLimitRetryMs, this, &Canvas::go);
            return;
        }
        displayError(QStringLiteral("NO VIDEO"), QStringLiteral("VIDEO DISPLAY LIMITED"), true);
        // This view gives up and leaves the count, say from 5 back to 4, so that another view's
        // check can pass. Clearing initialRepaint sends later paints to the normal branches, which
        // draw the error set above.
        context->setDisplayCount(context->displayCount() - 1);
        initialRepaint = false;
        return;
    }
    // initialRepaint stays set, so a later paint comes back here and starts decoding once the
    // stream is switched on.
    if (!streamStart) {
        info(QStringLiteral("paint event :: start stream not set"));
        return;
    }
    info(QStringLiteral("paint event :: start decoding"));
    recreate();
    initialRepaint = false;
    if (externalFrameSource && !m_images.front().isNull())
        update(); // a picture came in before this paint: draw it next
}

// Over the image, in both branches: the PTZ centre mark and the shapes once
// a frame came, then the status text.
void Canvas::drawMarks(QPainter &painter)
{
    if (m_status.firstFrameShown) {
        drawPtzCentre(painter);
        // Zooming hides the shapes, and mousePressEvent does not test them then either.
        if (!m_settings.shapesText.isEmpty() && !m_zoom.active())
            drawShapes(painter);
    }
    if (m_status.statusShown && !m_status.statusText.isEmpty())
        drawStatusText(painter);
}

// Last, over the time-stamp band: the PTZ status line, the overlay items
// and the PTZ gesture.
void Canvas::drawTopLayers(QPainter &painter)
{
    // The status line needs both a command and a fault text; with one of them empty nothing is
    // drawn.
    if (!m_ptz.commandText().isEmpty() && !m_ptz.faultText().isEmpty())
        drawPtzStatus(painter);
    if (m_settings.overlayItemsEnabled)
        draw_overlay_items(painter);
    if (m_ptz.isAreaPending() || m_ptz.isContinuousActive())
        drawPtzGesture(painter);
}

void Canvas::paintUnbuffered(QPainter &painter)
{
    // Without a display thread the marks and texts are still drawn, over the widget's background.
    if (displayThread)
        drawImage(painter);
    drawMarks(painter);
    if (m_settings.showTimestamp && !m_settings.bandeauMode)
        drawTimestampBand(painter);
    drawTopLayers(painter);
    // Comes after the last drawing of this paint; paintBuffered makes no such call.
    if (displayThread)
        displayThread->security_unlock_display();
}

void Canvas::paintBuffered(QPainter &painter)
{
    // Before the first frame the image waits until buffering is off or at 100 %. Once a frame was
    // shown, later buffering no longer hides it.
    const bool ready = m_status.firstFrameShown || !m_status.bufferingActive || m_status.bufferingPercent == 100;
    // Full screen counts in place of a display thread, as in drawImage. A time stamp containing
    // "No Frame" keeps the image from being drawn unless a status text asks for it.
    const bool shown =
        ready && (displayThread || m_settings.fullscreen) && !m_lastTimestamp.contains(QLatin1String("No Frame"));
    // With a status text drawImage runs regardless, to put the dimmed picture or the opaque black
    // under the text.
    if (shown || (m_status.statusShown && !m_status.statusText.isEmpty()))
        drawImage(painter);
    drawMarks(painter);
    if (m_settings.showTimestamp && !m_settings.bandeauMode) {
        drawTimestampBand(painter);
        if (m_lastTimestamp.contains(QLatin1String("REPLAY"))) {
            info(QStringLiteral("paint event :: juste draw REPLAY"));
            emit replay_frame_displayed();
        }
    }
    drawTopLayers(painter);
    // Ticks of 100 ns divided by 10 give microseconds: 250000 ticks since the last frame are sent
    // as 25000, which is 25 ms.
    paintLatency = (displayClockTicks() - lastFrameTime) / 10;
    emit send_duration(paintLatency);
}

// Picks the picture by rank: black under an opaque status, the unwrapped picture, then the front
// image. stop tells drawImage to end quietly when there is nothing to draw, since the reason is
// either ordinary or already logged.
QImage Canvas::chooseImage(bool *stop)
{
    *stop = false;
    // The black image has the widget's size and goes through the same fit and drawing as a frame,
    // so the old picture is replaced without dropping it from m_images.
    if (m_status.statusShown && m_status.statusOpaque) {
        QImage black(size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    const QImage image = m_images.front();
    if (image.isNull()) {
        *stop = true;
        return image;
    }
    // Both are needed: the mode may be on while the circular picture is shown, and dewarpRelease
    // clears frameIsDewarped to get back to that picture at once.
    if (m_settings.dewarpMode && m_status.frameIsDewarped) {
        const QImage unwrapped = m_fisheye.image();
        if (unwrapped.isNull()) {
            info(QStringLiteral("draw image :: dewarp :: frame data is null"));
            *stop = true;
        }
        return unwrapped;
    }
    if (!m_settings.dewarpMode && !m_status.firstImageLogged) {
        info(QStringLiteral("draw image :: create image :: %1 size : %2x%3")
                 .arg(lastFrameId)
                 .arg(m_codecWidth)
                 .arg(m_codecHeight));
    }
    return image;
}

void Canvas::drawImage(QPainter &painter)
{
    // The picture is dimmed under a status text. Each way out below sets the opacity back to 1.0,
    // because the same painter goes on to draw the marks and texts.
    if (m_status.statusShown)
        painter.setOpacity(0.3);
    bool stop = false;
    const QImage image = chooseImage(&stop);
    if (stop || image.isNull()) {
        if (!stop)
            info(QStringLiteral("draw image :: image is null"));
        painter.setOpacity(1.0);
        return;
    }
    // Kept even if "No Video" is drawn below; finishRegion later receives this size together with
    // the region drawn by the user.
    m_lastDrawnImageSize = image.size();
    const bool showImage = (displayThread && !displayThread->is_stopped()) || m_settings.fullscreen;
    if (!showImage) {
        painter.setPen(Qt::white);
        painter.drawText(QRect(width() / 2 - 20, height() / 2 - 20, 80, 15), Qt::TextDontClip,
                         QStringLiteral("No Video"));
        painter.setOpacity(1.0);
        return;
    }
    QRect target;
    QRect source;
    // imageTargetRect gives the place of the unzoomed image; fit then fills in target, the widget
    // rectangle drawn to, and source, the part of the image shown there.
    m_zoom.fit(image, zoomFrame(), imageTargetRect(image.size()), target, source);
    // Must be set before anything placed on the image: the strips below, the time-stamp band, the
    // snapshot crop and the mouse tests of insideImage all read it.
    m_imageRect = target;
    painter.setPen(Qt::white);
    painter.drawImage(target, image, source);
    if (m_settings.bandeauMode && m_settings.showTimestamp) {
        painter.fillRect(QRect(m_imageRect.left(), m_imageRect.top(), m_imageRect.width(), 20), QColor(0, 0, 0, 60));
        painter.drawText(QRect(m_imageRect.left() + 2, m_imageRect.top() + 2, width(), 20), Qt::TextDontClip,
                         m_settings.bandeauText);
    }
    if (m_settings.bandeauMode && m_settings.bandeauTimestamp && !m_lastTimestamp.isEmpty()) {
        // Saved and restored so that this strip's font does not carry over into the drawings that
        // follow on the same painter.
        painter.save();
        QFont font = painter.font();
        font.setPointSize(textPointSize());
        painter.setFont(font);
        const int band = painter.fontMetrics().height() + 4;
        painter.fillRect(QRect(m_imageRect.left(), m_imageRect.top(), m_imageRect.width(), band), QColor(0, 0, 0, 110));
        painter.setPen(Qt::white);
        // Leaves 4 pixels free on both sides: an image 400 wide gives the text 392, and a longer
        // time stamp is cut with an ellipsis.
        const QString shown =
            painter.fontMetrics().elidedText(m_lastTimestamp, Qt::ElideRight, m_imageRect.width() - 8);
        painter.drawText(QRect(m_imageRect.left() + 4, m_imageRect.top(), m_imageRect.width() - 8, band),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter.restore();
    }
    if (m_status.statusShown)
        painter.setOpacity(1.0);
    if (!m_status.firstImageLogged) {
        info(QStringLiteral("draw image :: finished"));
        m_status.firstImageLogged = true;
    }
    // Drawn last and at full opacity, so the regions lie over the picture and the strips.
    m_zoom.drawRegions(painter, image, zoomFrame());
}

QRect Canvas::imageTargetRect(QSize image) const
{
    return viewgeometry::imageTargetRect(image, size(), m_settings.fullscreen, m_settings.keepAspectRatio);
}

QRect Canvas::mapRectToSize(const QRect &rect, int fromW, int fromH, int toW, int toH)
{
    return viewgeometry::mapRectToSize(rect, fromW, fromH, toW, toH);
}

double Canvas::suggestedZoomFactor(const QRect &rect) const
{
    // Measured against the image as last drawn, so the answer changes with the widget size.
    return viewgeometry::suggestedZoomFactor(rect, m_imageRect.size());
}

void Canvas::drawStatusText(QPainter &painter)
{
    QFont font = painter.font();
    // The size stays on the painter after the return, which is why drawTimestampBand sets its own
    // font.
    font.setPointSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    drawTextAtPoint(painter, QPointF(width() / 2, height() / 2), Qt::AlignHCenter | Qt::AlignVCenter,
                    m_status.statusText);
}

void Canvas::drawTextAtPoint(QPainter &painter, QPointF point, int flags, const QString &text)
{
    // A box far larger than any usual widget, so the text is neither wrapped nor cut and its
    // alignment alone decides the place. Centred on x = 400 it starts at -15983.5, which puts its
    // middle back on 400.
    const double size = 32767.0;
    QRectF box(point.x(), point.y(), size, size);
    if (flags & Qt::AlignHCenter)
        box.moveLeft(point.x() - size / 2.0);
    else if (flags & Qt::AlignRight)
        box.moveLeft(point.x() - size);
    if (flags & Qt::AlignTop) {
        // top edge at the point
    } else if (flags & Qt::AlignVCenter) {
        box.moveTop(point.y() - size / 2.0);
    } else {
        // Bottom is the default here, unlike in Qt, where text without a vertical flag goes to the
        // top. The flag is added so that the text ends at the point.
        flags |= Qt::AlignBottom;
        box.moveTop(point.y() - size);
    }
    painter.drawText(box, flags, text);
}

void Canvas::drawTimestampBand(QPainter &painter)
{
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(textPointSize());
    painter.setFont(font);
    const int fh = painter.fontMetrics().height();
    // With a text height of 20 the band is 30 high and the text starts 5 below its top, which
    // leaves 5 free underneath.
    const int band = int(fh * 1.5);
    const int left = m_imageRect.left();
    const int top = m_imageRect.top();
    const QRect textBox(left + 2, top + fh / 4, width(), fh);
    if (!m_lastTimestamp.isEmpty())
        painter.fillRect(QRect(left, top, m_imageRect.width(), band), QColor(0, 0, 0, 60));
    // Spans the widget's width, not the image's, because m_imageRect is still empty before the
    // first picture is drawn.
    auto drawEmptyBand = [&] {
        painter.fillRect(QRect(left, top, width(), height()), QColor(0, 0, 0, 0));
        painter.fillRect(QRect(left, top, width(), band), QColor(0, 0, 0, 60));
    };
    // The progress replaces the time stamp and the rate. It is left out for streams of object
    // frames only, which fall through to the ordinary texts.
    if (m_settings.bufferMs > 0 && m_status.bufferingActive && !m_settings.objectFramesOnly) {
        drawEmptyBand();
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Buffering %1 % ...").arg(m_status.bufferingPercent));
        return;
    }
    if (m_lastTimestamp.isEmpty()) {
        drawEmptyBand();
        info(QStringLiteral("draw overlay :: Loading ..."));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Loading ..."));
        return;
    }
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, m_lastTimestamp);
    if (!m_settings.showRateInfo)
        return;
    // fpsShown is the value paintEvent renews once per window, so the number stays readable while
    // fpsReceived changes.
    const QString rate = QStringLiteral("FPS ") + QString::number(m_status.fpsShown, 'f', 2) + QStringLiteral(" - ") +
                         tr("%1/s").arg(formatDataRate(dataRateText.toDouble()));
    const int advance = painter.fontMetrics().horizontalAdvance(rate);
    // Ends at the image's right edge when the side bars are equal: in a widget 800 wide with left
    // at 100, a text of 150 starts at 550 and ends at 700.
    painter.drawText(QRect(width() - left - advance, top + fh / 4, width(), fh), Qt::AlignLeft | Qt::AlignTop, rate);
}

void Canvas::drawSnapshotStamp(QPainter &painter, int width)
{
    if (m_lastTimestamp.isEmpty())
        return;
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    const int fh = painter.fontMetrics().height();
    // Takes equal bars on both sides: a width of 800 with left at 100 leaves 600. If nothing is
    // left, no stamp is drawn.
    const int available = width - 2 * m_imageRect.left();
    if (available <= 0 || fh + 8 <= 0)
        return;
    const QRect band(m_imageRect.left(), m_imageRect.top(), available, fh + 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    painter.drawRect(band);
    painter.setPen(Qt::white);
    // The 12 pixels are the margins of 6 on both sides of the text.
    const QString shown = painter.fontMetrics().elidedText(m_lastTimestamp, Qt::ElideRight, available - 12);
    painter.drawText(QRect(m_imageRect.left() + 6, m_imageRect.top(), available - 12, fh + 8),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void Canvas::draw_overlay_items(QPainter &painter)
{
    const QList<OverlayItems::Item> items = OverlayItems::split(m_status.overlayText);
    // The same test as in drawImage, so no items are drawn over the "No Video" text.
    const bool showImage = (displayThread && !displayThread->is_stopped()) || m_settings.fullscreen;
    if (items.isEmpty() || !showImage)
        return;
    // Only this paint's painter may be drawn with; it is gone after it.
    overlayPainter = &painter;
    const auto forget = qScopeGuard([this] { overlayPainter = nullptr; });
    for (const OverlayItems::Item &item : items)
        drawOverlayItem(item.name, item.body);
}

void Canvas::drawOverlayItem(const QString &name, const QString &body)
{
    // An item with a name not listed here is skipped without a log entry, and the items after it
    // are still drawn.
    if (name == QLatin1String("LINE"))
        drawOverlayLine(body);
    else if (name == QLatin1String("TEXT"))
        drawOverlayText(body);
    else if (name == QLatin1String("F_RECT"))
        drawOverlayFilledRect(body);
    else if (name == QLatin1String("L_RECT"))
        drawOverlayRect(body);
    else if (name == QLatin1String("L_CIRC"))
        drawOverlayCircle(body);
}

void Canvas::drawOverlayLine(const QString &body)
{
    // overlayPainter is used without a null check, here and in the four functions below, so they
    // may be called only while draw_overlay_items runs.
    OverlayItems::drawLine(*overlayPainter, body, overlayMapping());
}

void Canvas::drawOverlayText(const QString &body)
{
    OverlayItems::drawText(*overlayPainter, body, overlayMapping());
}

void Canvas::drawOverlayFilledRect(const QString &body)
{
    OverlayItems::drawFilledRect(*overlayPainter, body, overlayMapping());
}

void Canvas::drawOverlayRect(const QString &body)
{
    OverlayItems::drawRect(*overlayPainter, body, overlayMapping());
}

void Canvas::drawOverlayCircle(const QString &body)
{
    OverlayItems::drawCircle(*overlayPainter, body, overlayMapping());
}

int Canvas::clampOverlayCoordinate(int a, int bound)
{
    return OverlayItems::clampCoordinate(a, bound);
}

OverlayItems::Mapping Canvas::overlayMapping() const
{
    // Built anew for each item from the current sizes and zoom, so the items follow the picture
    // when it is zoomed or resized.
    return {overlayReferenceSize, overlayAreaSize, m_zoom.active(), m_zoom.level(), m_zoom.origin()};
}

// ---------------------------------------------------------------------------
// Snapshots

int Canvas::copyShownFrame(AVFrame *dst) const
{
    // displayThread must not be null here; dewarpFrame and get_snapshot_full both test it before
    // they call.
    if (!externalFrameSource)
        return displayThread->copy_last_frame(dst);
    // With an outside producer the shown picture is the front image, a copy
    // of the one handed over: the snapshot takes its own reference to it when
    // asked, so that no picture of the producer stays referenced between two
    // frames (the producer's scaler would then copy every picture it makes).
    auto image = std::make_unique<QImage>(m_images.front());
    if (image->isNull() || !dst)
        return -1;
    // Runs when the last reference to the buffer goes, and deletes the QImage whose pixels the
    // buffer points to.
    const auto freeImage = [](void *opaque, uint8_t *) {
        const std::unique_ptr<QImage> owned(static_cast<QImage *>(opaque));
    };
    // constBits() keeps QImage from making a deep copy of shared pixels, as bits() would. The
    // read-only flag makes FFmpeg treat the buffer as not writable, so code that wants to change
    // the frame has to copy it first.
    AVBufferRef *buf = av_buffer_create(const_cast<uint8_t *>(image->constBits()), size_t(image->sizeInBytes()),
                                        freeImage, image.get(), AV_BUFFER_FLAG_READONLY);
    // On failure the unique_ptr still owns the image and frees it on return.
    if (!buf)
        return -1;
    // With the buffer in buf[0] the frame owns the pixels, and freeing or unreferencing the frame
    // releases them.
    dst->buf[0] = buf;
    dst->data[0] = buf->data;
    dst->linesize[0] = int(image->bytesPerLine());
    dst->width = image->width();
    dst->height = image->height();
    // The front image's pixels must therefore be 32-bit in the byte order B, G, R, A, as QImage's
    // RGB32 has it on little-endian machines.
    dst->format = AV_PIX_FMT_BGRA;
    image.release(); // the buffer's now
    return 0;
}

QImage Canvas::get_snapshot(QString session_id, QString upload_uri)
{
    logMessage(QStringLiteral("[INFO] Plugin :: get snapshot"));
    QImage shot(size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Renders at widget size, with the current zoom and strips but without the marks and overlay
    // items. It also sets m_imageRect, which the stamp and the crop below depend on.
    drawImage(painter);
    if (m_settings.cameraName.isEmpty())
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot :: overlay base is timestamp only"));
    m_lastTimestamp = snapshotupload::stampText(m_settings.cameraName, m_lastTimestamp);
    drawSnapshotStamp(painter, width());
    painter.end();
    if (m_settings.keepAspectRatio) {
        // Cuts off the bars, taken as equal on opposite sides: in a widget of 800x600 with the
        // image's top at 75, the crop is 800x450 from (0, 75). The intersection keeps it inside
        // the picture, as copy() would fill anything beyond with transparent pixels.
        const QRect crop = QRect(m_imageRect.left(), m_imageRect.top(), width() - 2 * m_imageRect.left(),
                                 height() - 2 * m_imageRect.top())
                               .intersected(shot.rect());
        if (!crop.isEmpty())
            shot = shot.copy(crop);
    }
    // Without both a session and an address nothing is sent, and the caller just gets the picture.
    if (!session_id.isEmpty() && !upload_uri.isEmpty())
        m_uploader.send(shot, upload_uri, session_id, SnapshotUploader::Kind::View,
                        QStringLiteral("[INFO] Plugin :: get snapshot :: send image params :: "));
    return shot;
}

QImage Canvas::get_snapshot_full(QString session_id, QString upload_uri)
{
    logMessage(QStringLiteral("[INFO] Plugin :: get snapshot full :: ") + m_settings.cameraName);
    // Needed with an outside producer too, although copyShownFrame then reads the front image.
    if (!displayThread) {
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot full :: display thread is null"));
        return QImage();
    }
    ff::FramePtr frame(av_frame_alloc());
    if (!frame) {
        logMessage(QStringLiteral("[ERROR] Plugin :: get snapshot full :: av_frame_alloc failed"));
        return QImage();
    }
    if (copyShownFrame(frame.get()) < 0) {
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot full :: no frame currently displayed"));
        return QImage();
    }
    if (frame->width < 1 || frame->height < 1 || !frame->data[0]) {
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot full :: invalid yuv frame"));
        return QImage();
    }
    ZTScaler scaler;
    scaler.set_name(m_settings.displayName);
    scaler.set_video_quality(16);
    // Source and target have the same size, so the picture keeps the frame's full resolution and
    // only the pixel format changes to BGRA.
    scaler.setup_scaler(frame->width, frame->height, frame->width, frame->height, false, AVPixelFormat(frame->format),
                        AV_PIX_FMT_BGRA);
    const AVFrame *bgra = scaler.scale_frame(frame.get());
    if (!bgra || !bgra->data[0]) {
        logMessage(QStringLiteral("[ERROR] Plugin :: get snapshot full :: scale_frame failed"));
        return QImage();
    }
    // This QImage constructor only wraps the scaled frame's memory. copy() takes the pixels out of
    // it, so the result stays valid when the local scaler is gone. RGB32 ignores the alpha byte,
    // which makes the picture opaque whatever the scaler wrote there.
    QImage picture = QImage(bgra->data[0], bgra->width, bgra->height, bgra->linesize[0], QImage::Format_RGB32)
                         .copy()
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The pixels are copied by now, so the reference to the source picture is given back before
    // the drawing and the upload.
    frame.reset();
    if (picture.isNull()) {
        logMessage(QStringLiteral("[ERROR] Plugin :: get snapshot full :: QImage construction failed"));
        return QImage();
    }
    if (m_settings.cameraName.isEmpty())
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot full :: overlay base is timestamp only"));
    const QString stamp = snapshotupload::stampText(m_settings.cameraName, m_lastTimestamp);
    logMessage(QStringLiteral("[INFO] Plugin :: get snapshot full :: define overlay :: %1 :: size=%2x%3")
                   .arg(stamp)
                   .arg(picture.width())
                   .arg(picture.height()));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    // Six pixels more than the text height; the text is centred vertically, so about three stay
    // free above and below. The stamp covers the top of the picture itself, as no bars exist at
    // this size.
    const int band = painter.fontMetrics().height() + 6;
    painter.fillRect(QRect(0, 0, picture.width(), band), QColor(0, 0, 0, 110));
    painter.setPen(Qt::white);
    painter.drawText(QRect(2, 0, picture.width() - 4, band), Qt::AlignLeft | Qt::AlignVCenter, stamp);
    painter.end();
    if (!session_id.isEmpty() && !upload_uri.isEmpty())
        m_uploader.send(picture, upload_uri, session_id, SnapshotUploader::Kind::Full,
                        QStringLiteral("[INFO] Plugin :: get snapshot full :: send image params :: "));
    return picture;
}

void Canvas::uploadImage_multipart(const QImage &picture, const QMap<QString, QString> &params, const QString &url,
                                   const QString &sessionId)
{
    m_uploader.post(picture, params, url, sessionId);
}

void Canvas::snapshot_slot_send()
{
    // Logs the end of the sending and nothing more; no state of the view changes.
    logMessage(QStringLiteral("snapshot_slot_send finish"));
}

// The byte counts are left unnamed because only the call itself is logged.
void Canvas::snapshot_slot_uploadProgress(qlonglong, qlonglong)
{
    logMessage(QStringLiteral("snapshot_slot_uploadProgress"));
}
