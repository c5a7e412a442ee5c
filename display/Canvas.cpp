#include "display/Canvas.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "display/PtzCtrlWeb.h"
#include "display/OverlayItems.h"
#include "display/ViewGeometry.h"
#include "display/SnapshotUpload.h"
#include "display/ViewTexts.h"
#include "display/new_display_thread.h"
#include "media/Frame.h"
#include "media/ZTScaler.h"

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHideEvent>
#include <QNetworkAccessManager>
#include <QShowEvent>
#include <QTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Object

Canvas::Canvas(QWidget *parent)
    : QWidget(parent), m_ptz(*this, m_settings, [this] { return ptzGeometry(); })
{
    info(QStringLiteral("Construct"));
    m_parent = parent;
    endingTimer = std::make_unique<QTimer>();
    connect(&m_ptz, &PtzGestures::repaint, this, qOverload<>(&QWidget::update));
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
    for (QTimer *timer : {endingTimer.get(), resizeTimer}) {
        if (timer && timer->isActive())
            timer->stop();
    }
    endingTimer.reset();
    delete resizeTimer;
    resizeTimer = nullptr;
    if (m_settings.fullscreen) {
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
    logMessage(QStringLiteral("[INFO] Plugin [") + m_settings.displayName + QStringLiteral("] :: ") + text);
}

void Canvas::warn(const QString &text) const
{
    logMessage(QStringLiteral("[WARN] Plugin [") + m_settings.displayName + QStringLiteral("] :: ") + text);
}

void Canvas::error(const QString &text) const
{
    logMessage(QStringLiteral("[ERROR] Plugin [") + m_settings.displayName + QStringLiteral("] :: ") + text);
}

void Canvas::setCameraId(int id)
{
    m_settings.cameraId = id;
}

void Canvas::setVideoQuality(int flags)
{
    m_settings.videoQuality = flags;
}

void Canvas::setup_parameters(const QString &proto, const QString &ip, const QString &port,
                              const QString &videoport2, const QString &request)
{
    const QString prefix = QStringLiteral("[INFO] Plugin ") + m_settings.displayName + QStringLiteral(" :: setup parameters :: ");
    logMessage(prefix + QStringLiteral("proto :: ") + proto);
    m_settings.streamProto = proto;
    logMessage(prefix + QStringLiteral("ip :: ") + ip);
    m_settings.streamIp = ip;
    logMessage(prefix + QStringLiteral("port :: ") + port);
    m_settings.streamPort = port;
    logMessage(prefix + QStringLiteral("videoport2 :: ") + videoport2);
    m_settings.streamVideoPort2 = videoport2;
    logMessage(prefix + QStringLiteral("request :: ") + request);
    m_settings.streamRequest = request;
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
                       .arg(m_shapes.count())
                       .arg(m_shapes.itemCount())
                       .arg(m_fisheye.hasScaler() ? 1 : 0)
                       .arg(int(ending))
                       .arg(int(paused))
                       .arg(int(m_settings.dewarpedFrame));
    text += displayThread ? QStringLiteral(" display{") + displayThread->status_text() + QStringLiteral("}")
                          : QStringLiteral(" display=null");
    return text;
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
    const bool stored = setFrameForDisplay(_frame, _linesize, frame_width, frame_height);
    if (externalFrameSource && stored)
        keepHandedFrame(_frame, _linesize, frame_width, frame_height, held_buf);
    if (m_settings.dewarpedFrame)
        dewarpFrame();
    frameIsDewarped = m_settings.dewarpedFrame;
    statusShown = false;
    if (m_settings.showTimestamp || m_settings.reportTimestampChanges)
        reportTimestampChange(_timestamp);
    m_lastTimestamp = _timestamp;
    if (is_keyframe)
        m_lastKeyframeTimestamp = _timestamp;
    if (m_settings.overlayItemsEnabled)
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
    if (m_settings.reportEveryTimestamp) {
        changed = m_lastTimestamp != timestamp;
    } else if (m_settings.reportTimestampPerSecond) {
        const QTime a = previous.time();
        const QTime b = next.time();
        changed = a.hour() != b.hour() || a.minute() != b.minute() || a.second() != b.second();
    }
    if (!changed)
        return;
    emit onchange_timestamp(next.toString(QStringLiteral("yyyyMMddHHmmsszzz")), QString::number(fpsShown, 'g', 6),
                            viewtexts::reportedDataRate(dataRateText));
}

bool Canvas::setFrameForDisplay(const uint8_t *data, int linesize, int w, int h)
{
    const QString pointer = QString::number(quintptr(data), 16);
    if (!data || w <= 0 || h <= 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay invalid args data=%2 w=%3 h=%4 linesize=%5")
                       .arg(m_settings.displayName, pointer)
                       .arg(w)
                       .arg(h)
                       .arg(linesize));
        m_images.reset();
        return false;
    }
    if (int64_t(linesize) < int64_t(w) * 4) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay bad linesize=%2 (< %3) w=%4 h=%5 data=%6")
                       .arg(m_settings.displayName)
                       .arg(linesize)
                       .arg(int64_t(w) * 4)
                       .arg(w)
                       .arg(h)
                       .arg(pointer));
        m_images.reset();
        return false;
    }
    uint64_t failures = 0;
    if (m_images.store(data, linesize, w, h, &failures) == FrameImagePair::Store::Stored)
        return true;
    if (failures == 1 || failures % 100 == 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay allocation refusee %2x%3 (echec n%4) - "
                                  "image abandonnee, derniere image conservee")
                       .arg(m_settings.displayName)
                       .arg(w)
                       .arg(h)
                       .arg(failures));
    }
    return false;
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
    m_settings.bufferMs = 0;
}

void Canvas::display_update()
{
    update();
}

void Canvas::speed_receive(double bytesPerSecond)
{
    dataRateText = QString::number(bytesPerSecond, 'g', 6);
}

// ---------------------------------------------------------------------------
// Status texts

void Canvas::displayError(QString error, QString error_message, bool is_opacity)
{
    if (!error.isEmpty()) {
        const QDateTime when = QDateTime::fromString(error, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (m_settings.reportTimestampPerSecond && when.isValid()) {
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
    return viewtexts::pointSize(m_settings.autoTextSize, m_settings.textSize, m_imageRect.height(), height());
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
        .arg(m_settings.streamProto, m_settings.streamIp, m_settings.streamPort, m_settings.streamRequest, m_settings.streamCodec.toLower())
        .arg(int(m_settings.loop))
        .arg(int(m_settings.objectFramesOnly))
        .arg(m_settings.bufferMs);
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
    // An external source may hand over the new stream's first picture before
    // the initial repaint runs: the old stream's pictures go now, so that
    // the initial repaint can keep whatever arrives from here on.
    if (externalFrameSource)
        m_images.reset();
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
                // The old thread may go because the view ends or is being
                // destroyed (the destructor deletes it): a stream started
                // then would outlive the view. The next arming starts it.
                if (ending) {
                    info(QStringLiteral("recreate async :: view ending, nothing started"));
                    return;
                }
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
    const bool wasFullscreen = !m_settings.displayName.isEmpty() && m_settings.displayName.contains(QLatin1String("fullscreen"));
    m_settings.displayName.clear();
    const QStringList parts = m_settings.streamRequest.split(QLatin1Char('&'));
    for (const QString &part : parts) {
        if (!part.contains(QLatin1String("id=")))
            continue;
        m_settings.displayName = QString(part).remove(QStringLiteral("id="));
        if (wasFullscreen)
            m_settings.displayName += QStringLiteral(" - fullscreen");
    }
    info(QStringLiteral("Go() :: buffer_size_in_ms > 0 : %1").arg(m_settings.bufferMs));
    lastFrameTime = lastPaintTime = rateWindowStart = displayClockTicks();
    if (m_settings.streamRequest.contains(QLatin1String("onlyobjframes=1")))
        m_settings.objectFramesOnly = true;
    displayThread = new new_display_thread();
    if (externalFrameSource)
        return;
    displayThread->set_buffer_ms(m_settings.bufferMs);
    displayThread->set_display_name(m_settings.displayName);
    displayThread->set_scaler_quality(m_settings.videoQuality);
    wireDisplayThread();
    connect_ptz_driver();
    const bool buffered = m_settings.bufferMs >= 1 && !m_settings.streamCodec.toLower().contains(QLatin1String("mjpeg"));
    if (!buffered) {
        displayThread->set_buffer_ms(0);
        m_settings.bufferMs = 0;
        info(QStringLiteral("set buffer size to %1").arg(m_settings.bufferMs));
    }
    displayThread->init_stream_parser(m_settings.streamProto, m_settings.streamIp, m_settings.streamPort, m_settings.streamVideoPort2, m_settings.streamRequest,
                                      int(m_settings.objectFramesOnly), m_settings.streamCodec.toLower(), m_settings.loop, m_settings.proxyHost, m_settings.proxyPort,
                                      int(m_settings.proxyEnabled), m_settings.authToken);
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
    connect(thread, SIGNAL(send_streamparser_scaler_dewrap(int,int)), this, SLOT(setup_scaler_dewrap(int,int)));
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
        logMessage(QStringLiteral("[INFO] Display [") + m_settings.displayName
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
    if (m_settings.bandeauMode) {
        info(QStringLiteral("hide event :: ignore event, is bandeau"));
        return;
    }
    if (event->type() == QEvent::Hide && !m_settings.fullscreen && !ending) {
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
    // The overlay items' drawing area follows the view.
    overlayAreaSize = size();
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

void Canvas::resizeDone()
{
    info(QStringLiteral("Resize Done %1x%2").arg(width()).arg(height()));
    m_zoom.deactivate();
    refreshDisplayThreadSize();
    if (m_codecWidth > 0 && m_codecHeight > 0)
        codec_resize(m_codecWidth, m_codecHeight);
    update();
}

void Canvas::restore_from_fullscreen()
{
    if (!m_settings.fullscreen)
        return;
    info(QStringLiteral("restore_from_fullscreen :: programmatic exit"));
    m_settings.fullscreen = false;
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
    statusShown = false;
    if (!externalFrameSource)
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
    if (externalFrameSource && !m_images.front().isNull())
        update(); // a picture came in before this paint: draw it next
}

void Canvas::paintUnbuffered(QPainter &painter)
{
    if (displayThread)
        drawImage(painter);
    if (firstFrameShown) {
        drawPtzCentre(painter);
        if (firstFrameShown && !m_settings.shapesText.isEmpty() && !m_zoom.active())
            drawShapes(painter);
    }
    if (statusShown && !statusText.isEmpty())
        drawStatusText(painter);
    if (m_settings.showTimestamp && !m_settings.bandeauMode)
        drawTimestampBand(painter);
    if (!m_ptz.commandText().isEmpty() && !m_ptz.faultText().isEmpty())
        drawPtzStatus(painter);
    if (m_settings.overlayItemsEnabled)
        draw_overlay_items(painter);
    if (m_ptz.isAreaPending() || m_ptz.isContinuousActive())
        drawPtzGesture(painter);
    if (displayThread)
        displayThread->security_unlock_display();
}

void Canvas::paintBuffered(QPainter &painter)
{
    const bool ready = firstFrameShown || !bufferingActive || bufferingPercent == 100;
    const bool shown = ready && (displayThread || m_settings.fullscreen) && !m_lastTimestamp.contains(QLatin1String("No Frame"));
    if (shown || (statusShown && !statusText.isEmpty()))
        drawImage(painter);
    if (firstFrameShown) {
        drawPtzCentre(painter);
        if (firstFrameShown && !m_settings.shapesText.isEmpty() && !m_zoom.active())
            drawShapes(painter);
    }
    if (statusShown && !statusText.isEmpty())
        drawStatusText(painter);
    if (m_settings.showTimestamp && !m_settings.bandeauMode) {
        drawTimestampBand(painter);
        if (m_lastTimestamp.contains(QLatin1String("REPLAY"))) {
            info(QStringLiteral("paint event :: juste draw REPLAY"));
            emit replay_frame_displayed();
        }
    }
    if (!m_ptz.commandText().isEmpty() && !m_ptz.faultText().isEmpty())
        drawPtzStatus(painter);
    if (m_settings.overlayItemsEnabled)
        draw_overlay_items(painter);
    if (m_ptz.isAreaPending() || m_ptz.isContinuousActive())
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
    if (m_settings.dewarpMode && frameIsDewarped) {
        const QImage unwrapped = m_fisheye.image();
        if (unwrapped.isNull()) {
            info(QStringLiteral("draw image :: dewarp :: frame data is null"));
            *stop = true;
        }
        return unwrapped;
    }
    if (!m_settings.dewarpMode && !firstImageLogged) {
        info(QStringLiteral("draw image :: create image :: %1 size : %2x%3")
                 .arg(lastFrameId)
                 .arg(m_codecWidth)
                 .arg(m_codecHeight));
    }
    return image;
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
    m_zoom.fit(image, zoomFrame(), imageTargetRect(image.size()), target, source);
    m_imageRect = target;
    painter.setPen(Qt::white);
    painter.drawImage(target, image, source);
    if (m_settings.bandeauMode && m_settings.showTimestamp) {
        painter.fillRect(QRect(m_imageRect.left(), m_imageRect.top(), m_imageRect.width(), 20), QColor(0, 0, 0, 60));
        painter.drawText(QRect(m_imageRect.left() + 2, m_imageRect.top() + 2, width(), 20), Qt::TextDontClip,
                         m_settings.bandeauText);
    }
    if (m_settings.bandeauMode && m_settings.bandeauTimestamp && !m_lastTimestamp.isEmpty()) {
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
    if (m_settings.bufferMs > 0 && bufferingActive && !m_settings.objectFramesOnly) {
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
    if (!m_settings.showRateInfo)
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

void Canvas::draw_overlay_items(QPainter &painter)
{
    const QList<OverlayItems::Item> items = OverlayItems::split(overlayText);
    const bool showImage = (displayThread && !displayThread->is_stopped()) || m_settings.fullscreen;
    if (items.isEmpty() || !showImage)
        return;
    for (const OverlayItems::Item &item : items)
        drawOverlayItem(painter, item.name, item.body);
}

void Canvas::drawOverlayItem(QPainter &painter, const QString &name, const QString &body)
{
    const OverlayItems::Mapping mapping = overlayMapping();
    if (name == QLatin1String("LINE"))
        OverlayItems::drawLine(painter, body, mapping);
    else if (name == QLatin1String("TEXT"))
        OverlayItems::drawText(painter, body, mapping);
    else if (name == QLatin1String("F_RECT"))
        OverlayItems::drawFilledRect(painter, body, mapping);
    else if (name == QLatin1String("L_RECT"))
        OverlayItems::drawRect(painter, body, mapping);
    else if (name == QLatin1String("L_CIRC"))
        OverlayItems::drawCircle(painter, body, mapping);
}

OverlayItems::Mapping Canvas::overlayMapping() const
{
    return {overlayReferenceSize, overlayAreaSize, m_zoom.active(), m_zoom.level(), m_zoom.origin()};
}

// ---------------------------------------------------------------------------
// Snapshots

void Canvas::keepHandedFrame(const uint8_t *pixels, int linesize, int width, int height, AVBufferRef *held_buf)
{
    // With an outside producer only the view sees the pictures: it hands the
    // one shown to its display thread, so that the full-resolution snapshot
    // has a source frame.
    if (!displayThread)
        return;
    ff::FramePtr frame(av_frame_alloc());
    if (!frame)
        return;
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_BGRA;
    if (held_buf && held_buf->data) {
        frame->buf[0] = av_buffer_ref(held_buf);
        frame->data[0] = const_cast<uint8_t *>(pixels);
        frame->linesize[0] = linesize;
    } else {
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return;
        for (int y = 0; y < height; ++y)
            std::memcpy(frame->data[0] + int64_t(y) * frame->linesize[0], pixels + int64_t(y) * linesize,
                        size_t(width) * 4);
    }
    displayThread->store_last_frame(frame.get());
}

QImage Canvas::get_snapshot(QString session_id, QString upload_uri)
{
    logMessage(QStringLiteral("[INFO] Plugin :: get snapshot"));
    QImage shot(size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawImage(painter);
    if (m_settings.cameraName.isEmpty())
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot :: overlay base is timestamp only"));
    m_lastTimestamp = snapshotupload::stampText(m_settings.cameraName, m_lastTimestamp);
    drawSnapshotStamp(painter, width());
    painter.end();
    if (m_settings.keepAspectRatio) {
        const QRect crop = QRect(m_imageRect.left(), m_imageRect.top(), width() - 2 * m_imageRect.left(),
                                 height() - 2 * m_imageRect.top())
                               .intersected(shot.rect());
        if (!crop.isEmpty())
            shot = shot.copy(crop);
    }
    if (!session_id.isEmpty() && !upload_uri.isEmpty())
        m_uploader.send(shot, upload_uri, session_id, SnapshotUploader::Kind::View,
                        QStringLiteral("[INFO] Plugin :: get snapshot :: send image params :: "));
    return shot;
}

QImage Canvas::get_snapshot_full(QString session_id, QString upload_uri)
{
    logMessage(QStringLiteral("[INFO] Plugin :: get snapshot full :: ") + m_settings.cameraName);
    if (!displayThread) {
        logMessage(QStringLiteral("[WARN] Plugin :: get snapshot full :: display thread is null"));
        return QImage();
    }
    ff::FramePtr frame(av_frame_alloc());
    if (!frame) {
        logMessage(QStringLiteral("[ERROR] Plugin :: get snapshot full :: av_frame_alloc failed"));
        return QImage();
    }
    if (displayThread->copy_last_frame(frame.get()) < 0) {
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
    scaler.setup_scaler(frame->width, frame->height, frame->width, frame->height, false,
                        AVPixelFormat(frame->format), AV_PIX_FMT_BGRA);
    const AVFrame *bgra = scaler.scale_frame(frame.get());
    if (!bgra || !bgra->data[0]) {
        logMessage(QStringLiteral("[ERROR] Plugin :: get snapshot full :: scale_frame failed"));
        return QImage();
    }
    QImage picture = QImage(bgra->data[0], bgra->width, bgra->height, bgra->linesize[0], QImage::Format_RGB32)
                         .copy()
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
    logMessage(QStringLiteral("snapshot_slot_send finish"));
}

void Canvas::snapshot_slot_uploadProgress(qlonglong, qlonglong)
{
    logMessage(QStringLiteral("snapshot_slot_uploadProgress"));
}

// ---------------------------------------------------------------------------
// Digital zoom

ViewZoom::Frame Canvas::zoomFrame() const
{
    return {m_codecWidth, m_codecHeight, size(), m_imageRect};
}

void Canvas::applyZoom(const ViewZoom::Outcome &outcome)
{
    if (outcome.cleared) {
        m_fisheye.forgetDrag();
        overlayReferenceSize = QSize(m_codecWidth, m_codecHeight);
    }
    if (outcome.levelChanged)
        refreshDisplayThreadSize();
    if (outcome.clic)
        emit send_clic_event(outcome.clic->type, outcome.clic->x, outcome.clic->y, outcome.clic->level);
    if (outcome.repaint)
        update();
}

void Canvas::setZoom(int level, double x, double y)
{
    m_zoom.set(level, QPointF(x, y));
    if (level < 1) {
        m_fisheye.forgetDrag();
        overlayReferenceSize = QSize(m_codecWidth, m_codecHeight);
    }
    refreshDisplayThreadSize();
    update();
}

void Canvas::resetZoom()
{
    m_zoom.reset();
    refreshDisplayThreadSize();
    emit send_clic_event(QStringLiteral("zoom_out"), 0, 0, 1);
}

void Canvas::refitZoom()
{
    m_zoom.refit(zoomFrame());
}

bool Canvas::insideImage(QPointF position) const
{
    if (!m_settings.keepAspectRatio)
        return true;
    return !m_imageRect.isEmpty() && m_imageRect.contains(position.toPoint());
}

// ---------------------------------------------------------------------------
// Mouse, keyboard and full screen. The view routes each event to the part
// whose mode is on: PTZ gestures, fisheye, digital zoom, shapes.

bool Canvas::event(QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && m_parent) {
        for (QObject *child : m_parent->children()) {
            if (child != this && child->isWidgetType() && !qobject_cast<Canvas *>(child))
                QCoreApplication::sendEvent(child, event);
        }
    }
    return QWidget::event(event);
}

void Canvas::mousePressEvent(QMouseEvent *event)
{
    if (!firstFrameShown || statusShown || m_ptz.isHoldActive())
        return;
    if (!insideImage(event->position()))
        return;
    m_pointerLeft = false;
    m_ptz.clearSyntheticRelease();
    if (m_settings.ptzMode && event->button() == Qt::LeftButton)
        m_ptz.press(event->position());
    else if (m_settings.ptzMode && event->button() == Qt::RightButton && !paused)
        m_ptz.rightPress();
    dewarpPress(event);
    // A shape under the pointer keeps the press from starting a zoom.
    bool onShape = false;
    if (event->button() == Qt::LeftButton && !m_settings.shapesText.isEmpty() && !m_zoom.active()) {
        hoverShapes(event->position());
        onShape = m_shapes.hovered() >= 0;
    }
    const bool zoomAllowed =
        m_settings.digitalZoomEnabled && !m_settings.ptzMode && !m_settings.dewarpMode && !onShape;
    if (event->button() == Qt::LeftButton && zoomAllowed) {
        if (m_zoom.pressLeft(event->position(), zoomFrame()))
            event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && m_settings.digitalZoomEnabled) {
        const ViewZoom::Outcome outcome = m_zoom.pressRight(event->position(), m_settings.ptzMode);
        applyZoom(outcome);
        if (outcome.handled)
            return;
    }
    QWidget::mousePressEvent(event);
    update();
}

void Canvas::mouseMoveEvent(QMouseEvent *event)
{
    const bool zoomGesture = m_zoom.isRegionGesture() || m_zoom.isPanning();
    if (!firstFrameShown || statusShown || m_ptz.state().syntheticReleaseSent || (m_pointerLeft && !zoomGesture))
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        hoverShapes(event->position());
        return;
    }
    if (m_settings.keepAspectRatio && (m_imageRect.isEmpty() || (!insideImage(event->position()) && !zoomGesture)))
        return;
    if (m_settings.dewarpMode) {
        dewarpMove(event);
        return;
    }
    const ViewZoom::Outcome region = m_zoom.moveRegion(event->position(), zoomFrame());
    applyZoom(region);
    if (region.handled)
        return;
    if (m_settings.ptzMode) {
        m_ptz.move(event);
        return;
    }
    const ViewZoom::Outcome pan = m_zoom.movePan(event->position(), zoomFrame());
    applyZoom(pan);
    if (pan.handled)
        event->accept();
}

void Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!firstFrameShown || statusShown || m_ptz.state().syntheticReleaseSent
        || (m_pointerLeft && !m_zoom.isRegionDrawing()))
        return;
    if (m_zoom.isRegionDrawing()) {
        m_zoom.finishRegion(zoomFrame(), m_lastDrawnImageSize);
        update();
        return;
    }
    if (!insideImage(event->position()) && !m_ptz.isAreaDrawing())
        return;
    if (m_settings.dewarpMode) {
        dewarpRelease(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const int linked = shapeLinkAt(event->position());
        if (linked != -1) {
            emit change_camera_id(m_settings.cameraId, linked);
            logMessage(QStringLiteral("[INFO] Plugin::mouse release event :: send id %1").arg(linked));
        }
    }
    const bool zoomAllowed = m_settings.digitalZoomEnabled && !m_settings.ptzMode && !m_settings.dewarpMode;
    if (event->button() == Qt::LeftButton && zoomAllowed) {
        const ViewZoom::Outcome click = m_zoom.releaseClick(zoomFrame());
        if (click.clic)
            m_fisheye.forgetDrag();
        applyZoom(click);
        if (click.handled) {
            event->accept();
            return;
        }
    }
    m_zoom.endDrag();
    if (m_settings.ptzMode && event->button() == Qt::LeftButton)
        m_ptz.release(event->position());
    m_ptz.endContinuous();
    QWidget::mouseReleaseEvent(event);
    update();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (statusShown)
        return;
    if (m_doubleClickTimer.isValid() && m_doubleClickTimer.elapsed() < 500) {
        event->accept();
        info(QStringLiteral("mouse double click ignored (debounce %1ms)").arg(m_doubleClickTimer.elapsed()));
        return;
    }
    m_doubleClickTimer.restart();
    if (m_settings.keepAspectRatio && !m_settings.bandeauMode && !insideImage(event->position()))
        return;
    const int code = event->button() == Qt::LeftButton    ? 0
                     : event->button() == Qt::RightButton ? 1
                     : event->button() == Qt::MiddleButton ? 2
                                                           : -1;
    const QPoint at = event->position().toPoint();
    emit send_clic_event(QStringLiteral("double_clic"), at.x(), at.y(), code);
    if (!firstFrameShown || !m_settings.shapesText.isEmpty())
        return;
    m_ptz.cancelClick();
    info(QStringLiteral("mouse double click event"));
    if (event->button() == Qt::RightButton) {
        if (m_zoom.removeRegionAt(event->position()))
            update();
        return;
    }
    if (event->button() != Qt::LeftButton
        || (m_settings.ptzMode && !(nativePtzUsable() && m_ptz.inDeadZone(event->position()))))
        return;
    if (m_settings.bandeauMode) {
        emit emitBandeau(m_settings.displayName);
        return;
    }
    if (!m_settings.fullscreenOnDoubleClick)
        return;
    if (!m_settings.fullscreen && !m_settings.dewarpMode) {
        info(QStringLiteral("mouse double click event :: show fullscreen"));
        m_settings.fullscreen = true;
        showFullScreen();
        emit entered_fullscreen();
        refitZoom();
        resetZoom();
        update();
        event->accept();
        return;
    }
    if (m_settings.fullscreen) {
        info(QStringLiteral("mouse double click event :: show normal display"));
        if (m_externalFullscreen) {
            emit exited_fullscreen();
        } else {
            leaveFullscreen();
            refitZoom();
            resetZoom();
            update();
        }
        event->accept();
    }
}

void Canvas::leaveFullscreen()
{
    m_settings.fullscreen = false;
    showNormal();
    emit exited_fullscreen();
}

void Canvas::wheelEvent(QWheelEvent *event)
{
    if (!insideImage(event->position()) || !firstFrameShown || statusShown)
        return;
    if (m_settings.dewarpMode) {
        dewarpWheel(event);
        return;
    }
    if (m_settings.ptzMode) {
        m_ptz.wheel(event);
        return;
    }
    if (!m_settings.digitalZoomEnabled)
        return;
    const ViewZoom::Outcome outcome = m_zoom.wheel(event->position(), event->angleDelta(), zoomFrame());
    if (!outcome.handled) {
        QWidget::wheelEvent(event);
        return;
    }
    applyZoom(outcome);
    if (outcome.repaint)
        event->accept();
}

void Canvas::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || !m_settings.fullscreen) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_externalFullscreen)
        emit exited_fullscreen();
    else
        leaveFullscreen();
    event->accept();
}

void Canvas::enterEvent(QEnterEvent *event)
{
    m_pointerLeft = false;
    QWidget::enterEvent(event);
}

void Canvas::leaveEvent(QEvent *event)
{
    m_pointerLeft = true;
    if (m_shapes.setHovered(-1)) {
        unsetCursor();
        update();
    }
    m_ptz.leave();
    if (m_zoom.isRegionDrawing()) {
        m_zoom.leave(mapFromGlobal(QCursor::pos()), zoomFrame());
        update();
    }
    QWidget::leaveEvent(event);
}
