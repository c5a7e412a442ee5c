/*
 * Paces decoded frames from a queue to a view and supervises the stream parser that feeds that
 * queue. In buffered use the thread starts the parser, then loops: it trims the queue and lets
 * wallclock look at the front frame, which is shown when its time stamp falls due, dropped when
 * too late, or left for the next round. send_frame scales a due frame and emits it with a buffer
 * reference; get_duration lowers the in-flight count that send_frame raised. The parser pointer
 * changes hands only under m_parserMutex, and a generation number tells late signals from an
 * earlier parser apart. stop_requested ends the display for good, while pause_requested ends the
 * loop but keeps the parser for a later start.
 */
#include "display/new_display_thread.h"

#include "app/base/Logging.h"
#include "display/PacingClock.h"
#include "media/Frame.h"
#include "media/ZTScaler.h"
#include "media/ZTStreamParser.h"
#include "platform/PreciseSleep.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMetaType>

#include <algorithm>
#include <cstdlib>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Shared by the whole process: each display takes the next number, starting at 0, so that log
// lines of displays with the same name can be told apart.
std::atomic<int> g_instances{0};

// How long a parser's last run may take to end before a restart is given
// up, and how often the GUI thread looks.
constexpr int kRestartWaitMs = 3000;
// With the limit above this gives about 300 looks before a restart is abandoned.
constexpr int kRestartPollMs = 10;

// Qt can carry these pointer types as arguments of queued signals only once they are registered by
// name.
void registerHandOverTypes()
{
    // The initialiser of a function-local static runs once, even when several displays are
    // constructed on different threads.
    static const bool once = [] {
        qRegisterMetaType<Frame *>("Frame*");
        qRegisterMetaType<AVBufferRef *>("AVBufferRef*");
        return true;
    }();
    Q_UNUSED(once);
}

// A case-sensitive match anywhere in the path, not just in one segment.
bool isPlaybackPath(const QString &path)
{
    return path.contains(QLatin1String("playback"));
}

} // namespace

// A null clock selects the system clock. The poll timer lives in the thread that creates this
// object, so restarts have to be waited for on that thread.
new_display_thread::new_display_thread(PacingClock *clock)
    : m_clock(clock ? *clock : PacingClock::system()), instance_number(g_instances.fetch_add(1))
{
    registerHandOverTypes();
    m_restartPoll.setInterval(kRestartPollMs);
    connect(&m_restartPoll, &QTimer::timeout, this, &new_display_thread::on_restart_poll);
}

// The order matters: the display thread is ended first, then the parser is stopped and cut off
// from the queue, and the frames go last, when neither should be touching them.
new_display_thread::~new_display_thread()
{
    info(QStringLiteral("Destroy "));
    logMessage(QStringLiteral("[DEBUG] Destroy display adress %1").arg(quintptr(this), 0, 16));
    // wait_replay_displayed_forever looks at no other flag, so a thread blocked in it would
    // outlast the waits below if this stayed set.
    replay_wait = false;
    if (!stop_requested)
        set_stop();
    info(QStringLiteral("Destroy :: is running %1").arg(int(isRunning())));
    // Up to 20 rounds of one second. wait returns as soon as the thread ends, so a loop that sees
    // the stop quickly costs far less.
    for (int i = 0; isRunning() && i < 20; ++i) {
        info(QStringLiteral("Destroy :: wait display %1").arg(i));
        wait(1000);
        stop_requested = true;
        display_ready = true;
        info(QStringLiteral("Destroy :: unwait display %1").arg(i));
    }
    info(QStringLiteral("Destroy :: is running after wait %1").arg(int(isRunning())));
    tearDownParser();
    info(QStringLiteral("Destroy :: uninit_frames"));
    uninit_frames();
    info(QStringLiteral("Destroy done"));
}

// Stops the parser in growing steps: a normal stop, then a forced one, for 50 rounds of 100 ms,
// about 5 s. A parser still running after that is let go of instead of deleted, since destroying a
// running QThread aborts the program.
void new_display_thread::tearDownParser()
{
    ZTStreamParser *gone = take_parser();
    if (!gone)
        return;
    if (gone->isRunning()) {
        warn(QStringLiteral("Destroy :: stream parser is running, could not delete"));
        for (int k = 0; gone->isRunning() && k < 50; ++k) {
            info(QStringLiteral("Destroy :: wait parser to finish :: try %1").arg(k));
            if (!gone->isStopped())
                gone->threadStop(true);
            // The first 11 rounds, about 1.1 s, leave the parser time to end in an orderly way.
            if (k > 10)
                gone->forceStop();
            gone->wait(100);
        }
    }
    if (gone->isRunning()) {
        fault(QStringLiteral("Destroy :: parser toujours actif apres %1ms, abandon de l'attente").arg(5000));
        let_go_of_parser(gone);
        return;
    }
    info(QStringLiteral("Destroy :: delete stream parser"));
    delete_ended_parser(gone);
}

// Reading and clearing the pointer in one locked step means that a single caller gets the parser
// and becomes responsible for it; later callers get null.
ZTStreamParser *new_display_thread::take_parser()
{
    QMutexLocker lock(&m_parserMutex);
    return std::exchange(parser, nullptr);
}

// Once taken, nothing can start it again: its thread stays ended.
void new_display_thread::delete_ended_parser(ZTStreamParser *ended)
{
    // The queue may have been given this parser by attach, so it has to forget it before the
    // object is gone.
    m_queue.detach();
    delete ended;
}

// A parser whose thread still runs cannot be deleted here, and this object
// may go before that thread ends: cut it off from the queue and from our
// slots, and leave it to delete itself once its thread has ended.
void new_display_thread::let_go_of_parser(ZTStreamParser *running)
{
    disconnect(running, nullptr, this, nullptr);
    m_queue.detach();
    running->self_delete();
    // Its own end deletes it only when it saw the flag in time; a thread
    // that has already gone past that point is deleted from here.
    connect(running, &QThread::finished, running, &QObject::deleteLater, Qt::UniqueConnection);
    // Looked at after connecting: a thread that ended earlier has emitted finished to nobody. When
    // both ways fire, the second deleteLater on the same object does no harm.
    if (!running->isRunning())
        running->deleteLater();
}

void new_display_thread::info(const QString &text) const
{
    logMessage(QStringLiteral("[INFO] Display [%1#%2] :: ").arg(display_name).arg(instance_number) + text);
}

void new_display_thread::warn(const QString &text) const
{
    logMessage(QStringLiteral("[WARN] Display [%1#%2] :: ").arg(display_name).arg(instance_number) + text);
}

void new_display_thread::fault(const QString &text) const
{
    logMessage(QStringLiteral("[ERROR] Display [%1#%2] :: ").arg(display_name).arg(instance_number) + text);
}

int64_t new_display_thread::now() const
{
    return m_clock.nowMs();
}

// -1 leaves the value as it is. A new value takes effect at the next setup_scaler or with the next
// parser; a scaler already set up is not touched here.
void new_display_thread::set_scaler_quality(int flags)
{
    if (flags != -1)
        scaler_quality = flags;
}

int new_display_thread::capacity_for(int fps, int bufferMs)
{
    return DisplayFrameQueue::capacityFor(fps, bufferMs);
}

// ---------------------------------------------------------------------------
// Parser supervision

void new_display_thread::run()
{
    info(QStringLiteral("run display & buffer thread"));
    start_stream_parser();
    // Blocks until a stop or a pause. After a pause the thread has ended, and get_display_show has
    // to start it again.
    buffering_calculation();
}

// Replaces the current parser, if there is one, with a new one that is configured but not yet
// started; start_stream_parser does that.
void new_display_thread::init_stream_parser(const QString &scheme, const QString &host, const QString &port,
                                            const QString &port2, const QString &path, int flags, const QString &codec,
                                            bool replay, const QString &proxyHost, const QString &proxyPort,
                                            int proxyEnabled, const QString &authToken)
{
    info(QStringLiteral("init stream parser :: create stream parser"));
    // Out of the display thread's reach first, so that it cannot start it
    // again while it is torn down.
    if (ZTStreamParser *old = take_parser()) {
        warn(QStringLiteral("init stream parser :: existing parser detected, tearing down to avoid DPB leak"));
        // Cut off before it is told to stop: a can_delete from the old parser would lead to
        // delete_stream_parser, which also deletes this display unless it is paused.
        disconnect(old, nullptr, this, nullptr);
        if (old->isRunning())
            old->threadStop(true);
        // At most 20 rounds of 100 ms, about 2 s, with force from the twelfth round on.
        for (int i = 0; old->isRunning() && i < 20; ++i) {
            if (i > 10)
                old->forceStop();
            old->wait(100);
        }
        if (old->isRunning()) {
            fault(QStringLiteral("init stream parser :: previous parser thread stuck, using deleteLater"));
            let_go_of_parser(old);
        } else {
            delete_ended_parser(old);
        }
    }
    // Set up in full before the display thread can see it.
    auto *fresh = new ZTStreamParser(scheme, host, port, port2, path, flags != 0, codec, replay, this);
    fresh->setProxy(proxyHost, proxyPort, proxyEnabled != 0);
    fresh->setLabel(display_name);
    fresh->setScalerQuality(scaler_quality);
    fresh->setAuthToken(authToken);
    // Each slot acts only while this parser is still the current one: a
    // can_delete or set_restart queued by a parser since let go of must
    // touch neither its successor nor this object.
    const quint64 generation = m_parserGeneration + 1;
    connect(fresh, &ZTStreamParser::send_status_message, this, &new_display_thread::send_status_message);
    connect(fresh, &ZTStreamParser::can_delete, this, [this, generation] {
        if (is_current_parser(generation))
            delete_stream_parser();
    });
    connect(fresh, &ZTStreamParser::set_restart, this, [this, generation] {
        if (is_current_parser(generation))
            start_stream_parser();
    });
    connect(fresh, &ZTStreamParser::stop_display_thread, this, &new_display_thread::set_stop);
    {
        // The pointer and its generation change together under the mutex, so a thread holding it
        // never sees a new parser with an old number.
        QMutexLocker lock(&m_parserMutex);
        parser = fresh;
        m_parserGeneration = generation;
    }
    info(QStringLiteral("init stream parser :: codec value ") + codec);
    // Without a buffer the parser is not attached to the queue, and wallclock does nothing but
    // sleep.
    if (buffer_ms <= 0)
        return;
    int threshold = 0;
    if (max_list_size == -1 && configured_fps != -1) {
        // Room for twice the buffered time: 25 fps and 1000 ms give 25 * 1000 / 1000 * 2 = 50
        // frames. The division is on integers, so 10 fps and 50 ms give 0, which the clamp below
        // lifts to 3.
        max_list_size = configured_fps * buffer_ms / 1000 * 2;
        info(QStringLiteral("init stream parser :: max_list_size calculation   %1 // %2 // %3")
                 .arg(max_list_size.load())
                 .arg(configured_fps)
                 .arg(buffer_ms));
        max_list_size = std::clamp(max_list_size.load(), 3, 200);
        info(QStringLiteral("init stream parser :: max_list_size   %1 // %2 // %3")
                 .arg(max_list_size.load())
                 .arg(configured_fps)
                 .arg(buffer_ms));
        threshold = max_list_size;
    }
    // The threshold is still 0 when the frame rate is unknown or the list size was set earlier;
    // send_frame passes on a computed one once it knows the picture.
    m_queue.attach(parser, threshold);
}

// Starts an ended parser at once. One that still runs is told to end, and its new start is left to
// restart_when_ended, so the call returns without waiting for the thread.
void new_display_thread::start_stream_parser()
{
    info(QStringLiteral("start stream parser"));
    if (stop_requested) {
        warn(QStringLiteral("start stream parser :: stop thread detected"));
        return;
    }
    // Also run on the display thread (from run).
    QMutexLocker parserLock(&m_parserMutex);
    if (!parser) {
        warn(QStringLiteral("start stream parser :: no stream parser"));
        return;
    }
    pause_requested = false;
    display_ready = true;
    configured_fps = -1;
    // Zero means that the clock has not begun to count and stays so. Otherwise the new run gets
    // its full 10 s and 30 s before wallclock calls it stale.
    if (last_pts_progress > 0)
        last_pts_progress = now();
    if (last_real_image > 0)
        last_real_image = now();
    // Has to come before the start, so that the new run opens the moved path. The parser mutex is
    // held here, as move_playback_start relies on.
    move_playback_start();
    if (!parser->isRunning()) {
        parser->start();
        return;
    }
    // Its last run goes on until it sees a stop (a paused transfer that
    // receives nothing never sees the pause): end it now, without asking
    // for its deletion, and start it again once its thread has ended. Read
    // under the mutex, a stop asked for meanwhile is never undone here.
    if (stop_requested)
        return;
    parser->threadStop(false);
    parser->forceStop();
    const quint64 generation = m_parserGeneration;
    // restart_when_ended goes on to on_restart_poll, which locks this same mutex; keeping it
    // locked would block the thread on itself.
    parserLock.unlock();
    // A QTimer can be started only from the thread it lives in, so a call from the display thread
    // is passed on through the event queue.
    if (QThread::currentThread() == thread())
        restart_when_ended(generation);
    else
        QMetaObject::invokeMethod(
            this, [this, generation] { restart_when_ended(generation); }, Qt::QueuedConnection);
}

// Rewrites the start time in a playback path so that a restart goes on from the last key frame
// instead of from the beginning. The caller holds m_parserMutex.
void new_display_thread::move_playback_start()
{
    const QString path = parser->getPath();
    if (!path.contains(QLatin1String("playback")))
        return;
    QString stamp;
    bool keyFrame = true;
    {
        QMutexLocker lock(&m_timestampMutex);
        stamp = last_keyframe_timestamp;
        // With no key frame seen yet, the stamp of the last picture of whatever kind is better
        // than starting over.
        if (stamp.isEmpty() && !last_timestamp.isEmpty()) {
            stamp = last_timestamp;
            keyFrame = false;
        }
    }
    if (keyFrame)
        info(QStringLiteral("start stream parser :: in playback with keyframe timestamp :: ") + stamp);
    else
        warn(QStringLiteral("start stream parser :: in playback with timestamp, but not a keyframe"));
    if (stamp.isEmpty())
        return;
    QString piece;
    // If several parts contain the word, the last one is used.
    for (const QString &part : path.split(QLatin1Char('&'))) {
        if (part.contains(QLatin1String("starttime")))
            piece = part;
    }
    // Milliseconds are dropped: a time of 14:07:09.250 ends up as 140709. A stamp that does not
    // parse, such as the ERROR that send_frame puts in for a missing one, gives an empty string,
    // and the path then stays as it is.
    const QString when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                             .toString(QStringLiteral("yyyyMMddHHmmss"));
    if (piece.isEmpty() || when.isEmpty())
        return;
    const QString moved = QString(path).replace(piece, QStringLiteral("starttime=") + when);
    if (!moved.isEmpty())
        parser->setPath(moved);
}

// Runs on the thread of this object, because it starts the timer. It returns at once;
// on_restart_poll does the waiting.
void new_display_thread::restart_when_ended(quint64 generation)
{
    // A repeated request for the same parser must not push the deadline back, or frequent requests
    // could keep the wait from ever giving up.
    if (m_restartPoll.isActive() && m_restartGeneration == generation)
        return; // already waited for
    m_restartGeneration = generation;
    m_restartDeadline.setRemainingTime(kRestartWaitMs);
    m_restartPoll.start();
    // A first look right away: a parser that has already ended is started without waiting for a
    // timer tick.
    on_restart_poll();
}

// One look at the ending parser, which cancels the wait, starts the parser, waits for another tick
// or gives up. The mutex is held from the check to the start, so the parser cannot be replaced or
// taken in between.
void new_display_thread::on_restart_poll()
{
    QMutexLocker lock(&m_parserMutex);
    // Stopped, paused again or replaced meanwhile: nothing to start.
    if (stop_requested || pause_requested || !is_current_parser(m_restartGeneration)) {
        m_restartPoll.stop();
        return;
    }
    if (!parser->isRunning()) {
        m_restartPoll.stop();
        parser->start();
        return;
    }
    if (!m_restartDeadline.hasExpired())
        return;
    // Giving up stops only this wait. A later start_stream_parser finds the timer inactive and
    // gets a fresh deadline.
    m_restartPoll.stop();
    lock.unlock();
    fault(QStringLiteral("start stream parser :: parser toujours actif apres 3000ms, relance abandonnee"));
}

// Queued by set_stop_and_restart_parser from the display thread. Another restart may have got
// there first by the time it runs, so the parser's state is looked at again; starting blindly
// would cut off the new run.
void new_display_thread::recover_stream_parser()
{
    if (stop_requested || !parser)
        return;
    if (parser->isRunning()) {
        info(QStringLiteral("recover stream parser :: parser deja relance, rien a faire"));
        return;
    }
    start_stream_parser();
}

// Resets the pacing, then gets the stream going again: a running parser is given its error flag,
// while an ended one has no loop left to see a flag and is started again from this object's
// thread.
void new_display_thread::set_stop_and_restart_parser()
{
    info(QStringLiteral("set stop and restart parser"));
    // No anchor makes wallclock fill the buffer and anchor anew; first_emit makes the next picture
    // shown end the buffering report; zero in last_real_image switches the 30 s check off until a
    // picture has been sent.
    anchor_pts = -1;
    first_emit = true;
    last_real_image = 0;
    send_errors = 0;
    {
        QMutexLocker lock(&m_parserMutex);
        if (!parser)
            return;
        if (parser->isRunning()) {
            parser->setErrorFlag(true);
            return;
        }
    }
    warn(QStringLiteral("set stop and restart parser :: parser arrete, relance directe"));
    QMetaObject::invokeMethod(this, "recover_stream_parser", Qt::QueuedConnection);
}

void new_display_thread::set_stop()
{
    info(QStringLiteral("set stop"));
    // Set before the parser is touched: start_stream_parser reads it again under the mutex, and
    // the display loop checks it on each round.
    stop_requested = true;
    if (parser && parser->isRunning()) {
        info(QStringLiteral("set stop :: stream parser is running. Set Stop"));
        // Ordered with a restart's own end-the-run stop, which reads
        // stop_requested under this mutex: the stop that asks for the
        // parser's deletion always comes last.
        QMutexLocker lock(&m_parserMutex);
        parser->threadStop(true);
    } else if (parser) {
        info(QStringLiteral("set stop :: stream parser is not running. Send delete"));
        parser->destroyHandles();
    }
    // An unbuffered display deletes itself once control returns to the event loop of its thread,
    // so a caller must not keep using the pointer after this.
    if (buffer_ms == 0) {
        info(QStringLiteral("set stop :: self async delete"));
        deleteLater();
    }
}

// Ends the display loop as well as pausing the parser: buffering_calculation leaves on this flag
// and empties the queue. start_stream_parser clears it again.
void new_display_thread::set_pause()
{
    info(QStringLiteral("set_pause"));
    pause_requested = true;
    if (parser)
        parser->threadPause();
}

// Answers can_delete of the current parser. The display goes along with its parser, except when
// paused: then it stays.
void new_display_thread::delete_stream_parser()
{
    info(QStringLiteral("delete stream parser"));
    // Taken before it is looked at: the display thread can no longer start
    // it again between the look and the deletion.
    if (ZTStreamParser *gone = take_parser()) {
        if (gone->isRunning()) {
            warn(QStringLiteral("delete stream parser :: stream parser is running, could not delete"));
            gone->threadStop(true);
            let_go_of_parser(gone);
        } else {
            // Tells the end of buffering_calculation that there is no parser left to stop.
            parser_deleted = true;
            delete_ended_parser(gone);
        }
    }
    if (pause_requested)
        return;
    info(QStringLiteral("delete stream parser :: self async delete"));
    deleteLater();
}

// Playback and ztstreammptvideo paths go on running while hidden, whatever the caller asks.
// view_hidden alone already keeps send_frame from emitting pictures, although they are still
// scaled.
void new_display_thread::get_display_hidden(bool pause)
{
    view_hidden = true;
    const QString path = parser ? parser->getPath() : QString();
    const bool playbackLike = parser && (isPlaybackPath(path) || path.contains(QLatin1String("ztstreammptvideo")));
    info(QStringLiteral("Display is hidden :: pause %1").arg(playbackLike ? 0 : int(pause)));
    if (pause && !playbackLike)
        set_pause();
}

void new_display_thread::get_display_show()
{
    info(QStringLiteral("Display is visible"));
    view_hidden = false;
    // Hiding does not pause a playback path, so there is nothing to start again.
    if (parser && isPlaybackPath(parser->getPath()))
        return;
    if (buffer_ms < 1)
        start_stream_parser();
    else
        start();
}

// Releases a thread held in one of the two waits below, after the replay picture has stayed up for
// one more second. The sleep blocks the calling thread, and the flag falls only after it.
void new_display_thread::get_replay_frame_displayed()
{
    if (!replay_wait)
        return;
    m_clock.sleepMs(1000);
    info(QStringLiteral("unwait threads"));
    replay_wait = false;
    if (parser)
        parser->ackReplay();
}

// Waits at most count * 100 ms, so 20 means 2 s, and less when get_replay_frame_displayed clears
// the flag.
void new_display_thread::wait_replay_displayed(int count)
{
    replay_wait = true;
    for (int i = 0; replay_wait && i < count; ++i)
        m_clock.sleepMs(100);
    replay_wait = false;
}

// Has no time limit: only clearing replay_wait, as get_replay_frame_displayed and the destructor
// do, ends it.
void new_display_thread::wait_replay_displayed_forever()
{
    replay_wait = true;
    while (replay_wait)
        m_clock.sleepMs(100);
}

void new_display_thread::get_streamparser_frame_decoded_old(uint8_t *_frame, int _linesize, QString _timestamp,
                                                            QString _drawoverlay, bool isUnwrapped, int frame_id,
                                                            int width, int height, double fps, QString _frametag,
                                                            bool is_keyframe)
{
    get_streamparser_frame_decoded_old(_frame, _linesize, _timestamp, _drawoverlay, isUnwrapped, frame_id, width,
                                       height, fps, _frametag, is_keyframe, nullptr);
}

// The direct way to the view, with no queue and no pacing. While the view has not acknowledged the
// last picture, new ones are dropped.
void new_display_thread::get_streamparser_frame_decoded_old(uint8_t *_frame, int _linesize, QString _timestamp,
                                                            QString _drawoverlay, bool isUnwrapped, int frame_id,
                                                            int width, int height, double fps, QString _frametag,
                                                            bool is_keyframe, AVBufferRef *held_buf)
{
    if (!display_ready) {
        ++skipped_not_ready;
        // Calls 1 to 30 are dropped in a row; the 31st goes through even so, so a lost
        // acknowledgement cannot freeze the picture for good. A dropped picture reaches no
        // receiver, so its buffer reference is given back here.
        if (skipped_not_ready <= 30) {
            if (held_buf)
                av_buffer_unref(&held_buf);
            return;
        }
        display_ready = true;
    }
    skipped_not_ready = 0;
    {
        QMutexLocker lock(&m_timestampMutex);
        last_timestamp = _timestamp;
        if (is_keyframe)
            last_keyframe_timestamp = _timestamp;
    }
    emit set_display_frame(_frame, _linesize, width, height, _timestamp, _drawoverlay, isUnwrapped, frame_id, fps,
                           is_keyframe, held_buf);
    // Emitted after the picture: queued signals to one receiver arrive in order, so the picture is
    // handled before its buffer is released.
    emit release_display_buf(held_buf);
    // Other sizes make the display busy until get_duration or a restart sets it ready again; -99 x
    // -99 leaves it ready.
    display_ready = width == -99 && height == -99;
    if (!_frametag.isEmpty()) {
        // The whole tag has to match here, in upper or lower case, while send_frame looks for the
        // word inside the tag.
        const QString shown =
            _frametag.toLower() == QLatin1String("noobjects") ? QStringLiteral("NO ACTIVITY") : _frametag;
        emit send_displayError(_timestamp, shown, true);
    }
}

void new_display_thread::get_streamparser_displayError(QString error_overlay, QString error_message, bool is_opacity)
{
    emit send_displayError(error_overlay, error_message, is_opacity);
}

QString new_display_thread::status_text() const
{
    ZTScaler &scaler = m_scaling.scaler();
    // Sizes are read only from a scaler that is set up; until then the text shows -1 for all four.
    const bool configured = scaler.is_configured();
    QString text = QStringLiteral("buf=%1/%2 plugin=%3x%4 scaler=%5x%6->%7x%8 netfps=%9 errs=%10 hidden=%11")
                       .arg(m_queue.size())
                       .arg(max_list_size.load())
                       .arg(m_scaling.displayWidth())
                       .arg(m_scaling.displayHeight())
                       .arg(configured ? scaler.get_src_width() : -1)
                       .arg(configured ? scaler.get_src_height() : -1)
                       .arg(configured ? scaler.get_dst_width() : -1)
                       .arg(configured ? scaler.get_dst_height() : -1)
                       .arg(QString::number(frame_rate, 'f', 1))
                       .arg(send_errors.load())
                       .arg(int(view_hidden.load()));
    text += parser ? QStringLiteral(" parser{") + parser->statusText() + QStringLiteral("}")
                   : QStringLiteral(" parser=null");
    return text;
}

// ---------------------------------------------------------------------------
// Pacing

void new_display_thread::buffering_calculation()
{
    while (!stop_requested && !pause_requested) {
        trim_queue();
        wallclock();
        // send_frame sets the count back to 0 with each picture it scales, so this means 51
        // failures with no success between them.
        if (send_errors > 50) {
            info(QStringLiteral("buffer calculation :: send frame ERROR [%1]").arg(send_errors.load()));
            set_stop_and_restart_parser();
            display_ready = true;
        }
    }
    info(QStringLiteral("buffering calculation :: out"));
    // A stop also ends the parser and asks for its deletion; a pause only empties the queue and
    // leaves the parser to be started again.
    if (!pause_requested) {
        uninit_frames();
        QMutexLocker lock(&m_parserMutex);
        if (parser) {
            if (parser_deleted) {
                warn(QStringLiteral("buffering calculation :: parser is currently deleted"));
            } else {
                info(QStringLiteral("buffering calculation :: send stop signal to parser"));
                parser->threadStop(true);
            }
        }
    }
    if (pause_requested)
        uninit_frames();
    info(QStringLiteral("buffering calculation :: quit"));
}

// Drops the oldest frames until the queue fits max_list_size and returns how many went. The mutex
// is taken anew for each frame, and the frame is freed after it is released, so the side that
// fills the queue is not held up for long.
int new_display_thread::trim_queue()
{
    int deleted = 0;
    for (;;) {
        std::unique_ptr<Frame> oldest;
        {
            QMutexLocker lock(&m_queue.mutex());
            // Until the limit is known it is -1, which as unsigned becomes 4294967295: nothing is
            // trimmed.
            if (m_queue.frames().size() <= size_t(unsigned(max_list_size.load())))
                break;
            oldest.reset(m_queue.frames().front());
            m_queue.frames().pop_front();
        }
        ++deleted;
    }
    return deleted;
}

// Removes the frame wallclock has peeked at, if it is still in front; the queue was unlocked in
// between. Only on true does the caller own the frame. On false the pointer may be dead, which is
// why it is compared and not followed.
bool new_display_thread::pop(Frame *peeked)
{
    QMutexLocker lock(&m_queue.mutex());
    if (m_queue.frames().empty() || m_queue.frames().front() != peeked)
        return false;
    m_queue.frames().pop_front();
    return true;
}

// The end of a frame's way: it is either deleted here or handed to the receiver of the signal,
// which then has to delete it. The caller must not use it afterwards.
void new_display_thread::consumed(Frame *f)
{
    // The parser waits until its REPLAY marker has been taken; the marker
    // carries no picture, so taking it is all the showing it gets.
    if (DisplayFrameQueue::isReplayMarker(*f))
        m_queue.ackReplay();
    // Without a view to hand it to, the frame goes here.
    if (!isSignalConnected(QMetaMethod::fromSignal(&new_display_thread::delete_consumed_frame))) {
        delete f;
        return;
    }
    emit delete_consumed_frame(f);
}

// Swapping the list out keeps the lock short. The frames go through consumed rather than plain
// delete, so that a parser waiting on its REPLAY marker is released.
void new_display_thread::uninit_frames()
{
    FrameQueue frames;
    {
        QMutexLocker lock(&m_queue.mutex());
        frames.swap(m_queue.frames());
    }
    // Outside the mutex: consumed() takes it again to acknowledge a marker.
    for (Frame *f : frames)
        consumed(f);
}

// Ties a stream time to a clock time, one buffer length ahead. With buffer_ms 500 and a frame of
// pts 40000 at clock 1000, that frame is due at 1500 and one of pts 40040 at 1540.
void new_display_thread::reanchor(int64_t pts)
{
    const int64_t t = now();
    anchor_pts = pts;
    last_pts = pts;
    anchor_wall = t + buffer_ms;
    last_pts_progress = t;
    platform::raiseTimerResolutionOnce();
}

// One step of the pacing, for at most one frame. The frame stays in the queue until pop succeeds,
// so an early return simply means that the same frame is looked at again next round.
void new_display_thread::wallclock()
{
    if (buffer_ms <= 0) {
        m_clock.sleepMs(50);
        return;
    }
    const int64_t t = now();
    const int capacity = max_list_size;
    if (anchor_pts < 0 && t - last_buffering_report >= 200) {
        last_buffering_report = t;
        const int queued = m_queue.size();
        // The goal is a fifth of the capacity: with 50 it is 10 frames, so 4 queued give 40
        // percent. The cap at 99 leaves 100 to send_frame, which reports it with the first picture
        // shown.
        const int percent = capacity <= 1 ? 0 : std::min(99, queued * 100 / std::max(1, capacity / 5));
        emit send_buffering(true, percent);
    }
    if (last_pts_progress > 0 && t - last_pts_progress > 10000) {
        warn(QStringLiteral("wallclock :: stale stream (no PTS progress %1ms), restart parser")
                 .arg(t - last_pts_progress));
        // Begins a new 10 s, so that the restart gets time to work before the next one is asked
        // for.
        last_pts_progress = t;
        set_stop_and_restart_parser();
        return;
    }
    // Catches a stream whose time stamps advance while no picture gets sent, for example because
    // each one is dropped as late. The restart sets last_real_image to 0, so this fires once until
    // a picture is sent again.
    if (last_real_image > 0 && t - last_real_image > 30000) {
        warn(QStringLiteral("wallclock :: no real image displayed for %1ms, restart parser").arg(t - last_real_image));
        set_stop_and_restart_parser();
        return;
    }
    Frame *f = nullptr;
    int queued = 0;
    {
        QMutexLocker lock(&m_queue.mutex());
        if (!m_queue.frames().empty())
            f = m_queue.frames().front();
        queued = int(m_queue.frames().size());
    }
    if (!f) {
        m_clock.sleepMs(20);
        return;
    }
    const QString tag = f->get_frametag();
    if (tag == QLatin1String("PAUSE")) {
        if (!pop(f))
            return;
        consumed(f);
        display_ready = false;
        // A paused stream makes no time progress; counting the marker as progress keeps the 10 s
        // check from restarting it right after.
        last_pts_progress = now();
        m_clock.sleepMs(20);
        return;
    }
    // Sent as soon as it is in front, without pacing, since it reports a state rather than a
    // moment in the stream.
    if (tag.contains(QLatin1String("noobjects"))) {
        if (!pop(f))
            return;
        send_frame(f, f->get_avframe(), f->get_is_keyframe());
        consumed(f);
        last_pts_progress = now();
        return;
    }
    const int64_t pts = f->get_timestamp_ms();
    // A frame without a usable time stamp cannot be paced and goes out at once.
    if (pts < 0) {
        if (!pop(f))
            return;
        if (DisplayFrameQueue::isReplayMarker(*f)) {
            // The replay starts over at its own first time stamp: paced
            // against the old anchor its pictures would all be late.
            anchor_pts = -1;
            first_emit = true;
        }
        if (f->get_avframe())
            send_frame(f, f->get_avframe(), f->get_is_keyframe());
        consumed(f);
        last_pts_progress = now();
        return;
    }
    if (anchor_pts < 0) {
        // Holds the first frame back until a fifth of the capacity is queued. A capacity of 1 or
        // less anchors on the first frame.
        if (capacity > 1 && queued < std::max(1, capacity / 5)) {
            m_clock.sleepMs(20);
            return;
        }
        reanchor(pts);
    }
    // Against the old anchor a picture after such a gap would be due only when the whole gap has
    // passed.
    if (last_pts > 0 && pts > last_pts && pts - last_pts > 5000) {
        info(QStringLiteral("wallclock :: re-anchor on PTS gap %1ms").arg(pts - last_pts));
        reanchor(pts);
    }
    // Negative means early. With anchor_wall 1500, anchor_pts 40000, pts 40040 and t 1530 it is
    // 1530 - 1540 = -10, so the thread sleeps 10 ms below.
    int64_t lateness = t - (anchor_wall + pts - anchor_pts);
    if (lateness < -1000) {
        info(QStringLiteral("wallclock :: re-anchor on future frame, lateness=%1ms").arg(lateness));
        reanchor(pts);
        lateness = t - anchor_wall;
    }
    if (pts > last_pts)
        last_pts_progress = now();
    last_pts = pts;
    // With buffer_ms 500 a frame more than 1000 ms late is skipped, which lets the display catch
    // up with the stream.
    if (lateness > 2 * int64_t(buffer_ms)) {
        if (pop(f))
            delete f; // late drop
        return;
    }
    // Slept without the queue mutex, so new frames can be queued meanwhile; pop below checks that
    // this frame is still in front.
    if (lateness < 0)
        m_clock.preciseSleepMs(-lateness);
    // At most three pictures may be on their way to the view unacknowledged. Beyond that the frame
    // is retried 20 times at 5 ms, about 100 ms, and then dropped.
    if (m_inFlight >= 3) {
        const int64_t sinceEmit = now() - last_emit;
        if (last_emit > 0 && sinceEmit > 5000) {
            warn(QStringLiteral("wallclock :: inflight stuck (no emit progress %1ms), force reset").arg(sinceEmit));
            // After 5 s without an emission the acknowledgements are taken as lost. The count
            // starts over and this frame is sent.
            m_inFlight = 0;
        } else if (in_flight_waits < 20) {
            m_clock.sleepMs(5);
            ++in_flight_waits;
            return;
        } else {
            in_flight_waits = 0;
            if (pop(f))
                delete f; // in-flight drop
            return;
        }
    }
    in_flight_waits = 0;
    if (!pop(f))
        return;
    if (f->get_avframe()) {
        send_frame(f, f->get_avframe(), f->get_is_keyframe());
        last_real_image = now();
    }
    consumed(f);
}

// Scales the picture and hands it to the view, or counts an error. The frame itself stays with the
// caller, who passes it to consumed afterwards.
void new_display_thread::send_frame(Frame *f, AVFrame *av, bool keyFrame)
{
    if (!av) {
        fault(QStringLiteral("frame is NULL"));
        ++send_errors;
        return;
    }
    const int frameId = f->get_frame_id();
    const QString timestamp = f->get_timestamp() ? QString::fromUtf8(f->get_timestamp()) : QStringLiteral("ERROR");
    const QString overlay = f->get_drawoverlay();
    const QString tag = f->get_frametag();
    if (av->width <= 0 || av->height <= 0 || av->width > 999999999 || av->height > 999999999) {
        emit send_displayError(timestamp, QStringLiteral("Decoded frame size %1x%2").arg(av->width).arg(av->height),
                               true);
        ++send_errors;
        return;
    }
    uint8_t *pixels = nullptr;
    int linesize = 0;
    int scaledW = 0;
    int scaledH = 0;
    AVBufferRef *held = nullptr;
    if (!av->data[0]) {
        if (log_next_frame)
            warn(QStringLiteral("send frame :: frame data is NULL"));
        ++send_errors;
    } else {
        // The scaler is set up again only when it no longer fits this picture's size and format.
        if (!m_scaling.fits(av->width, av->height, f->get_pix_fmt()))
            setup_scaler(av->width, av->height, AVPixelFormat(f->get_pix_fmt()));
        AVFrame *scaled = m_scaling.scaler().scale_frame(av);
        if (scaled && scaled->data[0] && scaled->buf[0]) {
            pixels = scaled->data[0];
            linesize = scaled->linesize[0];
            scaledW = scaled->width;
            scaledH = scaled->height;
            // A reference of our own keeps the scaled pixels allocated after this call. It either
            // goes out with release_display_buf or is given back at the end.
            held = av_buffer_ref(scaled->buf[0]);
            store_last_frame(av);
        } else {
            if (log_next_frame)
                warn(QStringLiteral("send frame :: scale_frame returned null"));
            ++send_errors;
        }
        const int cw = f->get_codec_width();
        const int ch = f->get_codec_height();
        // A new codec size, or the first picture after log_next_frame was set, also brings the
        // frame rate, queue limit and parser threshold up to date. A change of frame rate alone
        // does not.
        if (log_next_frame || cw != m_scaling.lastSourceWidth() || ch != m_scaling.lastSourceHeight()) {
            if (cw > 0 && ch > 0) {
                emit set_codec_size(cw, ch);
                emit send_streamparser_scaler_dewrap(cw, ch);
            }
            m_scaling.setLastSource(cw, ch, f->get_pix_fmt());
            frame_rate = f->get_fps();
            max_list_size = capacity_for(int(frame_rate), buffer_ms);
            // Keeps the parser from being taken and deleted by another thread during the call.
            QMutexLocker lock(&m_parserMutex);
            if (parser)
                parser->setQueueThreshold(max_list_size);
        }
        if (log_next_frame) {
            info(QStringLiteral("send frame :: send to display frame %1 :: codec %2x%3 :: scaled=%4x%5")
                     .arg(frameId)
                     .arg(cw)
                     .arg(ch)
                     .arg(scaledW)
                     .arg(scaledH));
        }
        log_next_frame = false;
        display_ready = false;
    }
    if (pixels) {
        send_errors = 0;
        if (!view_hidden) {
            bool changed = false;
            {
                QMutexLocker lock(&m_timestampMutex);
                // A picture with the stamp of the last one is not shown again. The stamps stored
                // here are also what move_playback_start resumes from.
                if (timestamp != last_timestamp) {
                    changed = true;
                    last_timestamp = timestamp;
                    if (keyFrame)
                        last_keyframe_timestamp = timestamp;
                }
            }
            if (changed) {
                same_ts_repeats = 0;
                // Counted before the emission, so that a get_duration running during it finds this
                // picture in the count.
                ++m_inFlight;
                last_emit = now();
                m_lastFrameId = frameId;
                emit set_display_frame(pixels, linesize, scaledW, scaledH, timestamp, overlay, false, frameId,
                                       frame_rate, keyFrame, held);
                emit release_display_buf(held);
                held = nullptr; // the view's now
                // exchange makes one picture after each reset, and no other, report the end of
                // buffering.
                if (first_emit.exchange(false))
                    emit send_buffering(false, 100.0);
            } else {
                display_ready = true;
                // From the eleventh repeat in a row the thread slows down, so that a stream stuck
                // on one stamp does not spin.
                if (++same_ts_repeats > 10)
                    m_clock.sleepMs(100);
            }
        }
    }
    if (!tag.isEmpty()) {
        const QString shown = tag.contains(QLatin1String("noobjects")) ? QStringLiteral("NO ACTIVITY") : tag;
        emit send_displayError(timestamp, shown, true);
    }
    // Reached with a reference still held when the view is hidden or the stamp was repeated:
    // nobody took it, so it is released here.
    if (held)
        av_buffer_unref(&held);
}

void new_display_thread::setup_scaler(int w, int h, AVPixelFormat origin_pix_fmt)
{
    const DisplayScaling::Plan plan = m_scaling.plan(w, h, scaler_quality);
    // Null for a format FFmpeg does not know, hence the fallback text below.
    const char *name = av_get_pix_fmt_name(origin_pix_fmt);
    info(QStringLiteral("setup scaler :: src %1x%2 -> dst %3x%4 ar=%5 q=%6 fmt=%7")
             .arg(w)
             .arg(h)
             .arg(plan.width)
             .arg(plan.height)
             .arg(int(plan.keepAspect))
             .arg(plan.flags)
             .arg(name ? QString::fromLatin1(name) : QStringLiteral("unknown")));
    m_scaling.setUp(plan, w, h, origin_pix_fmt, display_name);
}

void new_display_thread::set_display_size(int width, int height, bool keepAspect, int zoomFactor)
{
    if (!m_scaling.setDisplaySize(width, height, keepAspect, zoomFactor))
        return;
    // An unbuffered display adapts its scaler here, from the last source seen; before the first
    // picture there is none. With a buffer this is left to send_frame on the display thread, so
    // the scaler is not changed while that thread uses it.
    if (buffer_ms == 0 && m_scaling.lastSourceWidth() > 0 && m_scaling.lastSourceHeight() > 0)
        setup_scaler(m_scaling.lastSourceWidth(), m_scaling.lastSourceHeight(),
                     AVPixelFormat(m_scaling.lastSourceFormat()));
}

// The acknowledgement for one picture: it makes the display ready and frees one of the three
// in-flight places. The duration passed in is ignored.
void new_display_thread::get_duration(qlonglong)
{
    display_ready = true;
    // fetch_sub returns the value before the subtraction: 1 becomes 0 and is fine, while 0 would
    // become -1 and is put back to 0. That happens when an acknowledgement comes in after
    // wallclock has reset the count.
    if (m_inFlight.fetch_sub(1) < 1)
        m_inFlight = 0;
}
