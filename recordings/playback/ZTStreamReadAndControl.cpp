/*
 * Turns timer ticks, single steps and seeks into pictures and positions sent out as signals. A
 * tick asks m_cursor for a Move; perform() either reads the frame or decoded run it names and
 * hands it to show_picture(), or crosses into a neighbouring file. m_frames, m_cursor and the runs
 * kept by m_reader all speak of indexes in the current file, so loading and crossing have to
 * replace them together. init_displayer_for_stream() comes first, since it sets the file list, the
 * stream and the decoder that later calls rely on. The video clock is set in show_picture() and
 * steers the sound.
 */
#include "recordings/playback/ZTStreamReadAndControl.h"

#include "app/base/Logging.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/playback/PlaybackTiming.h"
#include "recordings/playback/ZTAudioFilePlayer.h"

#include <QDateTime>
#include <QMetaMethod>

#include <algorithm>
#include <cstdlib>

namespace {

// Index entries carry milliseconds, seek requests stop at whole seconds: 20240131120000250 is read
// with the first format, 20240131120000 with the second. A text that does not fit its format gives
// an invalid QDateTime.
const QString stampFormat = QStringLiteral("yyyyMMddHHmmsszzz");
const QString secondFormat = QStringLiteral("yyyyMMddHHmmss");
const QString engineTag = QStringLiteral("[INFO] ZTStream read & control :: ");

// Clears the busy flag on every way out of a tick.
class BusyGuard
{
public:
    explicit BusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }

private:
    // Refers to the engine's own flag, so the guard must not outlive the engine.
    bool &m_busy;
};

} // namespace

ZTStreamReadAndControl::ZTStreamReadAndControl()
    : QThread(nullptr), m_files([this](const QFileInfo &file, const QString &stream, QString &detected) {
          // Prefetch tasks reach this on pool threads, so whatever it calls has to stay free of
          // the engine's members.
          return read_seek_file(file, stream, detected);
      }),
      m_timer(this,
              [this](bool forward) { forward ? read_and_display_next_frame() : read_and_display_previous_frame(); }),
      m_audio(this, [this](ZTAudioFilePlayer *player) {
          // Direct, so the slot runs at once on the emitting thread. A queued call would wait
          // behind the decoding on the player's thread, and the sink would meanwhile follow an
          // older clock.
          connect(this, &ZTStreamReadAndControl::video_clock_ms, player, &ZTAudioFilePlayer::set_video_clock_ms,
                  Qt::DirectConnection);
      })
{
    // Qt has to know the pointer type by name before a queued connection can carry the buffer
    // reference. The static runs the registration once, however many engines are made.
    static const int bufferType = qRegisterMetaType<AVBufferRef *>("AVBufferRef*");
    Q_UNUSED(bufferType);
}

ZTStreamReadAndControl::~ZTStreamReadAndControl()
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: destruct"));
    // The prefetch tasks call back into this object through read_seek_file(), so they must be
    // finished before any of it is torn down.
    m_files.waitForPrefetches();
    m_timer.stop();
    stop_audio_player();
}

// ---------------------------------------------------------------- loading

bool ZTStreamReadAndControl::init_displayer_for_stream(const QFileInfo &index_file, const QString &stream_id,
                                                       const QList<QFileInfo> &recording_files)
{
    logMessage(engineTag + QStringLiteral(" init displayer for stream ") + stream_id + QStringLiteral(" with ") +
               index_file.fileName());
    // No task of the former list may still be running when the list is replaced.
    m_files.waitForPrefetches();
    m_files.setFromRecordings(recording_files);
    m_files.setCurrent(index_file);
    m_reader.closeDataFile();

    // An audio-only recording has no frames to index or decode: only the player is started, and
    // the result is true whatever the player reports. For video the return value is that of
    // open_stream().
    if (!index_file.fileName().contains(QLatin1String(RecordingLayout::kAudioSuffix))) {
        init_audio_and_start(index_file);
        // Comes after setCurrent(), because the next file is worked out from the current one.
        m_audio.prepareNext(m_files.next());
        return open_stream(stream_id);
    }
    init_audio_and_start(QFileInfo(RecordingLayout::audioIndexPathFor(index_file.filePath())));
    return true;
}

// Loads the index, opens the decoder named by the first entry, then feeds it key frames until one
// gives a picture. Each stage needs the one before it: first() requires a list that is not empty,
// and read_frame() requires an open decoder.
bool ZTStreamReadAndControl::open_stream(const QString &stream_id)
{
    logMessage(engineTag + QStringLiteral(" init displayer for stream ") + stream_id);
    m_streamId = stream_id;
    m_cursor.setNext(0);
    load_file_frames(m_files.list(), stream_id);
    if (m_frames.isEmpty()) {
        logMessage(QStringLiteral(
            "[ERROR] ZTStream read & control ::  init displayer for stream :: failed to read SEEK file"));
        return false;
    }
    if (!init_decoder(m_frames.first().get_decoder_name())) {
        logMessage(
            QStringLiteral("[ERROR] ZTStream read & control ::  init displayer for stream :: failed to init decoder"));
        return false;
    }
    // The first key frame primes the decoder; the first tick or the seek
    // shows the first picture.
    for (int i = 0; i < m_frames.size(); ++i) {
        if (!playback::keyContainsOne(m_frames.at(i).get_keyframe()))
            continue;
        // Uses m_streamId rather than the argument, as loading may have switched to a detected
        // stream. If the key frame at 0 gives nothing and the one at 25 does, 25 primes the
        // decoder, yet play still begins at 0.
        if (read_frame(true, i, m_streamId)) {
            m_cursor.setNext(0);
            return true;
        }
    }
    logMessage(
        QStringLiteral("[ERROR] ZTStream read & control ::  init displayer for stream :: failed to read first frame"));
    return false;
}

// Makes the given list the seek list and loads the current file's entries, so the current file
// must be set beforehand. stream_id is a copy that loadCurrent() may change; a changed id becomes
// the engine's stream, and callers should go on with m_streamId. An empty result also raises
// error(-10).
QList<ZTFrame> ZTStreamReadAndControl::load_file_frames(const QList<QFileInfo> &files, QString stream_id)
{
    // Runs are asked for by index in m_frames, so none may survive into another list.
    m_reader.releaseRuns();
    m_frames.clear();
    m_files.setList(files);
    const QString requested = stream_id;
    m_frames = m_files.loadCurrent(stream_id);
    if (stream_id != requested)
        m_streamId = stream_id;
    if (!m_frames.isEmpty()) {
        setup_fps(compute_fps());
    } else {
        logMessage(QStringLiteral("[ERROR] ZTStream read & control :: Read Seek File :: no frame found"));
        emit error(-10);
    }
    return m_frames;
}

QList<ZTFrame> ZTStreamReadAndControl::read_seek_file(const QFileInfo &file, QString requested_id, QString &detected_id)
{
    const ZTFrameIndex::Content content = ZTFrameIndex::read(file.filePath(), ZTFrameIndex::Options::playbackEngine());
    // An index that cannot be opened gives an empty list and leaves detected_id as the caller set
    // it.
    if (!content.opened)
        return {};
    const QList<ZTFrame> selected = ZTFrameIndex::select(content.entries, requested_id, false);
    const QString detected = ZTFrameIndex::detectStreamId(content.streamIds, requested_id);
    if (!detected.isEmpty())
        detected_id = detected;
    // Within a prefetch this is emitted on a pool thread; an auto connection then queues it to a
    // receiver living on the GUI thread.
    emit send_available_videostream(content.streamIds);
    return selected;
}

// ---------------------------------------------------------------- one frame

bool ZTStreamReadAndControl::read_frame(bool decode_only, int index, const QString &stream_id)
{
    // Three outcomes: nothing fed is a failure; fed without a picture counts as success for
    // display but as failure for decode_only; a picture is success either way. So play moves on
    // past a frame the decoder is still holding back, while open_stream() keeps trying key frames
    // until a picture really comes out.
    bool fed = false;
    AVFrame *picture = m_reader.read(m_frames, index, stream_id, &fed);
    if (!fed)
        return false;
    if (!picture)
        return !decode_only;
    if (!decode_only)
        show_picture(picture, index, m_reader.decodedKey());
    return true;
}

// Shows only the target's picture; the frames from from_key up to it are needed because they build
// on one another. False means there was no picture and nothing was emitted.
bool ZTStreamReadAndControl::show_run(int from_key, int target)
{
    bool key = false;
    const AVFrame *picture = m_reader.showRun(m_frames, m_streamId, from_key, target, &key);
    if (!picture)
        return false;
    show_picture(picture, target, key);
    return true;
}

void ZTStreamReadAndControl::show_picture(const AVFrame *picture, int index, bool key_frame)
{
    const QDateTime time = QDateTime::fromString(m_frames.at(index).get_timestamp(), stampFormat);
    // The receiver of release_display_buf drops the reference; with nobody
    // listening there is nobody to drop it, so none is taken.
    static const QMetaMethod releaseSignal = QMetaMethod::fromSignal(&ZTStreamReadAndControl::release_display_buf);
    // The reference keeps the pixels behind data[0] alive for a receiver that handles the signal
    // later. It is null when the picture has no buffer, when nobody listens or when the reference
    // cannot be made, so receivers must accept null.
    AVBufferRef *held =
        (picture->buf[0] && isSignalConnected(releaseSignal)) ? av_buffer_ref(picture->buf[0]) : nullptr;
    emit set_display_frame(picture->data[0], picture->linesize[0], picture->width, picture->height,
                           time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QString(), false, index,
                           m_timer.effectiveRate(), key_frame, held);
    emit release_display_buf(held);

    // An unreadable timestamp still lets the picture through, with an empty time text, but leaves
    // the clock alone.
    if (time.isValid()) {
        const qint64 ms = time.toMSecsSinceEpoch();
        // The clock moves only in jumps of 100 ms or more, in either direction. With frames 40 ms
        // apart and the clock at 0, those at 40 and 80 are passed over and the one at 120 is
        // published.
        if (m_videoClock < 0 || std::llabs(ms - m_videoClock) > 99) {
            m_videoClock = ms;
            emit video_clock_ms(ms);
        }
    }
}

QTime ZTStreamReadAndControl::time_of(const QString &stamp)
{
    return QDateTime::fromString(stamp, stampFormat).time();
}

void ZTStreamReadAndControl::emit_position(int index)
{
    // The index must lie inside m_frames; it is not checked here.
    const QString stamp = m_frames.at(index).get_timestamp();
    emit slidervalue(index, stamp);
    emit setTime(time_of(stamp));
}

// ---------------------------------------------------------------- timers

void ZTStreamReadAndControl::start_backward_timer()
{
    m_timer.startBackward();
    // Going backwards will cross into the file before this one, so its prefetch is started anew
    // for the current stream.
    m_files.restart(Direction::Previous, m_streamId);
}

void ZTStreamReadAndControl::change_rate(double rate)
{
    logMessage(engineTag + QStringLiteral(" change rate :: ") + QString::number(rate, 'g', 6));
    if (m_timer.setRate(rate)) {
        m_files.reset(Direction::Next);
        m_files.reset(Direction::Previous);
    }
    m_cursor.setWaitForKey(true);
    // Done ahead of the empty-list return, so the sound follows the rate even when there are no
    // frames to play.
    m_audio.followRate(rate, m_videoClock);
    m_timer.stop();
    if (m_frames.isEmpty()) {
        logMessage(engineTag + QStringLiteral(" change rate  :: no frame"));
        return;
    }
    // The sign of the effective rate picks the direction: above 0 play goes forwards, otherwise
    // the rate is handed to the backward side first and the backward timer starts.
    if (m_timer.effectiveRate() > 0) {
        start_forward_timer();
        return;
    }
    m_timer.setBackwardEffectiveRate(rate);
    start_backward_timer();
}

void ZTStreamReadAndControl::toggle_pause()
{
    if (!m_timer.exists())
        return;
    if (m_timer.isActive()) {
        logMessage(engineTag + QStringLiteral("set pause"));
        m_timer.setPaused(true);
        m_timer.stop();
        m_audio.pause();
        return;
    }
    logMessage(engineTag + QStringLiteral("unset pause"));
    m_timer.setPaused(false);
    m_timer.resume();
    // Sound plays only at rate 1, however play comes back.
    if (m_timer.rate() == 1)
        m_audio.resume();
}

void ZTStreamReadAndControl::pause_read()
{
    // Unlike toggle_pause(), calling this twice leaves play paused.
    m_timer.stop();
    m_timer.setPaused(true);
    m_audio.pause();
}

void ZTStreamReadAndControl::slider_pressed()
{
    logMessage(engineTag + QStringLiteral("slider pressed"));
    toggle_pause();
}

void ZTStreamReadAndControl::stop_read()
{
    logMessage(engineTag + QStringLiteral("stop"));
    // First, so that no tick comes in while the files are being let go. m_frames keeps its entries
    // until the next load.
    m_timer.stop();
    // Stopped and let go rather than left paused with its file: the next
    // file choice starts a player of its own.
    stop_audio_player();
    m_files.clear();
    // With the id empty, continue_read() turns down a video file of a named stream until
    // init_displayer_for_stream() has set one again.
    m_streamId.clear();
    m_timer.setPaused(false);
    m_reader.releaseRuns();
}

void ZTStreamReadAndControl::set_display_size(int box_w, int box_h, bool aspect_ratio)
{
    if (!m_reader.setDisplaySize(box_w, box_h, aspect_ratio))
        return;
    logMessage(engineTag + QStringLiteral("display size :: %1x%2").arg(box_w).arg(box_h));
    m_reader.applyScalerSettings();
}

// ---------------------------------------------------------------- seeking

void ZTStreamReadAndControl::set_read_timestamp(QString timestamp)
{
    logMessage(engineTag + QStringLiteral("set read timestamp :: timestamp ") + timestamp);
    m_cursor.setWaitForKey(true);
    // No key frame at or after the time leaves the position where it is; only the wait for a key
    // frame stays set.
    const int index = playback::firstKeyAtOrAfter(m_frames, QDateTime::fromString(timestamp, secondFormat));
    if (index < 0)
        return;
    // Cuts the milliseconds off: a key frame at 10:00:03.480 sends the sound to 10:00:03.000.
    const QString found = QDateTime::fromString(m_frames.at(index).get_timestamp(), stampFormat).toString(secondFormat);
    set_index(index);
    if (m_audio.player() && !found.isEmpty())
        m_audio.seek(QDateTime::fromString(found, secondFormat).toMSecsSinceEpoch());
}

void ZTStreamReadAndControl::set_index(int index)
{
    m_reader.releaseRuns();
    m_cursor.setNext(index);
    m_cursor.setWaitForKey(true);
    logMessage(engineTag + QStringLiteral("set index :: %1").arg(index));
    if (index < 0 || index >= m_frames.size())
        return;
    // Only a key frame can be decoded without the frames before it. For another entry the old
    // picture stays on screen, the time is still announced, and the cursor waits for a key frame.
    if (playback::keyContainsOne(m_frames.at(index).get_keyframe()))
        read_frame(false, index, m_streamId);
    emit setTime(time_of(m_frames.at(index).get_timestamp()));
}

// ---------------------------------------------------------------- ticks and steps

void ZTStreamReadAndControl::read_and_display_next_frame(bool step)
{
    tick(Direction::Next, step);
}

void ZTStreamReadAndControl::read_and_display_previous_frame(bool step)
{
    tick(Direction::Previous, step);
}

void ZTStreamReadAndControl::tick(Direction direction, bool step)
{
    // A tick that arrives while another is still at work is dropped, not kept for later.
    if (m_busy)
        return;
    BusyGuard guard(m_busy);
    const bool forward = direction == Direction::Next;
    if (m_frames.isEmpty()) {
        logMessage(engineTag + (forward ? QStringLiteral("next :: no frame") : QStringLiteral("prev :: no frame")));
        return;
    }
    if (step) {
        // Steps go by the entry last read, which may differ from the position the next tick would
        // take.
        const int lastRead = m_reader.lastReadIndex();
        perform(forward ? m_cursor.stepForward(m_frames, lastRead) : m_cursor.stepBackward(m_frames, lastRead));
        return;
    }
    if (forward) {
        perform(m_cursor.forwardTick(m_frames, m_timer.rate()));
        return;
    }
    // Beyond rate 1 backwards, no skip is passed on and nothing is decoded ahead.
    const bool fast = std::abs(m_timer.rate()) > 1;
    const playback::Move move = m_cursor.backwardTick(m_frames, m_timer.rate(), fast ? 0 : m_timer.backwardSkip());
    perform(move);
    // A fromKey of 0 means the shown run starts the file, so no run lies before it; a negative one
    // means no run was shown.
    if (fast || move.fromKey <= 0)
        return;
    // What is left of half an interval goes to the run before the shown
    // one, so that crossing into it costs no long tick (which would make
    // the next tick skip frames).
    m_reader.decodeAhead(m_frames, m_streamId, playback::findKey(m_frames, move.fromKey - 1, 0, false), move.fromKey,
                         m_timer.lastBackwardTick(), qint64(m_timer.backwardInterval()) * 1000000 / 2);
}

void ZTStreamReadAndControl::perform(const playback::Move &move)
{
    using Cross = playback::Move::Cross;
    if (move.cross != Cross::None) {
        // Applied before crossing, because after_crossing() sets the cursor for the new file;
        // applied later, the move would overwrite that with a position of the old one.
        m_cursor.apply(move);
        if (move.cross == Cross::Next || move.cross == Cross::Previous)
            cross_in_play(move.cross == Cross::Next ? Direction::Next : Direction::Previous);
        else if (move.cross == Cross::StepNoKeyInFile)
            step_without_key_frame();
        else
            step_cross(move.cross == Cross::StepNext ? Direction::Next : Direction::Previous,
                       move.cross == Cross::StepPreviousNoKey);
        return;
    }
    // A read that fails does not stop playing: the position moves on.
    bool shown = false;
    // A negative fromKey reads the single entry. Otherwise, with fromKey 50 and shown 57, the run
    // from 50 is used and only 57 is displayed.
    if (move.shown >= 0)
        shown = move.fromKey < 0 ? read_frame(false, move.shown, m_streamId) : show_run(move.fromKey, move.shown);
    if (move.position >= 0 && (shown || !move.onlyIfShown))
        emit_position(move.position);
    m_cursor.apply(move);
}

// A step forward in a file without any key frame goes on with the next
// file, once its prefetch is the right one.
void ZTStreamReadAndControl::step_without_key_frame()
{
    const QFileInfo next = m_files.next();
    // Without a next file the crossing is tried all the same, and ends play there. When the
    // prefetch is for another file it is restarted and this step shows nothing; a later step can
    // cross.
    if (!next.exists() || m_files.matches(Direction::Next, next))
        cross_in_play(Direction::Next);
    else
        m_files.restartFor(Direction::Next, next, m_streamId);
}

// ---------------------------------------------------------------- crossings

void ZTStreamReadAndControl::post_tick(Direction direction, bool step)
{
    const char *slot = direction == Direction::Next ? "read_and_display_next_frame" : "read_and_display_previous_frame";
    // Queued, since a direct call from within a tick would find m_busy set and be dropped. The
    // slot is found by its name at run time, so renaming it without changing the text above still
    // compiles but no longer ticks.
    QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection, Q_ARG(bool, step));
}

void ZTStreamReadAndControl::stop_play_timer_at_end()
{
    if (m_timer.release())
        emit play_ended();
}

// Takes the new file with its own frame rate, and moves the sound to its
// audio so that it does not stop after the first file.
void ZTStreamReadAndControl::after_crossing(const Neighbour &neighbour, int next_index)
{
    // The order matters: old runs go before the list they index is replaced, the frame rate is
    // estimated from the new entries before the timer takes it over, and next() is asked only once
    // the current file is the new one.
    m_reader.releaseRuns();
    m_files.setCurrent(neighbour.file);
    m_frames = neighbour.frames;
    m_cursor.setNext(next_index);
    m_reader.closeDataFile();

    setup_fps(compute_fps());
    m_timer.followFrameRate();
    // False when a step crosses while play is paused, so the sound changes file without starting.
    const bool soundOn = m_timer.rate() == 1 && is_playing();
    m_audio.followCrossing(neighbour.file, soundOn, m_videoClock);
    m_audio.prepareNext(m_files.next());
}

void ZTStreamReadAndControl::cross_in_play(Direction direction)
{
    const bool crossed = m_files.crossInPlay(direction, m_streamId, [this, direction](const Neighbour &neighbour) {
        // Forwards the new file is entered at 0, backwards at its last entry: 250 frames give 249.
        after_crossing(neighbour, direction == Direction::Next ? 0 : int(neighbour.frames.size()) - 1);
    });
    // At the end (start) of the list the timer goes: playing ends on the
    // last picture.
    if (!crossed) {
        stop_play_timer_at_end();
        return;
    }
    // The new file's first picture comes from this extra tick instead of waiting out a timer
    // interval.
    post_tick(direction, false);
}

void ZTStreamReadAndControl::step_cross(Direction direction, bool no_key_before_target)
{
    const bool forward = direction == Direction::Next;
    const bool crossed =
        m_files.crossByStep(direction, m_streamId, no_key_before_target, [this, forward](const Neighbour &neighbour) {
            after_crossing(neighbour, forward ? 0 : int(neighbour.frames.size()) - 1);
            // The last read index belongs to the old file; -1 lets the step posted below begin
            // before entry 0.
            if (forward)
                m_reader.setLastReadIndex(-1);
            m_cursor.setWaitForKey(false);
        });
    // At either end of the list a step changes nothing, and unlike a crossing in play it leaves
    // the timer alone.
    if (!crossed)
        return;
    if (forward) {
        m_busy = false;
        post_tick(direction, true);
        return;
    }
    // The step shows the new file's last frame: going through the backward
    // step from there would pass it over and show the one before it.
    const int last = int(m_frames.size()) - 1;
    // Searches from the last entry down to 0. Without a key frame the new file stays current, but
    // no picture or position is sent.
    const int key = playback::findKey(m_frames, last, 0, true);
    if (key < 0)
        return;
    show_run(key, last);
    emit_position(last);
    m_cursor.setNext(last);
}

// ---------------------------------------------------------------- another file of the stream

bool ZTStreamReadAndControl::continue_read(const QString &file_name, const QString &stream_id, bool play,
                                           const QString &direction)
{
    logMessage(engineTag + QStringLiteral("continue read :: filename ") + file_name);
    m_timer.setPaused(false);
    if (file_name.contains(QLatin1String(RecordingLayout::kAudioSuffix))) {
        logMessage(QStringLiteral("[INFO] Vedavaza Canvas :: continue decoding :: audio only"));
        init_audio_and_start(QFileInfo(RecordingLayout::audioIndexPathFor(file_name)));
        return true;
    }
    // Checked after the audio-only case, which needs no video stream, and before anything of the
    // current file is changed.
    if (m_streamId != stream_id) {
        logMessage(QStringLiteral("[ERROR] ZTStream read & control :: continue read :: idstream not match"));
        return false;
    }
    const QFileInfo index(RecordingLayout::videoIndexPathFor(file_name));
    init_audio_and_start(index);

    // A listed file keeps the whole list, so play can cross into its neighbours. An unlisted one
    // becomes a list of its own, with no file on either side.
    if (m_files.contains(index)) {
        logMessage(engineTag + QStringLiteral("continue read :: seek ready :: ") + index.filePath());
        m_files.setCurrent(index);
        m_audio.prepareNext(m_files.next());
        load_file_frames(m_files.list(), stream_id);
    } else {
        logMessage(engineTag + QStringLiteral("continue read :: seek not ready :: ") + index.filePath());
        m_files.setCurrent(index);
        load_file_frames({index}, stream_id);
        if (m_frames.isEmpty()) {
            logMessage(QStringLiteral("[ERROR] ZTStream read & control :: continue read :: frame list is empty"));
            return false;
        }
    }
    const int n = m_frames.size();
    logMessage(engineTag + QStringLiteral("continue read :: frame List size :: %1 / ").arg(n) + direction);
    // Any direction text without "next" in it, an empty one included, means backwards.
    const bool next = direction.contains(QLatin1String("next"));
    // Backwards starts at the last entry, 249 of 250; max() keeps an empty list at 0 instead of
    // -1.
    m_cursor.setNext(next ? 0 : std::max(0, n - 1));
    if (play) {
        if (next)
            start_forward_timer();
        else
            start_backward_timer();
    }
    return true;
}
