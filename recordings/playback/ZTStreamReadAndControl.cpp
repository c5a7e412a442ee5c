#include "recordings/playback/ZTStreamReadAndControl.h"

#include "app/base/Logging.h"
#include "media/FFmpegCompat.h"
#include "media/VideoDecoder.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/playback/PlaybackTiming.h"
#include "recordings/playback/ZTAudioFilePlayer.h"
#include "recordings/reading/EntryBytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaMethod>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

const QString stampFormat = QStringLiteral("yyyyMMddHHmmsszzz");
const QString secondFormat = QStringLiteral("yyyyMMddHHmmss");
const QString engineTag = QStringLiteral("[INFO] ZTStream read & control :: ");

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clears the busy flag on every way out of a tick.
class BusyGuard
{
public:
    explicit BusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }

private:
    bool &m_busy;
};

QList<ZTFrame> validOfStream(const QList<ZTFrame> &entries, const QString &stream)
{
    QList<ZTFrame> selected;
    for (const ZTFrame &entry : entries) {
        if (entry.get_valid() == 1 && entry.get_stream_id().contains(stream))
            selected.append(entry);
    }
    return selected;
}

} // namespace

ZTStreamReadAndControl::ZTStreamReadAndControl() : QThread(nullptr)
{
    static const int bufferType = qRegisterMetaType<AVBufferRef *>("AVBufferRef*");
    Q_UNUSED(bufferType);
}

ZTStreamReadAndControl::~ZTStreamReadAndControl()
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: destruct"));
    m_forward.waitForFinished();
    m_backward.waitForFinished();
    if (m_timer)
        m_timer->stop();
    m_decoder.reset();
    stop_audio_player();
}

// ---------------------------------------------------------------- loading

bool ZTStreamReadAndControl::init_displayer_for_stream(const QFileInfo &index_file, const QString &stream_id,
                                                       const QList<QFileInfo> &recording_files)
{
    logMessage(engineTag + QStringLiteral(" init displayer for stream ") + stream_id + QStringLiteral(" with ") +
               index_file.fileName());
    m_forward.waitForFinished();
    m_backward.waitForFinished();

    m_seekList.clear();
    for (const QFileInfo &file : recording_files) {
        if (file.fileName().contains(QLatin1String(RecordingLayout::kVideoSuffix)))
            m_seekList.append(QFileInfo(RecordingLayout::videoIndexPathFor(file.absoluteFilePath())));
    }
    m_currentFile = index_file;
    close_data_file();

    if (!index_file.fileName().contains(QLatin1String(RecordingLayout::kAudioSuffix))) {
        init_audio_and_start(index_file);
        return open_stream(stream_id);
    }
    init_audio_and_start(QFileInfo(RecordingLayout::audioIndexPathFor(index_file.filePath())));
    return true;
}

bool ZTStreamReadAndControl::open_stream(const QString &stream_id)
{
    logMessage(engineTag + QStringLiteral(" init displayer for stream ") + stream_id);
    m_streamId = stream_id;
    m_nextIndex = 0;
    load_file_frames(m_seekList, stream_id);
    if (m_frames.isEmpty()) {
        logMessage(QStringLiteral(
            "[ERROR] ZTStream read & control ::  init displayer for stream :: failed to read SEEK file"));
        return false;
    }
    m_decoderOpen = init_decoder(m_frames.first().get_decoder_name());
    if (!m_decoderOpen) {
        logMessage(
            QStringLiteral("[ERROR] ZTStream read & control ::  init displayer for stream :: failed to init decoder"));
        return false;
    }
    for (int i = 0; i < m_frames.size(); ++i) {
        if (!playback::keyContainsOne(m_frames.at(i).get_keyframe()))
            continue;
        if (read_frame(true, i, m_streamId)) {
            m_nextIndex = 0;
            return true;
        }
    }
    logMessage(
        QStringLiteral("[ERROR] ZTStream read & control ::  init displayer for stream :: failed to read first frame"));
    return false;
}

QList<ZTFrame> ZTStreamReadAndControl::load_file_frames(const QList<QFileInfo> &files, QString stream_id)
{
    release_runs();
    m_frames.clear();
    m_seekList = files;

    if (m_forward.isRunning() && m_forward.target() == m_currentFile && m_forward.stream() == stream_id) {
        m_frames = validOfStream(m_forward.result(), stream_id);
        if (!m_frames.isEmpty()) {
            setup_fps(compute_fps());
            return m_frames;
        }
    }

    QString detected;
    const QList<ZTFrame> entries = read_seek_file(m_currentFile, stream_id, detected);
    if (!detected.isEmpty()) {
        stream_id = detected;
        m_streamId = detected;
        logMessage(QStringLiteral("[INFO] ZTStream read & control :: ID STREAM NOT FOUND, set to ") + detected);
    }
    // The entries were selected with the requested id: after a change to
    // the detected one only ids holding both remain.
    m_frames = validOfStream(entries, stream_id);

    reset_forward_prefetch();
    triggerPrefetch(stream_id);

    if (!m_frames.isEmpty()) {
        setup_fps(compute_fps());
    } else {
        logMessage(QStringLiteral("[ERROR] ZTStream read & control :: Read Seek File :: no frame found"));
        emit error(-10);
    }
    return m_frames;
}

double ZTStreamReadAndControl::compute_fps()
{
    const playback::FpsEstimate estimate = playback::estimateFrameRate(m_frames);
    switch (estimate.basis) {
    case playback::FpsBasis::NoFrames:
        logMessage(QStringLiteral("[WARN] ZTStream read & control :: get FPS :: aucune frame, repli sur 25 fps"));
        break;
    case playback::FpsBasis::UnderOneSecond:
        logMessage(QStringLiteral("[WARN] ZTStream read & control :: get FPS :: durée < 1 s (%1 frames), repli sur "
                                  "25 fps")
                       .arg(m_frames.size()));
        break;
    case playback::FpsBasis::Measured:
        logMessage(engineTag + QStringLiteral(" get FPS :: ") + QString::number(estimate.fps, 'f', 2));
        break;
    }
    return estimate.fps;
}

QList<ZTFrame> ZTStreamReadAndControl::read_seek_file(const QFileInfo &file, QString requested_id, QString &detected_id)
{
    const ZTFrameIndex::Content content = ZTFrameIndex::read(file.filePath(), ZTFrameIndex::Options::playbackEngine());
    if (!content.opened)
        return {};
    const QList<ZTFrame> selected = ZTFrameIndex::select(content.entries, requested_id, false);
    const QString detected = ZTFrameIndex::detectStreamId(content.streamIds, requested_id);
    if (!detected.isEmpty())
        detected_id = detected;
    emit send_available_videostream(content.streamIds);
    return selected;
}

ZTFrame ZTStreamReadAndControl::seek_first_frame(const QString &path, const QString &stream_id)
{
    const ZTFrameIndex::Paths paths = ZTFrameIndex::resolvePaths(path);
    ZTFrame entry;
    entry.set_size(-1);
    entry.set_offset(-1);
    entry.set_kind(paths.kind == ZTFrameIndex::Kind::Audio ? QStringLiteral("audio") : QStringLiteral("video"));
    QFile index(paths.indexPath);
    if (paths.kind == ZTFrameIndex::Kind::None || !index.open(QIODevice::ReadOnly)) {
        logMessage(
            QStringLiteral("[ERROR] ZTStream read & control ::  seek reader first frame :: Error Opening Seek File ") +
            paths.indexPath);
        return entry;
    }
    ZTFrameIndex::Options options = ZTFrameIndex::Options::recordingReader(path, nullptr, nullptr);
    options.mapDecoderNames = false;
    const ZTFrameIndex::Content content = ZTFrameIndex::parse(index, paths, options);
    for (const ZTFrame &line : content.entries) {
        entry.set_timestamp(line.get_timestamp());
        entry.set_stream_id(line.get_stream_id());
        entry.set_size_text(line.get_size_text());
        entry.set_keyframe(line.get_keyframe());
        entry.set_size(line.get_size());
        entry.set_file_path(path);
        entry.set_camera_name(line.get_camera_name());
        if (line.get_stream_id().contains(stream_id))
            break;
    }
    return entry;
}

bool ZTStreamReadAndControl::init_decoder(const QString &decoder_name)
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: init decoder for codec ") + decoder_name);
    release_runs();
    m_decoder = std::make_unique<VideoDecoder>();
    apply_scaler_settings();
    if (decoder_name.isEmpty())
        return false;
    const std::string name = decoder_name.toStdString();
    // A failed opening is tried once more: the engine's contract, kept.
    return m_decoder->open_codec(name) || m_decoder->open_codec(name);
}

void ZTStreamReadAndControl::apply_scaler_settings()
{
    if (!m_decoder)
        return;
    if (m_displayWidth > 0 && m_displayHeight > 0) {
        m_decoder->set_scaler_quality(SWS_BICUBIC);
        m_decoder->set_output_size(m_displayWidth, m_displayHeight, m_keepAspectRatio);
    } else {
        m_decoder->set_scaler_quality(SWS_SPLINE);
    }
}

// ---------------------------------------------------------------- one frame

bool ZTStreamReadAndControl::open_data_file(const QString &path)
{
    if (m_dataPath == path && m_dataFile.isOpen())
        return true;
    close_data_file();
    m_dataFile.setFileName(path);
    if (!m_dataFile.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("[WARN] read frame :: cannot open data file ") + path);
        m_dataPath.clear();
        return false;
    }
    m_dataPath = path;
    return true;
}

void ZTStreamReadAndControl::close_data_file()
{
    if (m_dataFile.isOpen())
        m_dataFile.close();
    m_dataPath.clear();
}

AVFrame *ZTStreamReadAndControl::decode_entry(int index, const QString &stream_id, bool convert, bool *fed)
{
    *fed = false;
    if (index < 0) {
        logMessage(QStringLiteral("[WARN] read frame :: invalid index"));
        return nullptr;
    }
    if (m_frames.isEmpty()) {
        logMessage(QStringLiteral("[WARN] read frame :: framelist empty"));
        return nullptr;
    }
    if (index >= m_frames.size()) {
        logMessage(QStringLiteral("[WARN] read frame :: index out of bounds"));
        return nullptr;
    }
    const ZTFrame &entry = m_frames.at(index);
    if (entry.get_stream_id() != stream_id) {
        logMessage(QStringLiteral("[WARN] read frame :: frame stream mismatch. want=") + stream_id +
                   QStringLiteral(" got=") + entry.get_stream_id());
        return nullptr;
    }
    if (!open_data_file(entry.get_file_path()))
        return nullptr;
    m_lastReadIndex = index;

    const EntryBytes packet = EntryBytes::read(m_dataFile, entry.get_offset(), entry.get_size(), m_packet);
    if (!packet.seeked) {
        logMessage(QStringLiteral("[WARN] read frame :: seek failed"));
        return nullptr;
    }
    if (packet.got < entry.get_size()) {
        logMessage(QStringLiteral("[WARN] read frame :: short read %1 / %2").arg(packet.got).arg(entry.get_size()));
        return nullptr;
    }

    if (!m_decoder || QString::fromStdString(m_decoder->get_codec_name()) != entry.get_decoder_name()) {
        logMessage(QStringLiteral("[INFO] read frame :: decoder change/open to ") + entry.get_decoder_name());
        m_decoder.reset();
        m_decoderOpen = init_decoder(entry.get_decoder_name());
    }
    if (!m_decoderOpen) {
        logMessage(QStringLiteral("[WARN] read frame :: decoder not open"));
        return nullptr;
    }
    *fed = true;
    m_lastFed = index;
    return m_decoder->decode_frame(reinterpret_cast<const uint8_t *>(m_packet.constData()), int(packet.got), convert);
}

bool ZTStreamReadAndControl::read_frame(bool decode_only, int index, const QString &stream_id)
{
    bool fed = false;
    AVFrame *picture = decode_entry(index, stream_id, true, &fed);
    // A read outside the runs: no kept run goes on from where it left the
    // decoder.
    m_lastFed = -1;
    if (!fed)
        return false;
    if (!picture)
        return !decode_only;
    if (!decode_only)
        show_picture(picture, index, m_decoder->is_keyframe());
    return true;
}

void ZTStreamReadAndControl::show_picture(const AVFrame *picture, int index, bool key_frame)
{
    const QDateTime time = QDateTime::fromString(m_frames.at(index).get_timestamp(), stampFormat);
    // The receiver of release_display_buf drops the reference; with nobody
    // listening there is nobody to drop it, so none is taken.
    static const QMetaMethod releaseSignal = QMetaMethod::fromSignal(&ZTStreamReadAndControl::release_display_buf);
    AVBufferRef *held =
        (picture->buf[0] && isSignalConnected(releaseSignal)) ? av_buffer_ref(picture->buf[0]) : nullptr;
    emit set_display_frame(picture->data[0], picture->linesize[0], picture->width, picture->height,
                           time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QString(), false, index,
                           m_effectiveRate, key_frame, held);
    emit release_display_buf(held);

    if (time.isValid()) {
        const qint64 ms = time.toMSecsSinceEpoch();
        if (m_videoClock < 0 || std::llabs(ms - m_videoClock) > 99) {
            m_videoClock = ms;
            emit video_clock_ms(ms);
        }
    }
}

QTime ZTStreamReadAndControl::time_of(const QString &stamp) const
{
    return QDateTime::fromString(stamp, stampFormat).time();
}

void ZTStreamReadAndControl::emit_position(int index)
{
    const QString stamp = m_frames.at(index).get_timestamp();
    emit slidervalue(index, stamp);
    emit setTime(time_of(stamp));
}

// Shows the target of the run that begins at a key frame. The run's
// pictures are decoded once, from the key frame on, and kept (DecodedRun):
// the following backward ticks and steps in the same run take their picture
// from there, or from the run before it when backward play has decoded that
// one ahead (decode_ahead). Only the shown picture is converted for the
// view.
void ZTStreamReadAndControl::decode_run(int from_key, int target)
{
    if (!m_run.picture(from_key, target) && m_earlier.key() == from_key) {
        std::swap(m_run, m_earlier);
        m_earlier.clear();
    }
    if (m_run.picture(from_key, target)) {
        // As the reads of the run would have left it.
        m_lastReadIndex = target;
    } else {
        // Decoded on from where the decoder stands when that is the end of
        // this run (decoded ahead in part), else from the key frame.
        const bool goOn = m_run.key() == from_key && m_run.last() == m_lastFed && target > m_lastFed;
        int next = goOn ? m_lastFed + 1 : from_key;
        if (!goOn)
            m_run.start(from_key);
        for (; next <= target; ++next) {
            bool fed = false;
            m_run.keep(next, decode_entry(next, m_streamId, false, &fed));
        }
    }
    m_keptPeak = std::max(m_keptPeak, m_run.bytes() + m_earlier.bytes());
    const AVFrame *kept = m_run.picture(from_key, target);
    if (!kept || !m_decoder)
        return;
    if (const AVFrame *picture = m_decoder->convert_frame(kept))
        show_picture(picture, target, ff::frameIsKey(kept));
}

// Backward play at rate -1 spends what is left of half a tick interval on
// the run before the shown one, so that crossing into it costs no long tick
// (which would make the next tick skip frames). The shown run's pictures are
// all kept, so the decoder is free to move on.
void ZTStreamReadAndControl::decode_ahead(int shown_key, qint64 tick_start_ns)
{
    if (shown_key <= 0 || m_run.key() != shown_key)
        return;
    const int earlier = find_key(shown_key - 1, 0, false);
    if (earlier < 0)
        return;
    if (m_earlier.key() != earlier || m_earlier.last() != m_lastFed) {
        if (m_earlier.key() == earlier && m_earlier.last() == shown_key - 1)
            return; // complete
        m_earlier.start(earlier);
    }
    const qint64 budget = qint64(m_backwardInterval) * 1000000 / 2;
    for (int next = m_earlier.last() < earlier ? earlier : m_earlier.last() + 1;
         next < shown_key && steadyNowNs() - tick_start_ns < budget; ++next) {
        bool fed = false;
        m_earlier.keep(next, decode_entry(next, m_streamId, false, &fed));
        if (!fed)
            m_lastFed = -1; // the run goes on only from a fed entry
    }
    m_keptPeak = std::max(m_keptPeak, m_run.bytes() + m_earlier.bytes());
}

void ZTStreamReadAndControl::release_runs()
{
    m_run.clear();
    m_earlier.clear();
    m_lastFed = -1;
}

// First key frame from `from` towards `to` (either direction); strict: the
// key text begins with "1", otherwise it contains "1". -1 when none.
int ZTStreamReadAndControl::find_key(int from, int to, bool strict) const
{
    const int step = to >= from ? 1 : -1;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) {
        const QString key = m_frames.at(i).get_keyframe();
        if (strict ? playback::keyBeginsWithOne(key) : playback::keyContainsOne(key))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- audio

bool ZTStreamReadAndControl::init_audio_and_start(const QFileInfo &file)
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: init audio & start :: ") + file.fileName());
    const QString audioPath = RecordingLayout::audioPathForIndex(file.filePath());
    if (audioPath.isEmpty())
        return false;
    if (!QFileInfo::exists(audioPath)) {
        // A file without sound: the player of the previous file stops.
        stop_audio_player();
        return false;
    }
    if (m_audio) {
        switch_audio_file(audioPath, true);
        return true;
    }
    m_audio = std::make_unique<ZTAudioFilePlayer>(audioPath);
    connect(this, &ZTStreamReadAndControl::video_clock_ms, m_audio.get(), &ZTAudioFilePlayer::set_video_clock_ms,
            Qt::DirectConnection);
    if (m_videoClock > 0)
        m_audio->set_video_clock_ms(m_videoClock);
    m_audio->start();
    return true;
}

// The running player moves to another recording's sound, at the video clock,
// playing or paused.
void ZTStreamReadAndControl::switch_audio_file(const QString &audio_path, bool sound_on)
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: init audio & start :: set new audio file :: ") +
               audio_path);
    QMetaObject::invokeMethod(m_audio.get(), "change_ztaudio_file", Qt::QueuedConnection, Q_ARG(QString, audio_path));
    if (m_videoClock > 0)
        invoke_audio_seek(m_videoClock);
    invoke_audio(sound_on ? "resume" : "pause");
}

void ZTStreamReadAndControl::invoke_audio(const char *slot)
{
    if (m_audio)
        QMetaObject::invokeMethod(m_audio.get(), slot, Qt::QueuedConnection);
}

void ZTStreamReadAndControl::invoke_audio_seek(qint64 ms)
{
    if (m_audio)
        QMetaObject::invokeMethod(m_audio.get(), "seek", Qt::QueuedConnection, Q_ARG(qlonglong, ms));
}

void ZTStreamReadAndControl::stop_audio_player()
{
    if (!m_audio)
        return;
    ZTAudioFilePlayer *player = m_audio.get();
    disconnect(this, nullptr, player, nullptr);
    disconnect(player, nullptr, this, nullptr);
    QThread *thread = player->player_thread();
    std::shared_ptr<ZTAudioFilePlayer> holder(m_audio.release());
    // Deleted on the GUI thread once its own thread has ended, whatever
    // happens to this engine meanwhile: the application is the context, so
    // that no destruction here waits for the player's thread.
    if (thread)
        connect(
            thread, &QThread::finished, QCoreApplication::instance(), [holder]() mutable { holder.reset(); },
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(player, "request_stop", Qt::QueuedConnection);
}

// ---------------------------------------------------------------- timers

void ZTStreamReadAndControl::replace_timer(const char *tick)
{
    m_paused = false;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    m_timer = new QTimer(this);
    const bool forward = qstrcmp(tick, "next") == 0;
    m_timerBackward = !forward;
    connect(m_timer, &QTimer::timeout, this, [this, forward] {
        if (forward)
            read_and_display_next_frame(false);
        else
            read_and_display_previous_frame(false);
    });
}

void ZTStreamReadAndControl::start_forward_timer()
{
    replace_timer("next");
    const int divisor = playback::timerDivisor(m_rate, m_frameRate);
    if (std::abs(m_rate) > 1)
        logMessage(engineTag + QStringLiteral("read forward (keyframes) :: %1 fps").arg(divisor));
    else
        logMessage(engineTag + QStringLiteral("read forward (all frames) :: %1 fps").arg(divisor));
    m_timer->start(playback::timerIntervalMs(m_rate, m_frameRate));
}

void ZTStreamReadAndControl::start_backward_timer()
{
    replace_timer("previous");
    m_backwardInterval = playback::timerIntervalMs(m_rate, m_frameRate);
    logMessage(engineTag + QStringLiteral("read backward :: interval %1 ms").arg(m_backwardInterval));
    m_timer->start(m_backwardInterval);
    reset_backward_prefetch();
    triggerPrefetchPrev(m_streamId);
}

int ZTStreamReadAndControl::timer_interval() const
{
    return m_timer ? m_timer->interval() : -1;
}

bool ZTStreamReadAndControl::is_playing() const
{
    return m_timer && m_timer->isActive();
}

void ZTStreamReadAndControl::setup_fps(double fps)
{
    m_frameRate = fps;
    m_effectiveRate = m_rate * fps;
}

void ZTStreamReadAndControl::change_rate(double rate)
{
    logMessage(engineTag + QStringLiteral(" change rate :: ") + QString::number(rate, 'g', 6));
    if ((m_rate > 0 && rate < 0) || (m_rate < 0 && rate > 0)) {
        reset_forward_prefetch();
        reset_backward_prefetch();
    }
    m_rate = int(std::trunc(rate));
    m_waitForKeyframe = true;
    if (m_audio) {
        if (rate == 1.0) {
            if (m_videoClock > 0)
                invoke_audio_seek(m_videoClock);
            invoke_audio("resume");
        } else {
            invoke_audio("pause");
        }
    }
    m_effectiveRate = rate * m_frameRate;
    if (m_timer)
        m_timer->stop();
    if (m_frames.isEmpty()) {
        logMessage(engineTag + QStringLiteral(" change rate  :: no frame"));
        return;
    }
    if (m_effectiveRate > 0) {
        start_forward_timer();
        return;
    }
    m_effectiveRate = rate == -1.0 ? -5.0 : rate * m_frameRate;
    start_backward_timer();
}

void ZTStreamReadAndControl::toggle_pause()
{
    if (!m_timer)
        return;
    if (m_timer->isActive()) {
        logMessage(engineTag + QStringLiteral("set pause"));
        m_paused = true;
        m_timer->stop();
        invoke_audio("pause");
        return;
    }
    logMessage(engineTag + QStringLiteral("unset pause"));
    m_paused = false;
    m_timer->start();
    invoke_audio("resume");
}

void ZTStreamReadAndControl::pause_read()
{
    if (m_timer)
        m_timer->stop();
    m_paused = true;
    invoke_audio("pause");
}

void ZTStreamReadAndControl::slider_pressed()
{
    logMessage(engineTag + QStringLiteral("slider pressed"));
    toggle_pause();
}

void ZTStreamReadAndControl::stop_read()
{
    logMessage(engineTag + QStringLiteral("stop"));
    if (m_timer)
        m_timer->stop();
    // Stopped and let go rather than left paused with its file: the next
    // file choice starts a player of its own.
    stop_audio_player();
    m_seekList.clear();
    m_streamId.clear();
    m_paused = false;
    release_runs();
}

void ZTStreamReadAndControl::set_display_size(int box_w, int box_h, bool aspect_ratio)
{
    if (box_w <= 0 || box_h <= 0)
        return;
    if (box_w == m_displayWidth && box_h == m_displayHeight && aspect_ratio == m_keepAspectRatio)
        return;
    m_displayWidth = box_w;
    m_displayHeight = box_h;
    m_keepAspectRatio = aspect_ratio;
    release_runs();
    logMessage(engineTag + QStringLiteral("display size :: %1x%2").arg(box_w).arg(box_h));
    apply_scaler_settings();
}

// ---------------------------------------------------------------- seeking

void ZTStreamReadAndControl::set_read_timestamp(QString timestamp)
{
    logMessage(engineTag + QStringLiteral("set read timestamp :: timestamp ") + timestamp);
    m_waitForKeyframe = true;
    const QDateTime wanted = QDateTime::fromString(timestamp, secondFormat);
    QString found;
    for (int i = 0; i < m_frames.size(); ++i) {
        const ZTFrame &entry = m_frames.at(i);
        const QDateTime time = QDateTime::fromString(entry.get_timestamp(), stampFormat);
        const qint64 distance = (wanted.isValid() && time.isValid()) ? wanted.msecsTo(time) : 0;
        if (distance < 0 || !playback::keyContainsOne(entry.get_keyframe()))
            continue;
        found = time.toString(secondFormat);
        set_index(i);
        break;
    }
    if (m_audio && !found.isEmpty())
        invoke_audio_seek(QDateTime::fromString(found, secondFormat).toMSecsSinceEpoch());
}

void ZTStreamReadAndControl::set_index(int index)
{
    release_runs();
    m_nextIndex = index;
    m_waitForKeyframe = true;
    logMessage(engineTag + QStringLiteral("set index :: %1").arg(index));
    if (index < 0 || index >= m_frames.size())
        return;
    const ZTFrame &entry = m_frames.at(index);
    if (playback::keyContainsOne(entry.get_keyframe()))
        read_frame(false, index, m_streamId);
    emit setTime(time_of(m_frames.at(index).get_timestamp()));
}

// ---------------------------------------------------------------- ticks and steps

void ZTStreamReadAndControl::read_and_display_next_frame(bool step)
{
    if (m_busy)
        return;
    BusyGuard guard(m_busy);
    if (m_frames.isEmpty()) {
        logMessage(engineTag + QStringLiteral("next :: no frame"));
        return;
    }
    if (step)
        step_forward();
    else
        forward_tick();
}

void ZTStreamReadAndControl::read_and_display_previous_frame(bool step)
{
    if (m_busy)
        return;
    BusyGuard guard(m_busy);
    if (m_frames.isEmpty()) {
        logMessage(engineTag + QStringLiteral("prev :: no frame"));
        return;
    }
    if (step)
        step_backward();
    else
        backward_tick();
}

void ZTStreamReadAndControl::forward_tick()
{
    const int i = m_nextIndex;
    const int n = m_frames.size();
    if (i >= n) {
        switch_to_next_file();
        return;
    }
    if (std::abs(m_rate) > 1) {
        const int key = find_key(i, n - 1, true);
        if (key < 0) {
            switch_to_next_file();
            return;
        }
        read_frame(false, key, m_streamId);
        emit_position(key);
        m_nextIndex = key + 1;
        return;
    }
    if (!m_waitForKeyframe) {
        read_frame(false, i, m_streamId);
    } else if (playback::keyContainsOne(m_frames.at(i).get_keyframe())) {
        read_frame(false, i, m_streamId);
        if (m_rate == 1)
            m_waitForKeyframe = false;
    }
    emit_position(i);
    m_nextIndex = i + 1;
}

void ZTStreamReadAndControl::backward_tick()
{
    if (std::abs(m_rate) > 1) {
        const int from = std::min(m_nextIndex, int(m_frames.size())) - 1;
        const int key = from >= 0 ? find_key(from, 0, true) : -1;
        if (key < 0) {
            switch_to_previous_file();
            return;
        }
        if (read_frame(false, key, m_streamId))
            emit_position(key);
        // A key frame that cannot be read is passed over: retrying it on
        // every tick would stall the backward play for good.
        m_nextIndex = key;
        return;
    }

    const qint64 now = steadyNowNs();
    const double elapsedMs = double(now - m_lastBackwardTick) / 1e6;
    const int skip = playback::backwardSkip(elapsedMs, m_backwardInterval);
    m_lastBackwardTick = steadyNowNs();

    const int shown = m_nextIndex;
    if (shown <= 0) {
        switch_to_previous_file();
        return;
    }
    // After forward play reached the end, the next index lies one past the
    // last entry: the target counts back from there, and only a tick that
    // comes early (no skip) is held to the last entry.
    const int target = std::min(shown - skip, int(m_frames.size()) - 1);
    if (target < 0) {
        switch_to_previous_file();
        return;
    }
    const int key = find_key(target, 0, false);
    if (key < 0) {
        switch_to_previous_file();
        return;
    }
    decode_run(key, target);
    emit_position(target);
    m_nextIndex = target;
    decode_ahead(key, m_lastBackwardTick);
}

void ZTStreamReadAndControl::step_forward()
{
    const int n = m_frames.size();
    int target = m_lastReadIndex + 1;
    if (target >= n) {
        step_cross_forward();
        return;
    }
    const int firstKey = find_key(0, n - 1, true);
    if (firstKey < 0) {
        const QFileInfo next = next_seek_file();
        if (!next.exists() || prefetch_next_matches(next)) {
            switch_to_next_file();
        } else {
            reset_forward_prefetch();
            start_prefetch(m_forward, next, m_streamId);
        }
        return;
    }
    if (firstKey > target)
        target = firstKey;
    const int key = find_key(target, 0, true);
    decode_run(key, target);
    emit_position(target);
    m_nextIndex = target + 1;
}

void ZTStreamReadAndControl::step_backward()
{
    const int n = m_frames.size();
    const int position = std::clamp(m_lastReadIndex, 0, n - 1);
    m_nextIndex = position;
    if (position == 0) {
        step_cross_backward(false);
        return;
    }
    const int target = position - 1;
    const int key = find_key(target, 0, true);
    if (key < 0) {
        step_cross_backward(true);
        return;
    }
    decode_run(key, target);
    emit_position(target);
    m_nextIndex = target;
}

// ---------------------------------------------------------------- prefetch

void ZTStreamReadAndControl::start_prefetch(PrefetchSlot &slot, const QFileInfo &target, const QString &stream_id)
{
    slot.start(target, stream_id, [this](const QFileInfo &file, const QString &stream) {
        QString detected;
        return read_seek_file(file, stream, detected);
    });
}

void ZTStreamReadAndControl::triggerPrefetch(const QString &stream_id)
{
    // Found by file equality, where the backward trigger compares path
    // texts: a seek list spelled otherwise than the current file starts
    // forward prefetches only. Both ways are the engine's contract.
    const qsizetype at = m_seekList.indexOf(m_currentFile);
    if (at < 0 || at + 1 >= m_seekList.size())
        return;
    const QFileInfo target = m_seekList.at(at + 1);
    logMessage(QStringLiteral("[DEBUG] Triggering prefetch for: ") + target.fileName());
    start_prefetch(m_forward, target, stream_id);
}

void ZTStreamReadAndControl::triggerPrefetchPrev(const QString &stream_id)
{
    // Path text, not file equality (see triggerPrefetch).
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_seekList.size(); ++i) {
        if (m_seekList.at(i).filePath() == m_currentFile.filePath()) {
            at = i;
            break;
        }
    }
    if (at <= 0)
        return;
    start_prefetch(m_backward, m_seekList.at(at - 1), stream_id);
}

void ZTStreamReadAndControl::reset_forward_prefetch()
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: reset Forward Prefetch"));
    m_forward.reset();
}

void ZTStreamReadAndControl::reset_backward_prefetch()
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: reset backward Prefetch"));
    m_backward.reset();
}

bool ZTStreamReadAndControl::prefetch_next_matches(const QFileInfo &expected)
{
    return m_forward.matches(expected, "next");
}

bool ZTStreamReadAndControl::prefetch_prev_matches(const QFileInfo &expected)
{
    return m_backward.matches(expected, "prev");
}

// ---------------------------------------------------------------- crossings

QFileInfo ZTStreamReadAndControl::next_seek_file() const
{
    const qsizetype at = current_position_in_list();
    return at >= 0 && at + 1 < m_seekList.size() ? m_seekList.at(at + 1) : QFileInfo();
}

QFileInfo ZTStreamReadAndControl::previous_seek_file() const
{
    const qsizetype at = current_position_in_list();
    return at > 0 ? m_seekList.at(at - 1) : QFileInfo();
}

void ZTStreamReadAndControl::post_tick(const char *slot, bool step)
{
    QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection, Q_ARG(bool, step));
}

void ZTStreamReadAndControl::stop_play_timer_at_end()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
    emit play_ended();
}

// Takes the new file with its own frame rate, and moves the sound to its
// audio so that it does not stop after the first file.
void ZTStreamReadAndControl::after_crossing(const QFileInfo &file, const QList<ZTFrame> &frames, int next_index)
{
    release_runs();
    m_currentFile = file;
    m_frames = frames;
    m_nextIndex = next_index;
    close_data_file();

    setup_fps(compute_fps());
    if (m_timer && std::abs(m_rate) <= 1) {
        const int interval = playback::timerIntervalMs(m_rate, m_frameRate);
        if (m_timerBackward)
            m_backwardInterval = interval;
        if (m_timer->interval() != interval)
            m_timer->setInterval(interval);
    }

    const bool soundOn = m_rate == 1 && is_playing();
    if (!m_audio) {
        if (init_audio_and_start(file) && !soundOn)
            invoke_audio("pause");
        return;
    }
    const QString audioPath = RecordingLayout::audioPathForIndex(file.filePath());
    if (audioPath.isEmpty() || !QFileInfo::exists(audioPath)) {
        invoke_audio("pause");
        return;
    }
    switch_audio_file(audioPath, soundOn);
}

// Reads the neighbours from `from` on, one `step` at a time, until one has
// entries of the stream (or of the stream its index reports).
bool ZTStreamReadAndControl::load_sync_neighbour(int from, int step, const char *direction)
{
    const QString dir = QLatin1String(direction);
    for (int i = from; i >= 0 && i < m_seekList.size(); i += step) {
        const QFileInfo file = m_seekList.at(i);
        logMessage(engineTag + dir + QStringLiteral(" :: synchronously loading: ") + file.fileName());
        QString detected;
        QList<ZTFrame> frames = read_seek_file(file, m_streamId, detected);
        if (frames.isEmpty() && !detected.isEmpty() && detected != m_streamId) {
            logMessage(engineTag + dir + QStringLiteral(" :: requested stream '") + m_streamId +
                       QStringLiteral("' not found, retry with detected '") + detected + QStringLiteral("'"));
            QString ignored;
            frames = read_seek_file(file, detected, ignored);
            if (!frames.isEmpty())
                m_streamId = detected;
        }
        if (frames.isEmpty())
            continue;
        const bool forward = step > 0;
        after_crossing(file, frames, forward ? 0 : int(frames.size()) - 1);
        logMessage(engineTag + dir +
                   (forward ? QStringLiteral(" :: switched to next file (sync): ")
                            : QStringLiteral(" :: switched to previous file (sync): ")) +
                   file.fileName() + QStringLiteral(" (stream=") + m_streamId + QStringLiteral(")"));
        return true;
    }
    return false;
}

qsizetype ZTStreamReadAndControl::current_position_in_list() const
{
    // The third way of finding the current file, beside the two triggers'
    // (file equality forwards, path text backwards) and the prefetch check's
    // canonical paths; each is what its caller relies on.
    // QFileInfo's equality takes the same path, or the same file under
    // another path. A canonical path alone would be empty for a current file
    // deleted while it plays, and the crossing after it would find no
    // neighbour.
    if (m_currentFile.filePath().isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_seekList.size(); ++i) {
        if (m_seekList.at(i) == m_currentFile)
            return i;
    }
    return -1;
}

void ZTStreamReadAndControl::switch_to_next_file()
{
    logMessage(engineTag + QStringLiteral("next :: end reached, checking next prefetch..."));
    if (m_forward.ready() && m_forward.target() != m_currentFile) {
        after_crossing(m_forward.target(), m_forward.result(), 0);
        logMessage(engineTag + QStringLiteral("next :: switching to next file (prefetched): ") +
                   m_currentFile.fileName());
        reset_forward_prefetch();
        triggerPrefetch(m_streamId);
        post_tick("read_and_display_next_frame", false);
        return;
    }
    const qsizetype at = current_position_in_list();
    if (at < 0) {
        logMessage(QStringLiteral("[WARN] ZTStream read & control :: next :: current file not found in list"));
        stop_play_timer_at_end();
        return;
    }
    if (load_sync_neighbour(int(at) + 1, 1, "next")) {
        reset_forward_prefetch();
        triggerPrefetch(m_streamId);
        post_tick("read_and_display_next_frame", false);
        return;
    }
    if (at + 1 >= m_seekList.size())
        logMessage(engineTag + QStringLiteral("next :: end of list reached"));
    else
        logMessage(QStringLiteral("[WARN] ZTStream read & control :: next :: no usable next file found (sync fallback "
                                  "failed)"));
    stop_play_timer_at_end();
}

void ZTStreamReadAndControl::switch_to_previous_file()
{
    logMessage(engineTag + QStringLiteral("prev :: begin reached, checking prev prefetch..."));
    if (m_backward.ready() && m_backward.target() != m_currentFile) {
        const QList<ZTFrame> frames = m_backward.result();
        after_crossing(m_backward.target(), frames, int(frames.size()) - 1);
        logMessage(engineTag + QStringLiteral("prev :: switching to previous file (prefetched): ") +
                   m_currentFile.fileName());
        reset_backward_prefetch();
        triggerPrefetchPrev(m_streamId);
        post_tick("read_and_display_previous_frame", false);
        return;
    }
    const qsizetype at = current_position_in_list();
    if (at > 0 && load_sync_neighbour(int(at) - 1, -1, "prev")) {
        reset_backward_prefetch();
        triggerPrefetchPrev(m_streamId);
        post_tick("read_and_display_previous_frame", false);
        return;
    }
    if (at <= 0)
        logMessage(engineTag + QStringLiteral("prev :: no previous file available (start of list reached)"));
    else
        logMessage(QStringLiteral("[WARN] ZTStream read & control :: prev :: no usable previous file found (sync "
                                  "fallback failed)"));
    stop_play_timer_at_end();
}

void ZTStreamReadAndControl::step_cross_forward()
{
    const QFileInfo next = next_seek_file();
    if (!next.exists()) {
        logMessage(QStringLiteral("[INFO] next step :: end of list reached"));
        return;
    }
    if (!prefetch_next_matches(next)) {
        reset_forward_prefetch();
        start_prefetch(m_forward, next, m_streamId);
        logMessage(QStringLiteral("[INFO] next step :: prefetch restarted for expected next: ") + next.fileName());
        return;
    }
    if (!m_forward.ready()) {
        logMessage(QStringLiteral("[DBG] next step :: prefetch consistent but not finished yet"));
        return;
    }
    after_crossing(m_forward.target(), m_forward.result(), 0);
    m_lastReadIndex = -1;
    m_waitForKeyframe = false;
    logMessage(QStringLiteral("[INFO] next step :: switched to next (prefetched): ") + m_currentFile.fileName());
    reset_forward_prefetch();
    triggerPrefetch(m_streamId);
    m_busy = false;
    post_tick("read_and_display_next_frame", true);
}

void ZTStreamReadAndControl::step_cross_backward(bool no_key_before_target)
{
    const QFileInfo previous = previous_seek_file();
    if (!previous.exists()) {
        logMessage(no_key_before_target ? QStringLiteral("[INFO] prev step :: no previous file (no KF before target)")
                                        : QStringLiteral("[INFO] prev step :: start of list reached"));
        return;
    }
    if (!prefetch_prev_matches(previous)) {
        reset_backward_prefetch();
        start_prefetch(m_backward, previous, m_streamId);
        if (!no_key_before_target)
            logMessage(QStringLiteral("[INFO] prev step :: prefetch restarted for expected prev: ") +
                       previous.fileName());
        return;
    }
    if (!m_backward.ready()) {
        logMessage(no_key_before_target
                       ? QStringLiteral("[DBG] prev step :: prefetch consistent but not finished (no KF before target)")
                       : QStringLiteral("[DBG] prev step :: prefetch consistent but not finished yet"));
        return;
    }
    const QList<ZTFrame> frames = m_backward.result();
    const int last = int(frames.size()) - 1;
    after_crossing(m_backward.target(), frames, last);
    m_waitForKeyframe = false;
    logMessage(no_key_before_target
                   ? QStringLiteral("[INFO] prev step :: switched to previous (prefetched, no KF before target)")
                   : QStringLiteral("[INFO] prev step :: switched to previous (prefetched): ") +
                         m_currentFile.fileName());
    reset_backward_prefetch();
    triggerPrefetchPrev(m_streamId);
    // The step shows the new file's last frame: going through the backward
    // step from there would pass it over and show the one before it.
    const int key = find_key(last, 0, true);
    if (key < 0)
        return;
    decode_run(key, last);
    emit_position(last);
    m_nextIndex = last;
}

// ---------------------------------------------------------------- another file of the stream

bool ZTStreamReadAndControl::continue_read(const QString &file_name, const QString &stream_id, bool play,
                                           const QString &direction)
{
    logMessage(engineTag + QStringLiteral("continue read :: filename ") + file_name);
    m_paused = false;
    if (file_name.contains(QLatin1String(RecordingLayout::kAudioSuffix))) {
        logMessage(QStringLiteral("[INFO] Vedavaza Canvas :: continue decoding :: audio only"));
        init_audio_and_start(QFileInfo(RecordingLayout::audioIndexPathFor(file_name)));
        return true;
    }
    if (m_streamId != stream_id) {
        logMessage(QStringLiteral("[ERROR] ZTStream read & control :: continue read :: idstream not match"));
        return false;
    }
    const QFileInfo index(RecordingLayout::videoIndexPathFor(file_name));
    init_audio_and_start(index);

    if (m_seekList.contains(index)) {
        logMessage(engineTag + QStringLiteral("continue read :: seek ready :: ") + index.filePath());
        m_currentFile = index;
        load_file_frames(m_seekList, stream_id);
    } else {
        logMessage(engineTag + QStringLiteral("continue read :: seek not ready :: ") + index.filePath());
        m_currentFile = index;
        load_file_frames({index}, stream_id);
        if (m_frames.isEmpty()) {
            logMessage(QStringLiteral("[ERROR] ZTStream read & control :: continue read :: frame list is empty"));
            return false;
        }
    }
    const int n = m_frames.size();
    logMessage(engineTag + QStringLiteral("continue read :: frame List size :: %1 / ").arg(n) + direction);
    const bool next = direction.contains(QLatin1String("next"));
    m_nextIndex = next ? 0 : std::max(0, n - 1);
    if (play) {
        if (next)
            start_forward_timer();
        else
            start_backward_timer();
    }
    return true;
}
