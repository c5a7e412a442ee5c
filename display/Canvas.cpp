// The view's own jobs: the object, the frame intake, the status texts and
// the stream lifecycle with its display thread. Painting and snapshots are
// in CanvasPaint.cpp, the input routing in CanvasInput.cpp; the other jobs
// are the parts the view owns (see Canvas.h).
#include "display/Canvas.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "display/PtzCtrlWeb.h"
#include "display/ViewTexts.h"
#include "ptz/NativePTZInterface.h"
#include "display/new_display_thread.h"
#include "media/Frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>

// ---------------------------------------------------------------------------
// Object

Canvas::Canvas(QWidget *parent) : QWidget(parent), m_ptz(*this, m_settings, [this] { return ptzGeometry(); })
{
    info(QStringLiteral("Construct"));
    m_parent = parent;
    // The timer has no Qt parent; the unique_ptr owns it, and the destructor resets it explicitly.
    // resizeTimer, by contrast, is a child of the view and is held by a raw pointer.
    endingTimer = std::make_unique<QTimer>();
    connect(&m_ptz, &PtzGestures::repaint, this, qOverload<>(&QWidget::update));
    resizeTimer = new QTimer(this);
    // Single shot, because resizeEvent() restarts the timer for each new size and resizeDone()
    // should run once, after the last of them.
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
    // Runs before the display thread is taken down, because the handler that recreate() attaches
    // to the thread's destruction looks at ending to decide whether to start another stream.
    setDisconnecting(true);
    // Either pointer may be null here, so the loop checks before it stops a timer. Both timers are
    // quiet before they are deleted below.
    for (QTimer *timer : {endingTimer.get(), resizeTimer}) {
        if (timer && timer->isActive())
            timer->stop();
    }
    endingTimer.reset();
    delete resizeTimer;
    // resizeEvent() tests this pointer, so it has to be null once the timer is gone.
    resizeTimer = nullptr;
    m_ptz.stopTimers();
    if (nativePtzDriver) {
        info(QStringLiteral("Destroy :: Destroy native PTZ "));
        // The gesture part holds the driver too. It is detached before the delete so that it is
        // not left with a dangling pointer.
        m_ptz.setDriver(nullptr);
        delete nativePtzDriver;
        nativePtzDriver = nullptr;
    }
    if (m_settings.fullscreen) {
        info(QStringLiteral("Destroy :: Destroy fullscreen "));
        info(QStringLiteral("Destroy :: Destroy fullscreen ending_done "));
        // Slots connected directly run here, in the middle of destruction: the timers and the PTZ
        // driver are already gone, while the display thread may still exist.
        emit ending_done();
    }
    if (displayThread)
        stopAndDeleteDisplayThread();
    info(QStringLiteral("Destroy finished"));
}

// The prefix takes the current display name, which start_video_stream() clears and rebuilds from
// the request, so one view can log under different names over its life.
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

// An empty id keeps the previous camera. Text that is not a number becomes 0, since
// QString::toInt() returns 0 when it fails.
void Canvas::setCameraId(const QString &id)
{
    if (!id.isEmpty())
        m_settings.cameraId = id.toInt();
}

// A negative value keeps the current quality. The setting is handed to the display thread in
// start_video_stream(), so a thread that is already running does not get it from here.
void Canvas::setVideoQuality(int flags)
{
    if (flags >= 0)
        m_settings.videoQuality = flags;
}

// Only stores the values. A running stream is untouched until recreate() builds a new sourceKey()
// from them and compares it with the one in use.
void Canvas::setup_parameters(const QString &proto, const QString &ip, const QString &port, const QString &videoport2,
                              const QString &request)
{
    const QString prefix =
        QStringLiteral("[INFO] Plugin ") + m_settings.displayName + QStringLiteral(" :: setup parameters :: ");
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

// The flag is set before hide() because hideEvent() passes it on with display_hidden(). It lasts
// until the view is shown again: showEvent() clears it.
void Canvas::setPausedAndHide(bool pause)
{
    paused = pause;
    hide();
}

// Builds a one-line snapshot for diagnostics. A picture that is not there shows up as 0x0:0, since
// a null QImage reports zero for its width, height and byte size.
QString Canvas::stateSummary() const
{
    const QImage first = m_images.image(0);
    const QImage second = m_images.image(1);
    QString text = QStringLiteral("disp[0]=%1x%2:%3 disp[1]=%4x%5:%6 cur=%7 allocfail=%8 shapes=%9/%10 dewrap=%11 ending=%12 pause=%13 unwrap=%14")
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

// Sizes of zero are held back, so the thread is never given an empty target from here. Called for
// each accepted frame as well as after a resize, which lets a newly created thread learn the size
// without waiting for a resize.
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
    // Without a held buffer there is nothing to measure the frame against, so the bounds check in
    // the longer overload is skipped for these callers.
    displayFrame(_frame, _linesize, frame_width, frame_height, _timestamp, _drawoverlay, isUnwrapped, frame_id, fps,
                 is_keyframe, nullptr);
}

// Takes one picture through a row of gates (paused, control values, size, null data, buffer
// bounds), then stores it and updates the state used for painting. The unnamed bool is ignored;
// dewarping follows m_settings.dewarpedFrame alone. held_buf is used only for the bounds check and
// is not released here: references come back separately through onReleaseDisplayBuf().
void Canvas::displayFrame(uint8_t *_frame, int _linesize, int frame_width, int frame_height, QString _timestamp,
                          QString _drawoverlay, bool, int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf)
{
    if (paused || ending) {
        warn(QStringLiteral("get display frame :: is pause or ending "));
        return;
    }
    if (!m_status.firstFrameShown) {
        info(QStringLiteral("get display frame :: %1 :: frame size %2x%3 timestamp %4")
                 .arg(frame_id)
                 .arg(frame_width)
                 .arg(frame_height)
                 .arg(_timestamp));
    }
    // A height of -99 is a signal, not a size. With a width of -99 as well, and before the first
    // frame, it forces a repaint; in every case nothing is stored. The test has to stand before
    // the one for sizes of zero or less, which would swallow the signal.
    if (frame_height == -99) {
        if (frame_width == -99 && !m_status.firstFrameShown) {
            info(QStringLiteral("get display frame :: force update detected"));
            update();
        }
        return;
    }
    if (frame_width <= 0 || frame_height <= 0)
        return;
    // With an external source, start_video_stream() returns before wireDisplayThread(), so no
    // set_codec_size signal arrives and the size is taken from the frames themselves.
    if (externalFrameSource && (frame_width != m_codecWidth || frame_height != m_codecHeight))
        setup_codecSize(frame_width, frame_height);
    refreshDisplayThreadSize();
    // Stamped before the data checks, so a frame that is rejected further down still counts as a
    // sign of life from the source.
    lastFrameTime = displayClockTicks();
    m_status.bufferingActive = false;
    if (ending)
        return;
    if (!_frame) {
        error(QStringLiteral("frame display data is NULL"));
        // The thread's get_duration() is connected directly, so a rejected frame is answered with
        // a duration of 0 before this method returns.
        emit send_duration(0);
        return;
    }
    // Makes sure that the rows to be read lie inside the held buffer before the pixels are
    // touched. A frame reaching past the end is dropped, and the previous picture stays.
    if (held_buf && held_buf->data) {
        const FrameSpan span = frameSpanIn(_frame, _linesize, frame_width, frame_height, held_buf);
        if (!span.inside) {
            warn(QStringLiteral("get display frame :: frame %1x%2 linesize=%3 needs %4 bytes from a buffer of %5 bytes (offset %6) :: frame ignored")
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
    if (m_settings.dewarpedFrame)
        dewarpFrame();
    // Remembers which way this picture was treated, because the setting may change before the next
    // frame comes.
    m_status.frameIsDewarped = m_settings.dewarpedFrame;
    m_status.statusShown = false;
    // Has to run before m_lastTimestamp is overwritten below, since it compares the old value with
    // the new one.
    if (m_settings.showTimestamp || m_settings.reportTimestampChanges)
        reportTimestampChange(_timestamp);
    m_lastTimestamp = _timestamp;
    if (is_keyframe)
        m_lastKeyframeTimestamp = _timestamp;
    if (m_settings.overlayItemsEnabled)
        m_status.overlayText = _drawoverlay;
    if (!m_status.firstFrameShown) {
        info(QStringLiteral("get display frame :: update displayer with frame %1 timestamp : %2")
                 .arg(frame_id)
                 .arg(_timestamp));
        // Set before the signal, so stream_ready() goes out once per stream. setStream_start(true)
        // clears the flag for the next one.
        m_status.firstFrameShown = true;
        emit stream_ready();
    }
    // A rate of 0 or less means that this frame carries none; the last known rate is kept.
    if (fps > 0)
        m_status.fpsReceived = fps;
    // Keeps the highest id seen, so a late frame with a lower id does not move it back.
    // setStream_start(true) resets it to -1, which lets id 0 count again.
    if (frame_id > lastFrameId)
        lastFrameId = frame_id;
    update();
}

// Reporting every timestamp takes precedence and compares the raw texts. Per-second mode compares
// hour, minute and second only: 12:00:05.100 to 12:00:05.900 is no change, 12:00:06.000 is one. An
// empty or unreadable previous text gives an invalid time whose hour is -1, so the first readable
// timestamp counts as a change. With neither mode on, nothing is emitted.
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
    emit onchange_timestamp(next.toString(QStringLiteral("yyyyMMddHHmmsszzz")),
                            QString::number(m_status.fpsShown, 'g', 6), viewtexts::reportedDataRate(dataRateText));
}

// Returns true only when the picture was stored. Bad arguments clear both pictures, while a failed
// allocation leaves the last picture on show.
bool Canvas::setFrameForDisplay(const uint8_t *data, int linesize, int w, int h)
{
    const QString pointer = QString::number(quintptr(data), 16);
    if (!data || w <= 0 || h <= 0) {
        logMessage(
            QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay invalid args data=%2 w=%3 h=%4 linesize=%5")
                .arg(m_settings.displayName, pointer)
                .arg(w)
                .arg(h)
                .arg(linesize));
        m_images.reset();
        return false;
    }
    // Pixels take 4 bytes, so a width of 1920 needs a linesize of at least 7680. Larger values are
    // fine and mean padded rows; negative ones fail. The product is computed in 64 bits because a
    // width of 536870912 times 4 would already overflow an int.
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
    // Keeps a long memory shortage from flooding the log: counts 1, 100 and 200 are written, 2 to
    // 99 are not.
    if (failures == 1 || failures % 100 == 0) {
        logMessage(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay allocation refusee %2x%3 (echec n%4) - image abandonnee, derniere image conservee")
                       .arg(m_settings.displayName)
                       .arg(w)
                       .arg(h)
                       .arg(failures));
    }
    return false;
}

// Gives up the one reference that came with the call. av_buffer_unref() nulls only the local
// parameter, so the sender must not use its own pointer afterwards. The counter feeds the drain
// figures in stopAndDeleteDisplayThread().
void Canvas::onReleaseDisplayBuf(AVBufferRef *buf)
{
    if (!buf)
        return;
    ++m_status.releasedBuffers;
    av_buffer_unref(&buf);
}

// Takes ownership of the frame, so the sender must not touch it after emitting the signal.
void Canvas::onDeleteConsumedFrame(Frame *f)
{
    ++m_status.deletedFrames;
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

// The percentage is cut to a whole number, so a step from 41.2 to 41.9 causes no repaint and one
// to 42.0 does. displayFrame() clears bufferingActive, so buffering that resumes at the same
// percentage still gets through.
void Canvas::buffering(bool is_buffering, double percentage)
{
    const int percent = int(percentage);
    if (m_status.bufferingActive == is_buffering && m_status.bufferingPercent == percent)
        return;
    m_status.bufferingActive = is_buffering;
    m_status.bufferingPercent = percent;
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

// Kept as text with six significant digits, so 1234567 becomes 1.23457e+06. The timestamp reports
// pass this text on to viewtexts::reportedDataRate().
void Canvas::speed_receive(double bytesPerSecond)
{
    dataRateText = QString::number(bytesPerSecond, 'g', 6);
}

// ---------------------------------------------------------------------------
// Status texts

void Canvas::displayError(QString error, QString error_message, bool is_opacity)
{
    // The first argument may be a timestamp or a plain word. Only a valid timestamp is reported,
    // but either is stored as the last timestamp. After "NO VIDEO" from checkEnding(), the stored
    // text does not parse, so in per-second mode the next readable frame time counts as a change.
    if (!error.isEmpty()) {
        const QDateTime when = QDateTime::fromString(error, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (m_settings.reportTimestampPerSecond && when.isValid()) {
            emit onchange_timestamp(when.toString(QStringLiteral("yyyyMMddHHmmsszzz")),
                                    QString::number(m_status.fpsShown, 'g', 6),
                                    viewtexts::reportedDataRate(dataRateText));
        }
        m_lastTimestamp = error;
    }
    // The status stays up until displayFrame() accepts a picture and clears this flag.
    m_status.statusShown = true;
    m_status.statusText = viewtexts::statusText(error_message);
    m_status.statusOpaque = !is_opacity;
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
    // Identifies a source for recreate(): equal keys let a running thread be kept. The codec is
    // lowercased so that H264 and h264 match. A setting left out of the key, such as the video
    // quality, does not cause a rebuild when it alone changes.
    return QStringLiteral("%1://%2:%3/%4|codec=%5|loop=%6|motion=%7|buf=%8")
        .arg(m_settings.streamProto, m_settings.streamIp, m_settings.streamPort, m_settings.streamRequest,
             m_settings.streamCodec.toLower())
        .arg(int(m_settings.loop))
        .arg(int(m_settings.objectFramesOnly))
        .arg(m_settings.bufferMs);
}

// Arms a stream without starting it; the start comes through force_start_stream() or the initial
// repaint. Passing false only clears the flag and does not stop a running thread.
void Canvas::setStream_start(bool on)
{
    info(QStringLiteral("set stream start :: %1").arg(int(on)));
    streamStart = on;
    if (!on)
        return;
    // Has to be cleared on a reused view, because displayFrame() drops every frame while ending is
    // set.
    ending = false;
    lastFrameId = -1;
    initialRepaint = true;
    m_status.firstFrameShown = false;
    m_status.firstImageLogged = false;
    // An external source may hand over the new stream's first picture before
    // the initial repaint runs: the old stream's pictures go now, so that
    // the initial repaint can keep whatever arrives from here on.
    if (externalFrameSource)
        m_images.reset();
    info(QStringLiteral("set stream start :: send update to display"));
    update();
}

// Does not start a stream. It clears the pending retry, logs the state and stops the ending timer,
// so that a pending timeout does not lead into checkEnding().
void Canvas::go()
{
    m_viewLimitRetryPending = false;
    info(QStringLiteral("Go instance    %1").arg(Http_singleton::instance()->displayCount()));
    info(QStringLiteral("Go initial     %1").arg(int(initialRepaint)));
    if (endingTimer && endingTimer->isActive())
        endingTimer->stop();
}

// Needs both flags: setStream_start(true) must have armed the view, and the initial start must
// still be due. A second call is therefore skipped until setStream_start(true) or checkEnding()
// sets initialRepaint again.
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

// Takes one of three ways. A running thread with an unchanged source is kept and only told the new
// size. A running thread with another source is asked to stop, and the start is left to a handler
// on its destruction. With no running thread, any leftover object is deleted and the stream starts
// at once.
void Canvas::recreate()
{
    const QString key = sourceKey();
    // A thread that has already been asked to stop cannot be kept, even if the key matches, hence
    // the test of recreatePending.
    if (displayThread && displayThread->isRunning() && !recreatePending && !streamSourceKey.isEmpty() &&
        streamSourceKey == key) {
        ++m_status.skippedCount;
        // The saving is an estimate of 100 MB per skipped rebuild, not a measurement: three skips
        // are logged as about 300.
        info(QStringLiteral("recreate SKIPPED (source unchanged) :: skipped=%1 / created=%2 :: ~%3 MB DPB saved :: new_size=%4x%5 zoom=%6")
                 .arg(m_status.skippedCount)
                 .arg(m_status.createdCount)
                 .arg(m_status.skippedCount * 100)
                 .arg(width())
                 .arg(height())
                 .arg(zoomHint()));
        displayThread->set_display_size(width(), height(), true, zoomHint());
        return;
    }
    info(QStringLiteral("recreate NEEDED :: old=[%1] new=[%2] :: total_created=%3 / total_skipped=%4")
             .arg(streamSourceKey.isEmpty() ? QStringLiteral("<first>") : streamSourceKey, key)
             .arg(m_status.createdCount + 1)
             .arg(m_status.skippedCount));
    streamSourceKey = key;
    ++m_status.createdCount;
    if (displayThread && displayThread->isRunning()) {
        // One handler is enough for any number of calls made while the old thread winds down.
        // start_video_stream() reads m_settings when it runs, so the latest values apply rather
        // than those of the first call.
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
        // Queued, so recreate() returns before set_stop() runs and the caller is not held up by
        // the old thread.
        QMetaObject::invokeMethod(displayThread, "set_stop", Qt::QueuedConnection);
        return;
    }
    // A thread that has finished but still exists has to be deleted first, since
    // start_video_stream() overwrites the pointer.
    if (displayThread)
        stopAndDeleteDisplayThread();
    start_video_stream();
}

void Canvas::start_video_stream()
{
    info(QStringLiteral("Start video stream"));
    emit send_status_message(QStringLiteral("connecting"));
    // Read before the name is cleared, because the suffix is the only thing that carries the
    // fullscreen mark into the new name. A request of "a=1&id=cam7" then gives "cam7 -
    // fullscreen". If several parts contain "id=", the last one wins; if none does, the name stays
    // empty.
    const bool wasFullscreen =
        !m_settings.displayName.isEmpty() && m_settings.displayName.contains(QLatin1String("fullscreen"));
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
    // All three clocks start together, so intervals are measured from this start and not from the
    // previous stream.
    lastFrameTime = lastPaintTime = rateWindowStart = displayClockTicks();
    if (m_settings.streamRequest.contains(QLatin1String("onlyobjframes=1")))
        m_settings.objectFramesOnly = true;
    // Created without a parent, so the view must delete it; stopAndDeleteDisplayThread() does
    // that.
    displayThread = new new_display_thread();
    // An external source calls displayFrame() itself. The thread object exists, but it is neither
    // wired, configured nor started.
    if (externalFrameSource)
        return;
    displayThread->set_buffer_ms(m_settings.bufferMs);
    displayThread->set_display_name(m_settings.displayName);
    displayThread->set_scaler_quality(m_settings.videoQuality);
    // Wired before the parser is set up and started, so that its first signals, such as the codec
    // size or an early error, already have a receiver.
    wireDisplayThread();
    connect_ptz_driver();
    // MJPEG is never buffered. With bufferMs at 500, an H264 stream keeps its buffer and runs
    // through start(); an MJPEG stream has the value set to 0 and goes through
    // start_stream_parser() instead.
    const bool buffered =
        m_settings.bufferMs >= 1 && !m_settings.streamCodec.toLower().contains(QLatin1String("mjpeg"));
    if (!buffered) {
        displayThread->set_buffer_ms(0);
        m_settings.bufferMs = 0;
        info(QStringLiteral("set buffer size to %1").arg(m_settings.bufferMs));
    }
    displayThread->init_stream_parser(
        m_settings.streamProto, m_settings.streamIp, m_settings.streamPort, m_settings.streamVideoPort2,
        m_settings.streamRequest, int(m_settings.objectFramesOnly), m_settings.streamCodec.toLower(), m_settings.loop,
        m_settings.proxyHost, m_settings.proxyPort, int(m_settings.proxyEnabled), m_settings.authToken);
    if (buffered)
        displayThread->start();
    else
        displayThread->start_stream_parser();
}

void Canvas::wireDisplayThread()
{
    new_display_thread *thread = displayThread;
    // These connections are matched by text at run time: a signature that differs from its
    // declaration still compiles, and the connection fails with no more than a warning. Change a
    // signal or slot together with its line here.
    connect(thread, SIGNAL(set_codec_size(int, int)), this, SLOT(setup_codecSize(int, int)));
    connect(thread, SIGNAL(send_displayError(QString, QString, bool)), this,
            SLOT(displayError(QString, QString, bool)));
    connect(thread, SIGNAL(send_streamparser_speed(double)), this, SLOT(speed_receive(double)));
    connect(thread, SIGNAL(send_streamparser_scaler_dewrap(int, int)), this, SLOT(setup_scaler_dewrap(int, int)));
    connect(thread, SIGNAL(send_streamparser_stop_buffering()), this, SLOT(stop_buffering()));
    // Names the overload with the buffer argument in full, so frames from the thread go through
    // the bounds check.
    connect(
        thread,
        SIGNAL(set_display_frame(uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *)),
        this, SLOT(displayFrame(uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *)));
    connect(thread, SIGNAL(release_display_buf(AVBufferRef *)), this, SLOT(onReleaseDisplayBuf(AVBufferRef *)));
    connect(thread, SIGNAL(delete_consumed_frame(Frame *)), this, SLOT(onDeleteConsumedFrame(Frame *)));
    connect(thread, SIGNAL(send_status_message(QString)), this, SIGNAL(send_status_message(QString)));
    connect(thread, SIGNAL(send_buffering(bool, double)), this, SLOT(buffering(bool, double)));
    // An error from the thread leads to checkEnding(), which shows the retry text and makes the
    // initial start due again.
    connect(thread, SIGNAL(error()), this, SLOT(checkEnding()));
    // Direct connections run the slot inside the emit, in the emitting thread. The answer for a
    // frame has thus arrived before the emitting method goes on.
    connect(this, SIGNAL(send_duration(qlonglong)), thread, SLOT(get_duration(qlonglong)), Qt::DirectConnection);
    connect(this, SIGNAL(replay_frame_displayed()), thread, SLOT(get_replay_frame_displayed()), Qt::DirectConnection);
    connect(this, SIGNAL(display_pause()), thread, SLOT(set_pause()));
    connect(this, SIGNAL(display_start()), thread, SLOT(start()));
    connect(this, SIGNAL(display_stop()), thread, SLOT(set_stop()));
    connect(this, SIGNAL(display_show()), thread, SLOT(get_display_show()));
    connect(this, SIGNAL(display_hidden(bool)), thread, SLOT(get_display_hidden(bool)));
    connect(thread, SIGNAL(can_delete()), this, SLOT(delete_display_thread()));
    // Clears the pointer whichever way the thread object is destroyed. With the view as context,
    // the connection goes when the view does. A thread given up after the timeout in
    // stopAndDeleteDisplayThread() has been disconnected first, so it sends no "disconnected" from
    // here.
    connect(thread, &QObject::destroyed, this, [this] {
        logMessage(QStringLiteral("[INFO] Display [") + m_settings.displayName +
                   QStringLiteral("] :: destroyed :: send status message disconnected"));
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
    // Blocks the caller for at most two seconds. A thread that finishes in time is deleted below;
    // a slower one is let go.
    if (displayThread->isRunning() && !displayThread->wait(2000)) {
        // Never terminated: the thread ends its loop on its own and goes
        // once it has finished.
        warn(QStringLiteral("stopAndDeleteDisplayThread :: thread still running after 2000ms, deleted when finished"));
        new_display_thread *thread = displayThread;
        // Both directions are cut, so the thread no longer signals a view that may be gone. The
        // deleteLater connection is made on the thread itself, and from then on the object cleans
        // up after itself.
        disconnect(thread, nullptr, this, nullptr);
        disconnect(this, nullptr, thread, nullptr);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        displayThread = nullptr;
        return;
    }
    const int frames0 = m_status.deletedFrames;
    const int bufs0 = m_status.releasedBuffers;
    // Frames and buffers travel as arguments of queued calls, and the view's slots are what free
    // them. Delivering those calls now frees them before the thread goes. Other queued slots of
    // the view run here as well, not only the two that free memory.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const int frames1 = m_status.deletedFrames;
    const int bufs1 = m_status.releasedBuffers;
    delete displayThread;
    displayThread = nullptr;
    // Picks up calls posted since the first drain, for example while the thread was being deleted.
    // If the first drain frees 3 frames and this one 1, the log shows 3 and 1, and the total has
    // grown by 4.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    info(QStringLiteral("stopAndDeleteDisplayThread done :: drain1(frames=%1, bufs=%2) drain2(frames=%3, bufs=%4) totals(frames=%5, bufs=%6)")
             .arg(frames1 - frames0)
             .arg(bufs1 - bufs0)
             .arg(m_status.deletedFrames - frames1)
             .arg(m_status.releasedBuffers - bufs1)
             .arg(m_status.deletedFrames)
             .arg(m_status.releasedBuffers));
}

// Reached through the thread's can_delete signal. The thread may already have been removed by
// another path, so a null pointer is only logged.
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

// Goes on only if ending is set after the flag call. The "disconnecting" status is sent before
// setEnding() emits the stop, so listeners hear it ahead of the "disconnected" that follows the
// thread's destruction.
void Canvas::setDisconnecting(bool on)
{
    setEndingFlag(on);
    if (!ending)
        return;
    emit send_status_message(QStringLiteral("disconnecting"));
    update();
    setEnding();
}

// Entered on a thread error or when the ending timer fires. It asks the thread to stop, and unless
// the view is ending it makes the initial start due again and shows the retry text. The repaint
// requested by displayError() then finds initialRepaint set.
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

// The flag takes effect at once: frames already queued for the view are dropped by displayFrame(),
// whatever the thread still sends.
void Canvas::setPause()
{
    info(QStringLiteral("setPause"));
    paused = true;
    emit display_pause();
}

void Canvas::setStart()
{
    info(QStringLiteral("setStart"));
    // Cleared before the signal, so that no frame following the restart is dropped as paused.
    paused = false;
    emit display_start();
}

void Canvas::showEvent(QShowEvent *event)
{
    info(QStringLiteral("showEvent"));
    if (event->type() == QEvent::Show) {
        // Showing the view lifts any pause, including one set by setPausedAndHide().
        paused = false;
        emit display_show();
    }
    QWidget::showEvent(event);
}

void Canvas::hideEvent(QHideEvent *event)
{
    info(QStringLiteral("hide event"));
    QWidget::hideEvent(event);
    // In this mode hiding is not reported, so the thread is not told and carries on as before. The
    // same holds below for a fullscreen view and for one that is ending.
    if (m_settings.bandeauMode) {
        info(QStringLiteral("hide event :: ignore event, is bandeau"));
        return;
    }
    if (event->type() == QEvent::Hide && !m_settings.fullscreen && !ending) {
        info(QStringLiteral("hide event :: emit display hidden :: with pause %1").arg(int(paused)));
        emit display_hidden(paused);
    }
}

// Refuses the close, so close() leaves the widget open; the owner has to hide or delete it
// instead.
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
    // Waits for the size to settle: resizes at 0, 100 and 200 ms lead to a single resizeDone() at
    // about 350 ms.
    resizeTimer->start(150);
}

void Canvas::resizeDone()
{
    info(QStringLiteral("Resize Done %1x%2").arg(width()).arg(height()));
    m_zoom.deactivate();
    refreshDisplayThreadSize();
    // Passes the known size in again to refresh the overlay reference size. Before a codec size is
    // known, both values would be unusable and the step is skipped.
    if (m_codecWidth > 0 && m_codecHeight > 0)
        codec_resize(m_codecWidth, m_codecHeight);
    update();
}

// Leaves fullscreen from code rather than by user input; it does nothing if the view is not in
// fullscreen.
void Canvas::restore_from_fullscreen()
{
    if (!m_settings.fullscreen)
        return;
    info(QStringLiteral("restore_from_fullscreen :: programmatic exit"));
    setFullscreen(false);
    showNormal();
    update();
}
