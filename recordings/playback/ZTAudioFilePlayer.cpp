#include "recordings/playback/ZTAudioFilePlayer.h"

#include "app/base/Logging.h"
#include "media/FFmpegStreams.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/reading/MemoryInput.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <chrono>

extern "C" {
#include <libavutil/opt.h>
}

namespace {
const QString audioStreamId = QStringLiteral("1");

// What the output holds may end this far from the position it would be
// heard at and still be played on.
constexpr qint64 heldToleranceMs = 40;

// The start of a recording from its audio file's name
// ({camid}_{yyyyMMdd}_{HHmmss}.ztaudio); -1 when the name has none.
qint64 recordingStartOf(const QString &path)
{
    static const QRegularExpression name(QStringLiteral("_([0-9]{8}_[0-9]{6})\\.ztaudio$"));
    const QRegularExpressionMatch match = name.match(QFileInfo(path).fileName());
    if (!match.hasMatch())
        return -1;
    const QDateTime start = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd_HHmmss"));
    return start.isValid() ? start.toMSecsSinceEpoch() : -1;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

ZTAudioFilePlayer::ZTAudioFilePlayer(const QString &path, QObject *parent)
    : QObject(parent), m_thread(std::make_unique<QThread>()), m_output(this, m_thread.get()), m_path(path)
{
    m_format.setSampleRate(outputRate);
    m_format.setChannelCount(2);
    m_format.setSampleFormat(QAudioFormat::Int16);
    m_output.setFormat(m_format);
    moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, this, &ZTAudioFilePlayer::on_thread_started);
    // Emitted on the ending thread itself, before its event dispatcher goes.
    connect(m_thread.get(), &QThread::finished, this, &ZTAudioFilePlayer::release_parts, Qt::DirectConnection);
}

ZTAudioFilePlayer::~ZTAudioFilePlayer()
{
    if (m_thread && QThread::currentThread() == m_thread.get()) {
        request_stop();
        // A thread cannot delete itself while it runs: leave it to end.
        (void)m_thread.release();
    } else if (m_thread && m_thread->isRunning()) {
        // Not a blocking call: a stop already sent may have ended the
        // thread's event loop, and the call would then never return.
        stop();
        if (!m_thread->wait(5000)) {
            logMessage(QStringLiteral(
                "[ERROR] ZTAudioFilePlayer :: audio thread did not stop in time, leaking it to avoid UB"));
            (void)m_thread.release();
        }
    } else {
        stop_output();
        free_decoder();
        m_reader.reset();
    }
    m_pumpTimer.reset();
    m_queue.clear();
    av_channel_layout_uninit(&m_resamplerInLayout);
}

void ZTAudioFilePlayer::start()
{
    if (!m_thread || m_thread->isRunning())
        return;
    m_stop = false;
    m_thread->start(QThread::InheritPriority);
}

qint64 ZTAudioFilePlayer::fill_output(char *buffer, qint64 n)
{
    // The pulled bytes are heard once the output has played what it holds:
    // they carry the sound of the picture that will be on screen then.
    const qint64 clock = m_videoClock.load() > 0 ? m_clock.at(steadyMs()) : 0;
    const qint64 heard = clock > 0 ? clock + m_output.delayMs() : 0;
    m_queue.pull(buffer, n, heard);
    m_output.pulled(n);
    return n;
}

void ZTAudioFilePlayer::set_video_clock_ms(qlonglong video_clock_ms)
{
    m_clock.set(video_clock_ms, steadyMs());
    m_videoClock.store(video_clock_ms);
}

void ZTAudioFilePlayer::on_thread_started()
{
    logMessage(QStringLiteral("[INFO] ZTAudioFilePlayer :: thread started :: ") + m_path);
    open_reader();
    start_output();
    m_pumpTimer = std::make_unique<QTimer>();
    connect(m_pumpTimer.get(), &QTimer::timeout, this, &ZTAudioFilePlayer::decode_pump);
    m_pumpTimer->start(20);
}

void ZTAudioFilePlayer::open_reader()
{
    const QList<QFileInfo> files{QFileInfo(m_path)};
    m_reader = std::make_unique<ZTAudioVideoFileReader>(files, audioStreamId);
    m_reader->rawMode = true;
    m_reader->readSeekFile(files, audioStreamId, QString(), QString(), false);
    m_blockCount = std::max(0, m_reader->frameCount());
    m_blockTimes.clear();
    m_blockTimes.reserve(m_blockCount);
    for (int i = 0; i < m_blockCount; ++i)
        m_blockTimes.append(ZTFrameIndex::stampToMsecs(m_reader->frameAt(i).get_timestamp()));
    m_nextBlock = 0;
    m_finished = false;
    m_baseTime = -1;
    m_samplesSinceBase = 0;
    m_soundFrom = -1;
    logMessage(
        QStringLiteral("[INFO] ZTAudioFilePlayer :: open reader :: %1 :: blocks %2").arg(m_path).arg(m_blockCount));
}

void ZTAudioFilePlayer::start_output()
{
    m_output.start();
}

void ZTAudioFilePlayer::stop_output()
{
    m_output.stop();
}

void ZTAudioFilePlayer::decode_pump()
{
    if (m_stop || !m_reader)
        return;
    while (!m_stop) {
        if (m_nextBlock >= m_blockCount || m_queue.queuedMs() >= 1000)
            break;
        decode_block(m_nextBlock);
        ++m_nextBlock;
    }
    if (!m_finished && m_blockCount > 0 && m_nextBlock >= m_blockCount) {
        m_finished = true;
        emit parsing_finished();
    }
    if (m_finished && !m_nextPath.isEmpty() && !m_stop)
        decode_ahead_into_next();
}

// The output is the platform's delay ahead of the picture: the sound past
// the end of this recording is the next one's, queued before the picture
// crosses. Its blocks are placed on their own stamps.
void ZTAudioFilePlayer::decode_ahead_into_next()
{
    logMessage(QStringLiteral("[INFO] ZTAudioFilePlayer :: decode ahead :: ") + m_nextPath);
    m_previousPath = m_path;
    m_path = m_nextPath;
    m_nextPath.clear();
    open_reader();
    // Where two recordings overlap (the encoder's priming before the new
    // one's start, the padding after the old one's end), each plays within
    // its own bounds: the new one from its start on.
    m_soundFrom = recordingStartOf(m_path);
    if (m_soundFrom > 0)
        m_queue.cutFrom(m_soundFrom);
    if (m_decoder)
        avcodec_flush_buffers(m_decoder.get());
    m_decodedAhead = true;
    decode_pump();
}

void ZTAudioFilePlayer::queue_next_ztaudio_file(QString filepath)
{
    m_nextPath = filepath;
    if (m_finished && !m_nextPath.isEmpty())
        decode_ahead_into_next();
}

void ZTAudioFilePlayer::decode_block(int index)
{
    const QString at = QString::number(index);
    if (!m_reader->readFrame(false, index, audioStreamId)) {
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: readFrame failed at ") + at);
        return;
    }
    const QByteArray bytes = m_reader->rawBlock;
    if (bytes.isEmpty()) {
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: empty block ") + at);
        return;
    }
    const qint64 blockStart = index < m_blockTimes.size() ? m_blockTimes.at(index) : -1;
    if (blockStart < 0) {
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: invalid timestamp at ") + at);
        return;
    }

    MemoryInput input;
    switch (input.open(bytes, "mpegts")) {
    case MemoryInput::Result::Ok:
        break;
    case MemoryInput::Result::NoMemory:
        return;
    case MemoryInput::Result::OpenFailed:
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: open_input failed at ") + at);
        return;
    case MemoryInput::Result::StreamInfoFailed:
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: find_stream_info failed at ") + at);
        return;
    }
    AVFormatContext *format = input.context();
    const int streamIndex = ff::firstAudioStream(format);
    if (streamIndex < 0 || !init_decoder(format->streams[streamIndex]->codecpar)) {
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: no audio stream / decoder at ") + at);
        return;
    }

    // Blocks that follow the running sample line play as one line; the
    // index's stamp takes over only after a jump.
    const qint64 lineEnd = m_baseTime + m_samplesSinceBase * 1000 / outputRate;
    if (m_baseTime == -1 || std::abs(blockStart - lineEnd) > 500) {
        m_baseTime = blockStart;
        m_samplesSinceBase = 0;
    }

    ff::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return;
    bool playable = true;
    while (playable && !m_stop && av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(m_decoder.get(), packet.get()) >= 0) {
            while (playable && avcodec_receive_frame(m_decoder.get(), m_decodedFrame.get()) >= 0) {
                playable = convert_and_queue(m_decodedFrame.get());
                av_frame_unref(m_decodedFrame.get());
            }
        }
        av_packet_unref(packet.get());
    }
    if (!playable) {
        // The decoder stays: the next block may well be of a form the
        // resampler takes.
        avcodec_flush_buffers(m_decoder.get());
        logMessage(
            QStringLiteral("[WARN] ZTAudioFilePlayer :: decode block :: block skipped, cannot be resampled :: ") + at);
    }
}

bool ZTAudioFilePlayer::convert_and_queue(const AVFrame *frame)
{
    if (!init_resampler(frame))
        return false;
    AVFrame *out = m_convertedFrame.get();
    av_frame_unref(out);
    out->sample_rate = outputRate;
    out->format = AV_SAMPLE_FMT_S16;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&out->ch_layout, &stereo);
    const int result = swr_convert_frame(m_resampler.get(), out, frame);
    if (result < 0) {
        logMessage(QStringLiteral("[WARN] ZTAudioFilePlayer :: swr_convert_frame failed :: ") +
                   QString::number(result));
        return true;
    }
    if (out->nb_samples <= 0)
        return true;
    const qint64 start = m_baseTime + m_samplesSinceBase * 1000 / outputRate;
    const qint64 skipped =
        m_soundFrom > start ? std::min<qint64>(out->nb_samples, (m_soundFrom - start) * outputRate / 1000) : 0;
    if (skipped < out->nb_samples) {
        m_queue.push(start + skipped * 1000 / outputRate, reinterpret_cast<const char *>(out->data[0]) + skipped * 4,
                     qsizetype(out->nb_samples - skipped) * 4);
        m_soundFrom = -1;
    }
    m_samplesSinceBase += out->nb_samples;
    return true;
}

bool ZTAudioFilePlayer::init_decoder(const AVCodecParameters *parameters)
{
    // A file whose audio has another codec, rate or layout gets a decoder of
    // its own instead of being fed to the previous one.
    if (m_decoder && (m_decoder->codec_id != parameters->codec_id ||
                      (parameters->sample_rate > 0 && m_decoder->sample_rate != parameters->sample_rate) ||
                      (parameters->ch_layout.nb_channels > 0 &&
                       av_channel_layout_compare(&m_decoder->ch_layout, &parameters->ch_layout) != 0)))
        free_decoder();

    if (!m_decoder) {
        const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) {
            logMessage(QStringLiteral("[ERROR] ZTAudioFilePlayer :: decoder not found for codec id ") +
                       QString::number(int(parameters->codec_id)));
            free_decoder();
            return false;
        }
        ff::CodecContextPtr context(avcodec_alloc_context3(codec));
        if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
            avcodec_open2(context.get(), codec, nullptr) < 0) {
            free_decoder();
            return false;
        }
        if (context->sample_rate < 1)
            context->sample_rate = 8000;
        if (context->ch_layout.nb_channels < 1)
            av_channel_layout_default(&context->ch_layout, 1);
        m_decoder = std::move(context);
    }
    if (!m_decodedFrame)
        m_decodedFrame.reset(av_frame_alloc());
    if (!m_convertedFrame)
        m_convertedFrame.reset(av_frame_alloc());
    if (!m_decodedFrame || !m_convertedFrame) {
        free_decoder();
        return false;
    }
    return true;
}

bool ZTAudioFilePlayer::init_resampler(const AVFrame *frame)
{
    AVChannelLayout layout{};
    if (frame->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&layout, &frame->ch_layout);
    else
        av_channel_layout_default(&layout, 1);
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : m_decoder->sample_rate;
    const bool same = m_resampler && m_resamplerInRate == rate && m_resamplerInFormat == frame->format &&
                      av_channel_layout_compare(&m_resamplerInLayout, &layout) == 0;
    if (same) {
        av_channel_layout_uninit(&layout);
        return true;
    }

    m_resampler.reset();
    SwrContext *raw = swr_alloc();
    ff::SwrContextPtr resampler(raw);
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    bool ok = raw && av_opt_set_chlayout(raw, "ichl", &layout, 0) >= 0 &&
              av_opt_set_sample_fmt(raw, "in_sample_fmt", AVSampleFormat(frame->format), 0) >= 0 &&
              av_opt_set_int(raw, "in_sample_rate", rate, 0) >= 0 &&
              av_opt_set_chlayout(raw, "ochl", &stereo, 0) >= 0 &&
              av_opt_set_sample_fmt(raw, "out_sample_fmt", AV_SAMPLE_FMT_S16, 0) >= 0 &&
              av_opt_set_int(raw, "out_sample_rate", outputRate, 0) >= 0 && swr_init(raw) >= 0;
    if (!ok) {
        // Only the resampler goes: this runs inside the decoder's receive
        // loop, which must keep its decoder.
        logMessage(QStringLiteral("[ERROR] ZTAudioFilePlayer :: swr_init failed"));
        av_channel_layout_uninit(&layout);
        m_resamplerInRate = 0;
        m_resamplerInFormat = -1;
        return false;
    }
    m_resampler = std::move(resampler);
    m_resamplerInRate = rate;
    m_resamplerInFormat = frame->format;
    av_channel_layout_uninit(&m_resamplerInLayout);
    m_resamplerInLayout = layout; // takes over the copy
    return true;
}

void ZTAudioFilePlayer::free_decoder()
{
    m_resampler.reset();
    m_decodedFrame.reset();
    m_convertedFrame.reset();
    m_decoder.reset();
    m_resamplerInRate = 0;
    m_resamplerInFormat = -1;
}

void ZTAudioFilePlayer::reset_queue()
{
    m_queue.clear();
    if (m_decoder)
        avcodec_flush_buffers(m_decoder.get());
    m_resampler.reset();
    m_resamplerInRate = 0;
    m_baseTime = -1;
    m_samplesSinceBase = 0;
    m_soundFrom = -1;
}

int ZTAudioFilePlayer::block_index_for_ms(qint64 ms) const
{
    int found = 0;
    for (int i = 0; i < m_blockTimes.size(); ++i) {
        const qint64 time = m_blockTimes.at(i);
        if (time < 0)
            continue;
        if (time > ms)
            break;
        found = i;
    }
    return found;
}

void ZTAudioFilePlayer::seek(qlonglong video_clock_ms)
{
    if (m_queue.covers(video_clock_ms)) {
        // The queued line already holds that sound (a crossing into the
        // sound decoded ahead): it plays on unbroken.
        logMessage(QStringLiteral("[INFO] ZTAudioFilePlayer :: seek %1 ms -> queued").arg(video_clock_ms));
    } else {
        reset_queue();
        if (m_decodedAhead && !m_blockTimes.isEmpty() && video_clock_ms < m_blockTimes.first()) {
            // The picture is still in the recording decoded ahead from.
            m_nextPath = m_path;
            m_path = m_previousPath;
            m_decodedAhead = false;
            open_reader();
        }
        m_nextBlock = m_reader ? block_index_for_ms(video_clock_ms) : 0;
        m_finished = false;
        logMessage(
            QStringLiteral("[INFO] ZTAudioFilePlayer :: seek %1 ms -> block %2").arg(video_clock_ms).arg(m_nextBlock));
        // The sound of the new position is there before the next pull.
        decode_pump();
    }
    // A suspended output is judged when it resumes.
    if (m_output.exists() && !m_output.suspended() && !held_sound_belongs())
        m_output.drop();
}

void ZTAudioFilePlayer::change_ztaudio_file(QString filepath)
{
    if (m_decodedAhead && filepath == m_path)
        return; // already decoded on into it
    m_decodedAhead = false;
    m_nextPath.clear();
    m_path = filepath;
    open_reader();
    reset_queue();
}

void ZTAudioFilePlayer::pause()
{
    m_clock.pause(steadyMs());
    m_output.suspend();
}

void ZTAudioFilePlayer::resume()
{
    m_clock.resume(steadyMs());
    if (!m_output.exists())
        return;
    // After a pause at the same position what the output holds is still
    // the picture's sound; after a seek, a speed change or another file it
    // is not, and goes.
    if (held_sound_belongs())
        m_output.resume();
    else
        m_output.drop();
}

bool ZTAudioFilePlayer::held_sound_belongs()
{
    const qint64 soundEnd = m_queue.lastPullEnd();
    const qint64 clock = m_clock.at(steadyMs());
    if (soundEnd < 0 || clock <= 0)
        return false;
    return std::abs(soundEnd - (clock + m_output.delayMs())) <= heldToleranceMs;
}

void ZTAudioFilePlayer::request_stop()
{
    m_stop = true;
    release_parts();
    if (m_thread)
        m_thread->quit();
}

void ZTAudioFilePlayer::stop()
{
    m_stop = true;
    // Thread-safe: Qt's quit takes the thread's own lock, which its teardown
    // takes too, where an event posted to the thread races that teardown.
    if (m_thread)
        m_thread->quit();
}

void ZTAudioFilePlayer::release_parts()
{
    if (m_pumpTimer)
        m_pumpTimer->stop();
    m_pumpTimer.reset();
    stop_output();
    free_decoder();
    m_reader.reset();
}
