#include "display/Canvas.h"

#include "app/Http_singleton.h"
#include "app/Logging.h"
#include "display/ViewGeometry.h"
#include "display/ViewTexts.h"
#include "display/new_display_thread.h"
#include "media/Frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Object

Canvas::Canvas(QWidget *parent) : QWidget(parent)
{
    info(QStringLiteral("Construct"));
    m_parent = parent;
    endingTimer = std::make_unique<QTimer>();
    m_ptzHoldTimer = std::make_unique<QTimer>();
    m_ptzWheelTimer = std::make_unique<QTimer>();
    resizeTimer = new QTimer(this);
    resizeTimer->setSingleShot(true);
    connect(resizeTimer, SIGNAL(timeout()), this, SLOT(resizeDone()));
    connect(endingTimer.get(), SIGNAL(timeout()), this, SLOT(timerEnding()));
    Http_singleton *context = Http_singleton::instance();
    context->setDisplayCount(context->displayCount() + 1);
    setStyleSheet(QStringLiteral("background-color: black;"));
}

Canvas::~Canvas()
{
    info(QStringLiteral("Destroy"));
    setDisconnecting(true);
    for (QTimer *timer : {endingTimer.get(), m_ptzHoldTimer.get(), m_ptzWheelTimer.get(), m_ptzClickTimer.get(),
                          m_ptzSecurityTimer.get(), resizeTimer}) {
        if (timer && timer->isActive())
            timer->stop();
    }
    endingTimer.reset();
    m_ptzHoldTimer.reset();
    m_ptzWheelTimer.reset();
    m_ptzClickTimer.reset();
    m_ptzSecurityTimer.reset();
    delete resizeTimer;
    resizeTimer = nullptr;
    if (fullscreen) {
        info(QStringLiteral("Destroy :: Destroy fullscreen "));
        info(QStringLiteral("Destroy :: Destroy fullscreen ending_done "));
        emit ending_done();
    }
    if (displayThread)
        stopAndDeleteDisplayThread();
    info(QStringLiteral("Destroy finished"));
}

void Canvas::info(const QString &text) const
{
    logMessage(QStringLiteral("[INFO] Plugin [") + displayName + QStringLiteral("] :: ") + text);
}

void Canvas::warn(const QString &text) const
{
    logMessage(QStringLiteral("[WARN] Plugin [") + displayName + QStringLiteral("] :: ") + text);
}

void Canvas::error(const QString &text) const
{
    logMessage(QStringLiteral("[ERROR] Plugin [") + displayName + QStringLiteral("] :: ") + text);
}

void Canvas::setShapes(const QString &shapes)
{
    shapesText = shapes;
}

void Canvas::setCameraId(int id)
{
    cameraId = id;
}

void Canvas::setVideoQuality(int flags)
{
    videoQuality = flags;
}

void Canvas::setup_parameters(const QString &proto, const QString &ip, const QString &port,
                              const QString &videoport2, const QString &request)
{
    const QString prefix = QStringLiteral("[INFO] Plugin ") + displayName + QStringLiteral(" :: setup parameters :: ");
    logMessage(prefix + QStringLiteral("proto :: ") + proto);
    streamProto = proto;
    logMessage(prefix + QStringLiteral("ip :: ") + ip);
    streamIp = ip;
    logMessage(prefix + QStringLiteral("port :: ") + port);
    streamPort = port;
    logMessage(prefix + QStringLiteral("videoport2 :: ") + videoport2);
    streamVideoPort2 = videoport2;
    logMessage(prefix + QStringLiteral("request :: ") + request);
    streamRequest = request;
}

void Canvas::setPausedAndHide(bool pause)
{
    paused = pause;
    hide();
}

QString Canvas::stateSummary() const
{
    const QImage first = m_images.image(0);
    const QImage second = m_images.image(1);
    QString text = QStringLiteral("disp[0]=%1x%2:%3 disp[1]=%4x%5:%6 cur=%7 allocfail=%8 shapes=%9/%10 dewrap=%11 "
                                  "ending=%12 pause=%13 unwrap=%14")
                       .arg(first.width())
                       .arg(first.height())
                       .arg(first.sizeInBytes())
                       .arg(second.width())
                       .arg(second.height())
                       .arg(second.sizeInBytes())
                       .arg(m_images.frontIndex())
                       .arg(m_images.allocationFailures())
                       .arg(0)
                       .arg(0)
                       .arg(0)
                       .arg(int(ending))
                       .arg(int(paused))
                       .arg(int(dewarpedFrame));
    text += displayThread ? QStringLiteral(" display{}") : QStringLiteral(" display=null");
    return text;
}

int Canvas::zoomHint() const
{
    int hint = m_zoomLevel;
    for (const ZoomRegion &region : m_zoomRegions) {
        if (region.factor > 1.0001)
            hint = std::max(hint, int(std::ceil(region.factor)));
    }
    return hint;
}

void Canvas::refreshDisplayThreadSize()
{
    if (displayThread && width() > 0 && height() > 0)
        displayThread->set_display_size(width(), height(), true, zoomHint());
}

// ---------------------------------------------------------------------------
// Frame intake

void Canvas::displayFrame(uint8_t *_frame, int _linesize, int frame_width, int frame_height, QString _timestamp,
                          QString _drawoverlay, bool isUnwrapped, int frame_id, double fps, bool is_keyframe)
{
    displayFrame(_frame, _linesize, frame_width, frame_height, _timestamp, _drawoverlay, isUnwrapped, frame_id, fps,
                 is_keyframe, nullptr);
}

void Canvas::displayFrame(uint8_t *_frame, int _linesize, int frame_width, int frame_height, QString _timestamp,
                          QString _drawoverlay, bool, int frame_id, double fps, bool is_keyframe,
                          AVBufferRef *held_buf)
{
    if (paused || ending) {
        warn(QStringLiteral("get display frame :: is pause or ending "));
        return;
    }
    if (!firstFrameShown) {
        info(QStringLiteral("get display frame :: %1 :: frame size %2x%3 timestamp %4")
                 .arg(frame_id)
                 .arg(frame_width)
                 .arg(frame_height)
                 .arg(_timestamp));
    }
    if (frame_height == -99) {
        if (frame_width == -99 && !firstFrameShown) {
            info(QStringLiteral("get display frame :: force update detected"));
            update();
        }
        return;
    }
    if (frame_width <= 0 || frame_height <= 0)
        return;
    if (externalFrameSource && (frame_width != m_codecWidth || frame_height != m_codecHeight))
        setup_codecSize(frame_width, frame_height);
    refreshDisplayThreadSize();
    lastFrameTime = displayClockTicks();
    bufferingActive = false;
    if (ending)
        return;
    if (!_frame) {
        error(QStringLiteral("frame display data is NULL"));
        emit send_duration(0);
        return;
    }
    if (held_buf && held_buf->data) {
        const FrameSpan span = frameSpanIn(_frame, _linesize, frame_width, frame_height, held_buf);
        if (!span.inside) {
            warn(QStringLiteral("get display frame :: frame %1x%2 linesize=%3 needs %4 bytes from a buffer of %5 "
                                "bytes (offset %6) :: frame ignored")
                     .arg(frame_width)
                     .arg(frame_height)
                     .arg(_linesize)
                     .arg(span.end)
                     .arg(span.bufferSize)
                     .arg(span.offset));
            emit send_duration(0);
            return;
        }
    }
    setFrameForDisplay(_frame, _linesize, frame_width, frame_height);
    if (dewarpedFrame)
        dewarpFrame();
    frameIsDewarped = dewarpedFrame;
    statusShown = false;
    if (showTimestamp || reportTimestampChanges)
        reportTimestampChange(_timestamp);
    m_lastTimestamp = _timestamp;
    if (is_keyframe)
        m_lastKeyframeTimestamp = _timestamp;
    if (overlayItemsEnabled)
        overlayText = _drawoverlay;
    if (!firstFrameShown) {
        info(QStringLiteral("get display frame :: update displayer with frame %1 timestamp : %2")
                 .arg(frame_id)
                 .arg(_timestamp));
        firstFrameShown = true;
        emit stream_ready();
    }
    if (fps > 0)
        fpsReceived = fps;
    if (frame_id > lastFrameId)
        lastFrameId = frame_id;
    update();
}

void Canvas::reportTimestampChange(const QString &timestamp)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    const QDateTime previous = QDateTime::fromString(m_lastTimestamp, format);
    const QDateTime next = QDateTime::fromString(timestamp, format);
    bool changed = false;
    if (reportEveryTimestamp) {
        changed = m_lastTimestamp != timestamp;
    } else if (reportTimestampPerSecond) {
        const QTime a = previous.time();
        const QTime b = next.time();
        changed = a.hour() != b.hour() || a.minute() != b.minute() || a.second() != b.second();
    }
    if (!changed)
        return;
    emit onchange_timestamp(next.toString(QStringLiteral("yyyyMMddHHmmsszzz")), QString::number(fpsShown, 'g', 6),
                            viewtexts::reportedDataRate(dataRateText));
}

void Canvas::setFrameForDisplay(const uint8_t *data, int linesize, int w, int h)
{
    const QString pointer = QString::number(quintptr(data), 16);
    if (!data || w <= 0 || h <= 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay invalid args data=%2 w=%3 h=%4 linesize=%5")
                       .arg(displayName, pointer)
                       .arg(w)
                       .arg(h)
                       .arg(linesize));
        m_images.reset();
        return;
    }
    if (int64_t(linesize) < int64_t(w) * 4) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay bad linesize=%2 (< %3) w=%4 h=%5 data=%6")
                       .arg(displayName)
                       .arg(linesize)
                       .arg(int64_t(w) * 4)
                       .arg(w)
                       .arg(h)
                       .arg(pointer));
        m_images.reset();
        return;
    }
    uint64_t failures = 0;
    if (m_images.store(data, linesize, w, h, &failures) == FrameImagePair::Store::Stored)
        return;
    if (failures == 1 || failures % 100 == 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay allocation refusee %2x%3 (echec n%4) - "
                                  "image abandonnee, derniere image conservee")
                       .arg(displayName)
                       .arg(w)
                       .arg(h)
                       .arg(failures));
    }
}

void Canvas::onReleaseDisplayBuf(AVBufferRef *buf)
{
    if (!buf)
        return;
    ++releasedBuffers;
    av_buffer_unref(&buf);
}

void Canvas::onDeleteConsumedFrame(Frame *f)
{
    ++deletedFrames;
    delete f;
}

void Canvas::setup_codecSize(int w, int h)
{
    info(QStringLiteral("setup_codecSize %1x%2").arg(w).arg(h));
    m_codecHeight = h;
    m_codecWidth = w;
    overlayReferenceSize = QSize(w, h);
}

void Canvas::codec_resize(int w, int h)
{
    setup_codecSize(w, h);
}

void Canvas::buffering(bool is_buffering, double percentage)
{
    const int percent = int(percentage);
    if (bufferingActive == is_buffering && bufferingPercent == percent)
        return;
    bufferingActive = is_buffering;
    bufferingPercent = percent;
    update();
}

void Canvas::stop_buffering()
{
    info(QStringLiteral("stop_buffering"));
    bufferMs = 0;
}

void Canvas::display_update()
{
    update();
}

void Canvas::speed_receive(double bytesPerSecond)
{
    dataRateText = QString::number(bytesPerSecond, 'f', 0);
}

void Canvas::reset_direct_ptz_message()
{
    ptzCommandText.clear();
    ptzFaultText.clear();
    update();
}

void Canvas::dewarpFrame()
{
    // The fisheye path keeps its own mapping and renderer; without them the
    // frame is shown as received.
}

// ---------------------------------------------------------------------------
// Status texts

void Canvas::displayError(QString error, QString error_message, bool is_opacity)
{
    if (!error.isEmpty()) {
        const QDateTime when = QDateTime::fromString(error, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (reportTimestampPerSecond && when.isValid()) {
            emit onchange_timestamp(when.toString(QStringLiteral("yyyyMMddHHmmsszzz")),
                                    QString::number(fpsShown, 'g', 6), viewtexts::reportedDataRate(dataRateText));
        }
        m_lastTimestamp = error;
    }
    statusShown = true;
    statusText = viewtexts::statusText(error_message);
    statusOpaque = !is_opacity;
    update();
}

int Canvas::textPointSize() const
{
    return viewtexts::pointSize(autoTextSize, textSize, m_imageRect.height(), height());
}

QString Canvas::formatDataRate(double bytesPerSecond)
{
    return viewtexts::formatDataRate(bytesPerSecond);
}

// ---------------------------------------------------------------------------
// Stream lifecycle

QString Canvas::sourceKey() const
{
    return QStringLiteral("%1://%2:%3/%4|codec=%5|loop=%6|motion=%7|buf=%8")
        .arg(streamProto, streamIp, streamPort, streamRequest, streamCodec.toLower())
        .arg(int(loop))
        .arg(int(objectFramesOnly))
        .arg(bufferMs);
}

void Canvas::setStream_start(bool on)
{
    info(QStringLiteral("set stream start :: %1").arg(int(on)));
    streamStart = on;
    if (!on)
        return;
    ending = false;
    lastFrameId = -1;
    initialRepaint = true;
    firstFrameShown = false;
    firstImageLogged = false;
    info(QStringLiteral("set stream start :: send update to display"));
    update();
}

void Canvas::go()
{
    m_viewLimitRetryPending = false;
    info(QStringLiteral("Go instance    %1").arg(Http_singleton::instance()->displayCount()));
    info(QStringLiteral("Go initial     %1").arg(int(initialRepaint)));
    if (endingTimer && endingTimer->isActive())
        endingTimer->stop();
}

void Canvas::force_start_stream()
{
    if (!streamStart) {
        warn(QStringLiteral("force_start_stream :: stream_start not set (call setStream_start(true) first)"));
        return;
    }
    if (!initialRepaint) {
        info(QStringLiteral("force_start_stream :: already initialized, skipping"));
        return;
    }
    info(QStringLiteral("force_start_stream :: start decoding (bypass paintEvent)"));
    m_images.reset();
    recreate();
    initialRepaint = false;
}

void Canvas::recreate()
{
    const QString key = sourceKey();
    if (displayThread && displayThread->isRunning() && !recreatePending && !streamSourceKey.isEmpty()
        && streamSourceKey == key) {
        ++skippedCount;
        info(QStringLiteral("recreate SKIPPED (source unchanged) :: skipped=%1 / created=%2 :: ~%3 MB DPB saved :: "
                            "new_size=%4x%5 zoom=%6")
                 .arg(skippedCount)
                 .arg(createdCount)
                 .arg(skippedCount * 100)
                 .arg(width())
                 .arg(height())
                 .arg(zoomHint()));
        displayThread->set_display_size(width(), height(), true, zoomHint());
        return;
    }
    info(QStringLiteral("recreate NEEDED :: old=[%1] new=[%2] :: total_created=%3 / total_skipped=%4")
             .arg(streamSourceKey.isEmpty() ? QStringLiteral("<first>") : streamSourceKey, key)
             .arg(createdCount + 1)
             .arg(skippedCount));
    streamSourceKey = key;
    ++createdCount;
    if (displayThread && displayThread->isRunning()) {
        if (!recreatePending) {
            recreatePending = true;
            info(QStringLiteral("recreate async :: wait for finished"));
            connect(displayThread, &QObject::destroyed, this, [this] {
                recreatePending = false;
                displayThread = nullptr;
                info(QStringLiteral("recreate async :: start"));
                start_video_stream();
            });
        }
        QMetaObject::invokeMethod(displayThread, "set_stop", Qt::QueuedConnection);
        return;
    }
    if (displayThread)
        stopAndDeleteDisplayThread();
    start_video_stream();
}

void Canvas::start_video_stream()
{
    info(QStringLiteral("Start video stream"));
    emit send_status_message(QStringLiteral("connecting"));
    const bool wasFullscreen = !displayName.isEmpty() && displayName.contains(QLatin1String("fullscreen"));
    displayName.clear();
    const QStringList parts = streamRequest.split(QLatin1Char('&'));
    for (const QString &part : parts) {
        if (!part.contains(QLatin1String("id=")))
            continue;
        displayName = QString(part).remove(QStringLiteral("id="));
        if (wasFullscreen)
            displayName += QStringLiteral(" - fullscreen");
    }
    info(QStringLiteral("Go() :: buffer_size_in_ms > 0 : %1").arg(bufferMs));
    lastFrameTime = lastPaintTime = rateWindowStart = displayClockTicks();
    if (streamRequest.contains(QLatin1String("onlyobjframes=1")))
        objectFramesOnly = true;
    displayThread = new new_display_thread();
    if (externalFrameSource)
        return;
    displayThread->set_buffer_ms(bufferMs);
    displayThread->set_display_name(displayName);
    displayThread->set_scaler_quality(videoQuality);
    wireDisplayThread();
    const bool buffered = bufferMs >= 1 && !streamCodec.toLower().contains(QLatin1String("mjpeg"));
    if (!buffered) {
        displayThread->set_buffer_ms(0);
        bufferMs = 0;
        info(QStringLiteral("set buffer size to %1").arg(bufferMs));
    }
    displayThread->init_stream_parser(streamProto, streamIp, streamPort, streamVideoPort2, streamRequest,
                                      int(objectFramesOnly), streamCodec.toLower(), loop, proxyHost, proxyPort,
                                      int(proxyEnabled), authToken);
    if (buffered)
        displayThread->start();
    else
        displayThread->start_stream_parser();
}

void Canvas::wireDisplayThread()
{
    new_display_thread *thread = displayThread;
    connect(thread, SIGNAL(set_codec_size(int,int)), this, SLOT(setup_codecSize(int,int)));
    connect(thread, SIGNAL(send_displayError(QString,QString,bool)), this, SLOT(displayError(QString,QString,bool)));
    connect(thread, SIGNAL(send_streamparser_speed(double)), this, SLOT(speed_receive(double)));
    connect(thread, SIGNAL(send_streamparser_stop_buffering()), this, SLOT(stop_buffering()));
    connect(thread,
            SIGNAL(set_display_frame(uint8_t*,int,int,int,QString,QString,bool,int,double,bool,AVBufferRef*)), this,
            SLOT(displayFrame(uint8_t*,int,int,int,QString,QString,bool,int,double,bool,AVBufferRef*)));
    connect(thread, SIGNAL(release_display_buf(AVBufferRef*)), this, SLOT(onReleaseDisplayBuf(AVBufferRef*)));
    connect(thread, SIGNAL(delete_consumed_frame(Frame*)), this, SLOT(onDeleteConsumedFrame(Frame*)));
    connect(thread, SIGNAL(send_status_message(QString)), this, SIGNAL(send_status_message(QString)));
    connect(thread, SIGNAL(send_buffering(bool,double)), this, SLOT(buffering(bool,double)));
    connect(thread, SIGNAL(error()), this, SLOT(checkEnding()));
    connect(this, SIGNAL(send_duration(qlonglong)), thread, SLOT(get_duration(qlonglong)), Qt::DirectConnection);
    connect(this, SIGNAL(replay_frame_displayed()), thread, SLOT(get_replay_frame_displayed()),
            Qt::DirectConnection);
    connect(this, SIGNAL(display_pause()), thread, SLOT(set_pause()));
    connect(this, SIGNAL(display_start()), thread, SLOT(start()));
    connect(this, SIGNAL(display_stop()), thread, SLOT(set_stop()));
    connect(this, SIGNAL(display_show()), thread, SLOT(get_display_show()));
    connect(this, SIGNAL(display_hidden(bool)), thread, SLOT(get_display_hidden(bool)));
    connect(thread, SIGNAL(can_delete()), this, SLOT(delete_display_thread()));
    connect(thread, &QObject::destroyed, this, [this] {
        logMessage(QStringLiteral("[INFO] Display [") + displayName
                   + QStringLiteral("] :: destroyed :: send status message disconnected"));
        emit send_status_message(QStringLiteral("disconnected"));
        displayThread = nullptr;
    });
}

void Canvas::stopAndDeleteDisplayThread()
{
    if (!displayThread)
        return;
    if (!displayThread->is_stopped())
        displayThread->set_stop();
    if (displayThread->isRunning() && !displayThread->wait(2000)) {
        // Never terminated: the thread ends its loop on its own and goes
        // once it has finished.
        warn(QStringLiteral("stopAndDeleteDisplayThread :: thread still running after 2000ms, deleted when finished"));
        new_display_thread *thread = displayThread;
        disconnect(thread, nullptr, this, nullptr);
        disconnect(this, nullptr, thread, nullptr);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        displayThread = nullptr;
        return;
    }
    const int frames0 = deletedFrames;
    const int bufs0 = releasedBuffers;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const int frames1 = deletedFrames;
    const int bufs1 = releasedBuffers;
    delete displayThread;
    displayThread = nullptr;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    info(QStringLiteral("stopAndDeleteDisplayThread done :: drain1(frames=%1, bufs=%2) drain2(frames=%3, bufs=%4) "
                        "totals(frames=%5, bufs=%6)")
             .arg(frames1 - frames0)
             .arg(bufs1 - bufs0)
             .arg(deletedFrames - frames1)
             .arg(releasedBuffers - bufs1)
             .arg(deletedFrames)
             .arg(releasedBuffers));
}

void Canvas::delete_display_thread()
{
    info(QStringLiteral("delete display thread"));
    if (displayThread)
        stopAndDeleteDisplayThread();
    else
        warn(QStringLiteral("delete display thread :: display thread already deleted"));
}

void Canvas::setEnding()
{
    info(QStringLiteral("set ending"));
    ending = true;
    emit display_stop();
    Http_singleton *context = Http_singleton::instance();
    context->setDisplayCount(context->displayCount() - 1);
}

void Canvas::setDisconnecting(bool on)
{
    setEndingFlag(on);
    if (!ending)
        return;
    emit send_status_message(QStringLiteral("disconnecting"));
    update();
    setEnding();
}

void Canvas::checkEnding()
{
    info(QStringLiteral("Check Ending"));
    if (displayThread)
        emit display_stop();
    if (endingTimer && endingTimer->isActive())
        endingTimer->stop();
    info(QStringLiteral("Check Ending :: value :: %1").arg(int(ending)));
    if (ending)
        return;
    initialRepaint = true;
    if (endingTimer && endingTimer->isActive())
        endingTimer->stop();
    info(QStringLiteral("checkEnding :: set displayError :: No Frame ... Retrying ..."));
    displayError(QStringLiteral("NO VIDEO"), QStringLiteral("No Frame ... Retrying ..."), true);
}

void Canvas::timerEnding()
{
    checkEnding();
}

void Canvas::setPause()
{
    info(QStringLiteral("setPause"));
    paused = true;
    emit display_pause();
}

void Canvas::setStart()
{
    info(QStringLiteral("setStart"));
    paused = false;
    emit display_start();
}

void Canvas::showEvent(QShowEvent *event)
{
    info(QStringLiteral("showEvent"));
    if (event->type() == QEvent::Show) {
        paused = false;
        emit display_show();
    }
    QWidget::showEvent(event);
}

void Canvas::hideEvent(QHideEvent *event)
{
    info(QStringLiteral("hide event"));
    QWidget::hideEvent(event);
    if (bandeauMode) {
        info(QStringLiteral("hide event :: ignore event, is bandeau"));
        return;
    }
    if (event->type() == QEvent::Hide && !fullscreen && !ending) {
        info(QStringLiteral("hide event :: emit display hidden :: with pause %1").arg(int(paused)));
        emit display_hidden(paused);
    }
}

void Canvas::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void Canvas::resizeEvent(QResizeEvent *event)
{
    info(QStringLiteral("resizeEvent"));
    QWidget::resizeEvent(event);
    fullscreenResized();
    if (!resizeTimer) {
        info(QStringLiteral("resizeEvent :: no event to start"));
        return;
    }
    info(QStringLiteral("resizeEvent :: check event"));
    if (resizeTimer->isActive())
        resizeTimer->stop();
    info(QStringLiteral("resizeEvent :: start event"));
    resizeTimer->start(150);
}

void Canvas::fullscreenResized()
{
    // The full-screen window follows the view's size; nothing to do while
    // the view is shown in place.
}

void Canvas::resizeDone()
{
    info(QStringLiteral("Resize Done %1x%2").arg(width()).arg(height()));
    m_zoomActive = false;
    refreshDisplayThreadSize();
    if (m_codecWidth > 0 && m_codecHeight > 0)
        codec_resize(m_codecWidth, m_codecHeight);
    update();
}

void Canvas::restore_from_fullscreen()
{
    if (!fullscreen)
        return;
    info(QStringLiteral("restore_from_fullscreen :: programmatic exit"));
    fullscreen = false;
    showNormal();
    update();
}

// ---------------------------------------------------------------------------
// Painting

namespace {

// The frame-rate window: the shown rate changes at most once per 1.101 s.
constexpr int64_t kRateWindowTicks = 11010000;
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
    if (ending) {
        QPainter painter(this);
        paintBlack(painter);
        return;
    }
    lastPaintTime = displayClockTicks();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (lastPaintTime - rateWindowStart >= kRateWindowTicks && !paused) {
        fpsShown = fpsReceived;
        rateWindowStart = lastPaintTime;
    }
    if (initialRepaint)
        paintInitialRepaint(painter);
    else if (bufferMs <= 0)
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
    statusShown = false;
    m_images.reset();
    info(QStringLiteral("paint event :: initial repaint :: draw black image"));
    paintBlack(painter);
    if (context->customLimitsEnabled() && context->displayLimit() > 0
        && context->displayCount() > context->displayLimit()) {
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
        context->setDisplayCount(context->displayCount() - 1);
        initialRepaint = false;
        return;
    }
    if (!streamStart) {
        info(QStringLiteral("paint event :: start stream not set"));
        return;
    }
    info(QStringLiteral("paint event :: start decoding"));
    recreate();
    initialRepaint = false;
}

void Canvas::paintUnbuffered(QPainter &painter)
{
    if (displayThread)
        drawImage(painter);
    if (firstFrameShown) {
        drawPtzMarks(painter);
        if (firstFrameShown && !shapesText.isEmpty() && !m_zoomActive)
            drawShapes(painter);
    }
    if (statusShown && !statusText.isEmpty())
        drawStatusText(painter);
    if (showTimestamp && !bandeauMode)
        drawTimestampBand(painter);
    if (!ptzCommandText.isEmpty() && !ptzFaultText.isEmpty())
        drawPtzStatusLine(painter);
    if (overlayItemsEnabled)
        draw_overlay_items(painter);
    if (m_ptzAreaPending || m_ptzContinuousMove)
        drawPtzGesture(painter);
    if (displayThread)
        displayThread->security_unlock_display();
}

void Canvas::paintBuffered(QPainter &painter)
{
    const bool ready = firstFrameShown || !bufferingActive || bufferingPercent == 100;
    const bool shown = ready && (displayThread || fullscreen) && !m_lastTimestamp.contains(QLatin1String("No Frame"));
    if (shown || (statusShown && !statusText.isEmpty()))
        drawImage(painter);
    if (firstFrameShown) {
        drawPtzMarks(painter);
        if (firstFrameShown && !shapesText.isEmpty() && !m_zoomActive)
            drawShapes(painter);
    }
    if (statusShown && !statusText.isEmpty())
        drawStatusText(painter);
    if (showTimestamp && !bandeauMode) {
        drawTimestampBand(painter);
        if (m_lastTimestamp.contains(QLatin1String("REPLAY"))) {
            info(QStringLiteral("paint event :: juste draw REPLAY"));
            emit replay_frame_displayed();
        }
    }
    if (!ptzCommandText.isEmpty() && !ptzFaultText.isEmpty())
        drawPtzStatusLine(painter);
    if (overlayItemsEnabled)
        draw_overlay_items(painter);
    if (m_ptzAreaPending || m_ptzContinuousMove)
        drawPtzGesture(painter);
    paintLatency = (displayClockTicks() - lastFrameTime) / 10;
    emit send_duration(paintLatency);
}

QImage Canvas::chooseImage(bool *stop)
{
    *stop = false;
    if (statusShown && statusOpaque) {
        QImage black(size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    const QImage image = m_images.front();
    if (image.isNull()) {
        *stop = true;
        return image;
    }
    if (dewarpMode && frameIsDewarped) {
        // The dewarp output lives with the fisheye path; without it there is
        // no picture to show.
        info(QStringLiteral("draw image :: dewarp :: frame data is null"));
        *stop = true;
        return QImage();
    }
    if (!dewarpMode && !firstImageLogged) {
        info(QStringLiteral("draw image :: create image :: %1 size : %2x%3")
                 .arg(lastFrameId)
                 .arg(m_codecWidth)
                 .arg(m_codecHeight));
    }
    return image;
}

void Canvas::computeZoomedRects(const QImage &image, QRect &target, QRect &source)
{
    const double wRatio = m_codecWidth < 1 ? 1.0 : double(image.width()) / m_codecWidth;
    const double hRatio = m_codecHeight < 1 ? 1.0 : double(image.height()) / m_codecHeight;
    if (!m_zoomRect.isValid() || m_zoomRect.isEmpty()) {
        m_zoomRect = viewgeometry::zoomRectAt(QPointF(m_codecWidth / 2.0, m_codecHeight / 2.0), m_codecWidth,
                                              m_codecHeight, width(), height(), m_zoomLevel);
    }
    m_zoomRect = viewgeometry::clampToFrame(m_zoomRect, m_codecWidth, m_codecHeight);
    if (m_zoomLevel == 1) {
        // Level 1 shows the image unscaled, centred; a larger image shows
        // its middle.
        const QSize part(std::min(image.width(), width()), std::min(image.height(), height()));
        source = QRect(QPoint((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part);
        target = QRect(QPoint((width() - part.width()) / 2, (height() - part.height()) / 2), part);
    } else {
        const int sw = std::max(1, qRound(m_zoomRect.width() * wRatio));
        const int sh = std::max(1, qRound(m_zoomRect.height() * hRatio));
        const int sx = std::clamp(qRound(m_zoomRect.x() * wRatio), 0, std::max(0, image.width() - sw));
        const int sy = std::clamp(qRound(m_zoomRect.y() * hRatio), 0, std::max(0, image.height() - sh));
        source = QRect(sx, sy, sw, sh);
        target = rect();
    }
    m_zoomOrigin = QPointF(m_zoomRect.left(), m_zoomRect.top());
}

void Canvas::drawImage(QPainter &painter)
{
    if (statusShown)
        painter.setOpacity(0.3);
    bool stop = false;
    const QImage image = chooseImage(&stop);
    if (stop || image.isNull()) {
        if (!stop)
            info(QStringLiteral("draw image :: image is null"));
        painter.setOpacity(1.0);
        return;
    }
    m_lastDrawnImageSize = image.size();
    const bool showImage = (displayThread && !displayThread->is_stopped()) || fullscreen;
    if (!showImage) {
        painter.setPen(Qt::white);
        painter.drawText(QRect(width() / 2 - 20, height() / 2 - 20, 80, 15), Qt::TextDontClip,
                         QStringLiteral("No Video"));
        painter.setOpacity(1.0);
        return;
    }
    m_zoomActive = m_zoomLevel > 0;
    QRect target;
    QRect source;
    if (m_zoomActive) {
        computeZoomedRects(image, target, source);
    } else {
        target = imageTargetRect(image.size());
        source = image.rect();
        m_zoomRect = QRect();
        m_zoomOrigin = QPointF(0, 0);
    }
    m_imageRect = target;
    painter.setPen(Qt::white);
    painter.drawImage(target, image, source);
    if (bandeauMode && showTimestamp) {
        painter.fillRect(QRect(m_imageRect.left(), m_imageRect.top(), m_imageRect.width(), 20), QColor(0, 0, 0, 60));
        painter.drawText(QRect(m_imageRect.left() + 2, m_imageRect.top() + 2, width(), 20), Qt::TextDontClip,
                         bandeauText);
    }
    if (bandeauMode && bandeauTimestamp && !m_lastTimestamp.isEmpty()) {
        painter.save();
        QFont font = painter.font();
        font.setPointSize(textPointSize());
        painter.setFont(font);
        const int band = painter.fontMetrics().height() + 4;
        painter.fillRect(QRect(m_imageRect.left(), m_imageRect.top(), m_imageRect.width(), band),
                         QColor(0, 0, 0, 110));
        painter.setPen(Qt::white);
        const QString shown =
            painter.fontMetrics().elidedText(m_lastTimestamp, Qt::ElideRight, m_imageRect.width() - 8);
        painter.drawText(QRect(m_imageRect.left() + 4, m_imageRect.top(), m_imageRect.width() - 8, band),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        painter.restore();
    }
    if (statusShown)
        painter.setOpacity(1.0);
    if (!firstImageLogged) {
        info(QStringLiteral("draw image :: finished"));
        firstImageLogged = true;
    }
    m_imageTargetRect = target;
    m_imageSourceRect = source;
    drawZoomRegions(painter, image);
}

void Canvas::drawZoomRegions(QPainter &painter, const QImage &image)
{
    if (m_zoomRegions.isEmpty() && !(m_regionDrawing && m_rubberBand.isValid() && !m_rubberBand.isEmpty()))
        return;
    for (ZoomRegion &region : m_zoomRegions) {
        const QRect inImage = viewgeometry::mapRectToSize(region.sourceRect, m_codecWidth, m_codecHeight,
                                                          image.width(), image.height());
        region.widgetRect = viewgeometry::mapBetween(inImage, m_imageSourceRect, m_imageTargetRect);
    }
    painter.save();
    painter.setClipRect(m_imageRect);
    for (const ZoomRegion &region : std::as_const(m_zoomRegions)) {
        painter.setPen(QPen(Qt::yellow, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(region.widgetRect);
        const QRect visible = region.widgetRect.intersected(m_imageTargetRect);
        if (region.factor <= 1.0001 || visible.isEmpty())
            continue;
        const QRect src = viewgeometry::mapRectToSize(region.sourceRect, m_codecWidth, m_codecHeight, image.width(),
                                                      image.height());
        const int pw = std::max(2, int(src.width() / region.factor));
        const int ph = std::max(2, int(src.height() / region.factor));
        QPointF centre = QRectF(src).center();
        if (region.centreValid) {
            const QRect c = viewgeometry::mapRectToSize(QRect(region.centre.toPoint(), QSize(1, 1)), m_codecWidth,
                                                        m_codecHeight, image.width(), image.height());
            centre = c.topLeft();
        }
        const double minX = src.left() + pw / 2.0;
        const double maxX = src.left() + src.width() - pw / 2.0;
        const double minY = src.top() + ph / 2.0;
        const double maxY = src.top() + src.height() - ph / 2.0;
        if (minX > maxX || minY > maxY)
            centre = QRectF(src).center();
        else
            centre = QPointF(std::clamp(centre.x(), minX, maxX), std::clamp(centre.y(), minY, maxY));
        QRect part(qRound(centre.x() - pw / 2.0), qRound(centre.y() - ph / 2.0), pw, ph);
        part = viewgeometry::fitToAspect(part, double(visible.width()) / std::max(1, visible.height()));
        part = viewgeometry::clampToFrame(part, image.width(), image.height());
        if (!part.isValid() || part.isEmpty())
            continue;
        const QRect into = visible.adjusted(1, 1, -1, -1);
        painter.save();
        painter.setClipRect(into, Qt::IntersectClip);
        painter.drawImage(into, image, part);
        painter.restore();
    }
    if (m_regionDrawing && m_rubberBand.isValid() && !m_rubberBand.isEmpty()) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(QColor(255, 255, 255, 20));
        painter.drawRect(m_rubberBand);
    }
    painter.restore();
}

QRect Canvas::imageTargetRect(QSize image) const
{
    return viewgeometry::imageTargetRect(image, size(), fullscreen, keepAspectRatio);
}

QRect Canvas::mapRectToSize(const QRect &rect, int fromW, int fromH, int toW, int toH)
{
    return viewgeometry::mapRectToSize(rect, fromW, fromH, toW, toH);
}

double Canvas::suggestedZoomFactor(const QRect &rect) const
{
    return viewgeometry::suggestedZoomFactor(rect, m_imageRect.size());
}

void Canvas::drawStatusText(QPainter &painter)
{
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    drawTextAtPoint(painter, QPointF(width() / 2, height() / 2), Qt::AlignHCenter | Qt::AlignVCenter, statusText);
}

void Canvas::drawTextAtPoint(QPainter &painter, QPointF point, int flags, const QString &text)
{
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
    const int band = int(fh * 1.5);
    const int left = m_imageRect.left();
    const int top = m_imageRect.top();
    const QRect textBox(left + 2, top + fh / 4, width(), fh);
    if (!m_lastTimestamp.isEmpty())
        painter.fillRect(QRect(left, top, m_imageRect.width(), band), QColor(0, 0, 0, 60));
    auto drawEmptyBand = [&] {
        painter.fillRect(QRect(left, top, width(), height()), QColor(0, 0, 0, 0));
        painter.fillRect(QRect(left, top, width(), band), QColor(0, 0, 0, 60));
    };
    if (bufferMs > 0 && bufferingActive && !objectFramesOnly) {
        drawEmptyBand();
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Buffering %1 % ...").arg(bufferingPercent));
        return;
    }
    if (m_lastTimestamp.isEmpty()) {
        drawEmptyBand();
        info(QStringLiteral("draw overlay :: Loading ..."));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Loading ..."));
        return;
    }
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, m_lastTimestamp);
    if (!showRateInfo)
        return;
    const QString rate = QStringLiteral("FPS ") + QString::number(fpsShown, 'f', 2) + QStringLiteral(" - ")
        + tr("%1/s").arg(formatDataRate(dataRateText.toDouble()));
    const int advance = painter.fontMetrics().horizontalAdvance(rate);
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
    const int available = width - 2 * m_imageRect.left();
    if (available <= 0 || fh + 8 <= 0)
        return;
    const QRect band(m_imageRect.left(), m_imageRect.top(), available, fh + 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    painter.drawRect(band);
    painter.setPen(Qt::white);
    const QString shown = painter.fontMetrics().elidedText(m_lastTimestamp, Qt::ElideRight, available - 12);
    painter.drawText(QRect(m_imageRect.left() + 6, m_imageRect.top(), available - 12, fh + 8),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void Canvas::drawPtzMarks(QPainter &)
{
}

void Canvas::drawShapes(QPainter &)
{
}

void Canvas::drawPtzStatusLine(QPainter &)
{
}

void Canvas::draw_overlay_items(QPainter &)
{
}

void Canvas::drawPtzGesture(QPainter &)
{
}
