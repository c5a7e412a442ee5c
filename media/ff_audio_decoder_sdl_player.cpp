/*
 * Plays the audio of a network stream through SDL: FFmpeg reads and decodes it, a resampler turns
 * it into 16-bit stereo, and the result is queued on an SDL device. On the object's own thread,
 * run builds the address and calls directStreaming, which opens input, decoder and device in that
 * order and then plays until the end. get_stream_with_libcurl is a second way in: it fetches the
 * address to learn the content type and starts the same playback from inside the write callback.
 * The stop flag ends each of these loops, the time of last activity drives the read timeout, and
 * the byte counter feeds the rate message.
 */
#include "media/ff_audio_decoder_sdl_player.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"
#include "media/FFmpegStreams.h"
#include "media/Http_header_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <SDL2/SDL.h>

#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr qint64 kReadTimeoutTicks = 100000000; // 10 s in 100 ns ticks
constexpr int kOutRate = 48000;

// av_dict_set may replace the dictionary, so the owning pointer lets go of it for the call and
// takes back whatever comes out. Key and value are copied.
void setOption(ff::DictPtr &dict, const char *key, const char *value)
{
    AVDictionary *raw = dict.release();
    av_dict_set(&raw, key, value, 0);
    dict.reset(raw);
}

} // namespace

ff_audio_decoder_sdl_player::ff_audio_decoder_sdl_player(const QString &scheme, const QString &host,
                                                         const QString &loggedAddress, const QString &port,
                                                         const QString &path)
    : m_path(path), m_scheme(scheme), m_host(host), m_port(port), m_loggedAddress(loggedAddress)
{
    logMessage("[INFO] Audio Streamdecoder :: url " + loggedAddress);
    // SDL picks its own driver on this platform.
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        logMessage(QString("[INFO] Audio Streamdecoder :: Audio Driver ") + SDL_GetAudioDriver(i));
    // The timer has no parent; stop_and_delete_timer deletes it. Its 3000 ms interval is the same
    // 3000 that calculate_bandwidth divides by, so change both together.
    m_rateTimer = new QTimer;
    connect(m_rateTimer, &QTimer::timeout, this, &ff_audio_decoder_sdl_player::calculate_bandwidth);
    // The signal is also emitted from the playback thread, while this object lives in its
    // creator's thread. The automatic connection then queues the call, so the timer is stopped and
    // deleted in the thread it belongs to.
    connect(this, &ff_audio_decoder_sdl_player::stop_timer, this, &ff_audio_decoder_sdl_player::stop_and_delete_timer);
    m_rateTimer->start(3000);
}

// Starts no rate timer, so this form sends no rate messages. Because the address is set already,
// run takes it as it is and keeps the source's sample rate.
ff_audio_decoder_sdl_player::ff_audio_decoder_sdl_player(const QUrl &url) : m_url(url.toString()) {}

ff_audio_decoder_sdl_player::~ff_audio_decoder_sdl_player()
{
    logMessage("[INFO] Audio decoder :: destroy");
    logMessage(QString("[INFO] Audio decoder :: Destroy :: is running %1").arg(isRunning() ? 1 : 0));
    // Waits at most 20 times 500 ms, 10 s in all. The stop flag is raised only after the first
    // wait, which gives a thread that is about to end the time to do so by itself.
    for (int pass = 0; pass < 20 && isRunning(); ++pass) {
        logMessage(QString("[INFO] Audio decoder :: Destroy :: wait %1").arg(pass));
        wait(500);
        m_stop.store(true);
    }
    // A playback started from the libcurl fetch has no thread to close it.
    closeStream();
    m_headerParser.reset();
    stop_and_delete_timer();
}

// Monotonic time in 100 ns ticks since the first call, so a change of the system clock cannot
// trigger or delay the read timeout. All instances share the one clock, whose start is thread-safe
// as a local static.
qint64 ff_audio_decoder_sdl_player::ticksNow()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 100;
}

// The Mbit limit is where rounding to kbit would give 1000: 999499 becomes "999 kbit/s", 999500
// becomes "1.0 Mbit/s". Adding 500 before the division rounds to the nearest kbit.
QString ff_audio_decoder_sdl_player::rateText(qint64 bitsPerSecond)
{
    if (bitsPerSecond <= 999)
        return QString("%1 %2").arg(bitsPerSecond).arg(tr("bit/s"));
    if (bitsPerSecond > 999499)
        return QString("%1 %2").arg(double(bitsPerSecond) / 1000000.0, 0, 'f', 1).arg(tr("Mbit/s"));
    return QString("%1 %2").arg((bitsPerSecond + 500) / 1000).arg(tr("kbit/s"));
}

void ff_audio_decoder_sdl_player::calculate_bandwidth()
{
    // Reads and clears in one atomic step, so bytes that the playback thread adds meanwhile count
    // for the next window. 48000 bytes in 3 s give 48000 * 8000 / 3000 = 128000 bit/s.
    const qint64 bytes = m_byteCounter.exchange(0);
    const qint64 rate = bytes * 8000 / 3000;
    emit send_message("GREEN", "Audio playing : " + rateText(rate));
}

void ff_audio_decoder_sdl_player::stop_and_delete_timer()
{
    logMessage("[INFO] Audio Streamdecoder :: stop_and_delete_timer");
    // Several paths ask for this, the destructor among them, so a second call must find the
    // pointer null and do nothing.
    if (!m_rateTimer)
        return;
    m_rateTimer->stop();
    delete m_rateTimer;
    m_rateTimer = nullptr;
}

// Only asks: it does not wait for the thread, which sees the flag in its loops and, while blocked
// in a network read, through onInterrupt.
void ff_audio_decoder_sdl_player::requestStop(bool withMessage)
{
    emit stop_timer();
    if (withMessage)
        emit send_message("WHITE", "Audio stream closing.");
    m_stop.store(true);
}

// Returns true whatever happens, so that an opening step can report and return false in one
// statement with "return !fail(...)". The stop flag it sets also ends the loops above the failed
// step.
bool ff_audio_decoder_sdl_player::fail(const QString &text)
{
    m_stop.store(true);
    emit send_message("RED", text);
    emit stop_timer();
    return true;
}

// --- thread body -------------------------------------------------------------

void ff_audio_decoder_sdl_player::run()
{
    m_stop.store(false);
    emit send_message("ORANGE", "Audio starting...");
    // An address handed over whole plays at the source's own rate; one put together from its parts
    // is resampled to kOutRate.
    bool keepRate = true;
    if (m_url.isEmpty()) {
        m_url = m_scheme + "://" + m_host + ":" + m_port + m_path;
        keepRate = false;
    }
    directStreaming(keepRate);

    // Closing the device drops what is still queued, so the rest gets up to 200 * 50 ms = 10 s to
    // be heard. A stop request cuts this short.
    if (m_deviceOpen) {
        for (int pass = 0; pass < 200 && !m_stop.load() && SDL_GetQueuedAudioSize(m_device) != 0; ++pass)
            QThread::msleep(50);
    }
    logMessage("[INFO] Audio decoder :: thread quit");
    closeStream();
    quit();
}

// FFmpeg calls this again and again while it blocks on the network; a result other than 0 aborts
// the operation. That happens on a stop request or after 10 s without activity. Only the timeout
// sets m_interrupted, which lets decodeAndPlay tell the two apart.
int ff_audio_decoder_sdl_player::onInterrupt(void *user)
{
    auto *self = static_cast<ff_audio_decoder_sdl_player *>(user);
    if (self->m_stop.load())
        return 1;
    const qint64 elapsed = ticksNow() - self->m_lastActivity.load();
    if (elapsed < kReadTimeoutTicks)
        return 0;
    logMessage(QString("[INFO] Audio Streamdecoder :: timeout read frame %1").arg(elapsed / 10000));
    self->m_interrupted.store(1);
    return 1;
}

// Blocks the calling thread until playback ends. The result is true when the stream ended, timed
// out or failed, and false when a stop request ended it between two good reads.
bool ff_audio_decoder_sdl_player::directStreaming(bool keepRate)
{
    m_playbackStarted = true;
    m_decodingActive = true;
    logMessage("[INFO] Audio Streamdecoder :: DO DIRECT STREAMING ::  " + m_url);
    m_audio = std::make_unique<AudioContext>();
    // onInterrupt measures from this time, so it has to be fresh before the first blocking call;
    // an old value would abort the open at once.
    m_lastActivity.store(ticksNow());

    if (!openInput(keepRate) || !openDecoder(keepRate))
        return true;
    // The resampler's output, the frames it fills and the device must share one rate. openDecoder
    // has already replaced a missing sample rate, so this is not 0.
    m_outRate = keepRate ? m_audio->decoder->sample_rate : kOutRate;
    if (!openDevice(m_outRate))
        return true;

    bool result = false;
    // decodeAndPlay has a loop of its own and comes back with false only once a stop was
    // requested, so this outer loop then ends as well.
    do {
        if (m_decodingActive)
            result = decodeAndPlay();
        QThread::msleep(100);
    } while (!m_stop.load() && !result);
    return result;
}

bool ff_audio_decoder_sdl_player::openInput(bool keepRate)
{
    // These options trade robustness for a quick start and little delay; probing, for example, is
    // limited to 10000 bytes.
    ff::DictPtr options;
    setOption(options, "fflags", "nobuffer");
    setOption(options, "flags", "low_delay");
    setOption(options, "analyzeduration", "0");
    setOption(options, "flush_packets", "1");
    setOption(options, "probesize", "10000");
    if (keepRate)
        setOption(options, "reset_timestamps", "1");
    // Only network protocols: the address comes from outside.
    setOption(options, "protocol_whitelist", "http,https,tcp,tls");
    setOption(options, "tls_verify", "1");
    const QByteArray caFile = DeploymentSettings::value("tls/ca_file").toUtf8();
    if (!caFile.isEmpty())
        setOption(options, "ca_file", caFile.constData());

    // Allocated by hand because the interrupt callback must be in place before
    // avformat_open_input, which can already block on the network.
    AVFormatContext *input = avformat_alloc_context();
    if (!input)
        return !fail("Audio stream error : Could not open stream.");
    input->interrupt_callback.callback = &ff_audio_decoder_sdl_player::onInterrupt;
    input->interrupt_callback.opaque = this;

    logMessage("[INFO] Audio Streamdecoder :: open input " + m_url);
    AVDictionary *raw = options.release();
    // A failed open frees the context and sets input to null, so m_input takes ownership only
    // after success. The dictionary comes back with the unused options and is owned again in both
    // cases.
    const int code = avformat_open_input(&input, m_url.toUtf8().constData(), nullptr, &raw);
    options.reset(raw);
    if (code != 0) {
        logMessage(QString("[ERROR] Audio Streamdecoder :: Could not open %1 // error %2").arg(m_url).arg(code));
        return !fail("Audio stream error : Could not open stream.");
    }
    m_input.reset(input);

    logMessage("[INFO] Audio Streamdecoder :: find stream info");
    if (avformat_find_stream_info(m_input.get(), nullptr) < 0) {
        logMessage("[ERROR] Audio Streamdecoder :: Could not retrieve stream info from " + m_url);
        return !fail("Audio stream error : Could not retrieve stream info.");
    }
    av_dump_format(m_input.get(), 0, m_url.toUtf8().constData(), 0);
    logMessage(QString("[INFO] Audio Streamdecoder :: streams %1").arg(m_input->nb_streams));
    m_audio->streamIndex = ff::firstAudioStream(m_input.get());
    logMessage(QString("[INFO] Audio Streamdecoder :: stream index %1").arg(m_audio->streamIndex));
    if (m_audio->streamIndex < 0) {
        logMessage("[ERROR] Audio Streamdecoder :: Could not retrieve audio stream from " + m_url);
        return !fail("Audio stream error : Could not retrieve audio stream.");
    }
    return true;
}

// Needs the input and stream index that openInput found. The decoder is opened first because the
// resampler is set up from the decoder's rate, layout and sample format.
bool ff_audio_decoder_sdl_player::openDecoder(bool keepRate)
{
    const AVCodecParameters *par = m_input->streams[m_audio->streamIndex]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        logMessage(QString("[ERROR] Audio Streamdecoder :: Failed to open codec id %1 in %2")
                       .arg(int(par->codec_id))
                       .arg(m_url));
        return !fail("Audio stream error : Failed to open codec.");
    }
    m_audio->decoder.reset(avcodec_alloc_context3(codec));
    if (!m_audio->decoder) {
        logMessage("[ERROR] Audio Streamdecoder :: Failed to allocate context in " + m_url);
        return !fail("Audio stream error : Failed to allocate context.");
    }
    if (avcodec_parameters_to_context(m_audio->decoder.get(), par) < 0) {
        logMessage("[ERROR] Audio Streamdecoder :: Failed to set parameters in " + m_url);
        return !fail("Audio stream error : Failed to to set parameters.");
    }
    if (avcodec_open2(m_audio->decoder.get(), codec, nullptr) < 0) {
        logMessage(QString("[ERROR] Audio Streamdecoder :: Failed to open decoder for stream %1 in %2")
                       .arg(m_audio->streamIndex)
                       .arg(m_url));
        return !fail("Audio stream error : Failed to open decoder for stream.");
    }
    m_audio->resampler.reset(swr_alloc());
    m_audio->decoded.reset(av_frame_alloc());
    m_audio->resampled.reset(av_frame_alloc());
    if (!m_audio->decoded) {
        logMessage("[ERROR] Audio Streamdecoder :: Error allocating the decode frame");
        return !fail("Audio stream error :  Error allocating the decode frame.");
    }
    if (!m_audio->resampled) {
        logMessage("[ERROR] Audio Streamdecoder :: Error allocating the transcode frame");
        return !fail("Audio stream error :  Error allocating the transcode frame.");
    }

    AVCodecContext *dec = m_audio->decoder.get();
    // The resampler cannot be set up without a rate and a layout, so a stream that names neither
    // is taken as 8000 Hz mono. Each default applies on its own.
    if (dec->sample_rate == 0)
        dec->sample_rate = 8000;
    if (dec->ch_layout.nb_channels < 1) {
        av_channel_layout_uninit(&dec->ch_layout);
        av_channel_layout_default(&dec->ch_layout, 1);
    }
    // Stereo with 16-bit samples is also what openDevice asks for and what queueDecodedFrame sets
    // on its frames; the three must change together.
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    int outRate = kOutRate;
    if (keepRate) {
        outRate = dec->sample_rate;
        logMessage("[INFO] Audio Streamdecoder :: Define specific out formats for MPEG");
    }
    logMessage(QString("[INFO] Audio Streamdecoder :: in sample rate %1").arg(dec->sample_rate));
    logMessage(QString("[INFO] Audio Streamdecoder :: in_channels %1").arg(dec->ch_layout.nb_channels));

    // swr_alloc_set_opts2 allocates a context if it gets null, and frees it and clears the pointer
    // on failure. The owner therefore lets go before the call and takes the outcome afterwards,
    // before the error check.
    SwrContext *swr = m_audio->resampler.release();
    const int set = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, outRate, &dec->ch_layout, dec->sample_fmt,
                                        dec->sample_rate, 0, nullptr);
    m_audio->resampler.reset(swr);
    if (set < 0 || swr_init(m_audio->resampler.get()) < 0) {
        logMessage("[ERROR] Audio Streamdecoder :: ERROR OPEN RESAMPLE");
        return !fail("Audio stream error :  Error open resampler.");
    }
    return true;
}

bool ff_audio_decoder_sdl_player::openDevice(int outRate)
{
    SDL_AudioSpec want{};
    want.freq = outRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    // Without a callback the device plays what SDL_QueueAudio hands it.
    want.callback = nullptr;

    // SDL's audio subsystem is ours for the time of the playback.
    if (!m_sdlAudioInit) {
        // The flag pairs this with SDL_QuitSubSystem in closeStream. A failure is only logged
        // here; the device open below is what ends the playback.
        m_sdlAudioInit = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!m_sdlAudioInit)
            logMessage(QString("[ERROR] Audio Streamdecoder :: SDL audio init :: ") + SDL_GetError());
    }
    logMessage("[INFO] Audio Streamdecoder :: List audio devices");
    for (int i = 0; i < SDL_GetNumAudioDevices(0); ++i)
        logMessage(
            QString("[INFO] Audio Streamdecoder :: Audio device %1 : %2").arg(i).arg(SDL_GetAudioDeviceName(i, 0)));
    SDL_AudioSpec have{};
    // A null name selects the default device and the first 0 means playback. The last 0 allows no
    // deviation from the wanted format, so SDL converts by itself if the hardware differs.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        logMessage(QString("[ERROR] Audio Streamdecoder :: Open device :: ") + SDL_GetError());
        return !fail("Audio stream error :  Open device");
    }
    logMessage(QString("[INFO] Audio Streamdecoder :: Device open :: %1").arg(m_device));
    m_deviceOpen = true;
    // SDL opens a device paused; without this call the queue would fill and nothing would be
    // heard.
    SDL_PauseAudioDevice(m_device, 0);
    // Time spent opening the device must not count against the next read's timeout.
    m_lastActivity.store(ticksNow());
    return true;
}

// Reads and plays packets until the stream ends, a read times out or a stop is requested. True
// means there is nothing more to play, including after an error; false means the loop was left by
// a stop request while the last read was still good.
bool ff_audio_decoder_sdl_player::decodeAndPlay()
{
    m_interrupted.store(0);
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        logMessage("[ERROR] Audio Streamdecoder :: decode and play data :: av_packet_alloc failed");
        return true;
    }
    int read = av_read_frame(m_input.get(), packet.get());
    while (read >= 0 && !m_stop.load() && m_interrupted.load() == 0) {
        // Renewed with every packet, so the 10 s limit applies to the gap between packets and not
        // to the whole playback.
        m_lastActivity.store(ticksNow());
        m_byteCounter.fetch_add(packet->size);
        // Packets of the container's other streams are not for this decoder.
        if (packet->stream_index == m_audio->streamIndex && !playPacket(packet.get()))
            return true;
        // Drops the packet's data before the next read fills the same packet. On the early return
        // above, the owning pointer frees it.
        av_packet_unref(packet.get());
        read = av_read_frame(m_input.get(), packet.get());
    }
    m_decodingActive = false;
    if (read >= 0 && m_interrupted.load() != 1)
        return false;
    logMessage("[INFO] Audio Streamdecoder :: audio interrupted return true");
    return true;
}

// False means that fail has already reported the error and playback must end; true means go on,
// even if the packet gave no sound.
bool ff_audio_decoder_sdl_player::playPacket(AVPacket *packet)
{
    if (avcodec_send_packet(m_audio->decoder.get(), packet) < 0) {
        logMessage("[ERROR] Audio Streamdecoder :: decode and play data :: Error submitting the packet to the decoder");
        fail("Audio stream error :  Error decode frame.");
        return false;
    }
    const int ret = avcodec_receive_frame(m_audio->decoder.get(), m_audio->decoded.get());
    // The decoder needs more input before it can give a frame. This is no failure: the next packet
    // is simply fed to it.
    if (ret == AVERROR(EAGAIN)) {
        logMessage("[ERROR] Audio Streamdecoder :: decode and play data :: ret == AVERROR(EAGAIN)");
        return true;
    }
    if (ret == AVERROR_EOF) {
        logMessage("[ERROR] Audio Streamdecoder :: decode and play data :: ret == AVERROR(AVERROR_EOF)");
        return true;
    }
    if (ret < 0) {
        logMessage("[ERROR] Audio Streamdecoder :: decode and play data :: Error during decoding");
        fail("Audio stream error :  Error decode frame.");
        return false;
    }
    queueDecodedFrame();
    return true;
}

void ff_audio_decoder_sdl_player::queueDecodedFrame()
{
    AVFrame *out = m_audio->resampled.get();
    // Dropping the old buffers makes swr_convert_frame allocate new ones that fit this frame. It
    // also clears layout, rate and format, so these must be set again each time.
    av_frame_unref(out);
    av_channel_layout_default(&out->ch_layout, 2);
    out->sample_rate = m_outRate;
    out->format = AV_SAMPLE_FMT_S16;
    const int converted = swr_convert_frame(m_audio->resampler.get(), out, m_audio->decoded.get());
    av_frame_unref(m_audio->decoded.get());
    // The resampler may keep a short input back for the next call, which leaves nothing to queue
    // now.
    if (converted < 0 || out->nb_samples <= 0)
        return;
    // nb_samples counts per channel, and alignment 1 adds no padding: 1024 samples * 2 channels *
    // 2 bytes = 4096 bytes.
    const int size = av_samples_get_buffer_size(nullptr, 2, out->nb_samples, AV_SAMPLE_FMT_S16, 1);
    if (size <= 0)
        return;
    // Mixed onto itself: twice the level, clipped to 16 bits.
    SDL_MixAudioFormat(out->data[0], out->data[0], AUDIO_S16LSB, Uint32(size), SDL_MIX_MAXVOLUME);
    // SDL copies the samples, so the frame can be used again at once. A failed call loses only
    // this frame's sound; playback goes on.
    if (SDL_QueueAudio(m_device, out->data[0], Uint32(size)) != 0) {
        const char *error = SDL_GetError();
        logMessage(QString("[ERROR] Audio Streamdecoder :: decode and play data :: SDL_QueueAudio ") + error);
        printf(" %s\n", error);
    }
}

// May run twice, at the end of run and again in the destructor: the flags and the emptied pointers
// make the second call do nothing. The device is closed before the audio subsystem it depends on.
void ff_audio_decoder_sdl_player::closeStream()
{
    logMessage("[INFO] Audio Streamdecoder :: close");
    if (m_deviceOpen) {
        logMessage(QString("[INFO] Audio Streamdecoder :: SDL close audio device :: %1").arg(m_device));
        SDL_CloseAudioDevice(m_device);
        m_deviceOpen = false;
    }
    if (m_sdlAudioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_sdlAudioInit = false;
    }
    m_input.reset();
    m_audio.reset();
}

// --- fetch over libcurl ------------------------------------------------------

int ff_audio_decoder_sdl_player::get_stream_with_libcurl(const QString &scheme, const QString &host,
                                                         const QString &path, const QString &port)
{
    logMessage("[INFO] Audio Streamdecoder :: get_stream_with_libcurl :: " + path);
    // directStreaming opens this same address over a connection of its own; the transfer here
    // serves to learn the content type.
    m_url = scheme + "://" + host + ":" + port + path;
    logMessage("[INFO] Audio Streamdecoder :: get_stream_with_libcurl :: create url :: " + m_url);
    if (!m_headerParser)
        m_headerParser = std::make_unique<Http_header_parser>();

    using CurlEasy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    using CurlMulti = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
    // multi is declared last and so destroyed first; the easy handle is taken out of it before
    // that. Both returns of this method give 1, so the result does not tell success from failure.
    CurlEasy easy(curl_easy_init(), curl_easy_cleanup);
    CurlMulti multi(curl_multi_init(), curl_multi_cleanup);
    if (!easy || !multi)
        return 1;
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which is not suited to a program with
    // several threads.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    const QByteArray caFile = DeploymentSettings::value("tls/ca_file").toUtf8();
    if (scheme.contains("https")) {
        // The parsed CA store may be reused for 604800 s, which is 7 days, before it is loaded
        // again.
        curl_easy_setopt(easy.get(), CURLOPT_CA_CACHE_TIMEOUT, 604800L);
        if (!caFile.isEmpty())
            curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.constData());
    }
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &ff_audio_decoder_sdl_player::onCurlWrite);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &ff_audio_decoder_sdl_player::onCurlHeader);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, this);
    curl_multi_add_handle(multi.get(), easy.get());

    int running = 1;
    while (running) {
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc == CURLM_OK && running)
            mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            logMessage("[INFO] Audio Streamdecoder :: get_stream_with_libcurl :: break after mc");
            break;
        }
        int pending = 0;
        // The message queue is emptied on each pass. CURLMSG_DONE also arrives for a transfer that
        // the write callback broke off.
        while (CURLMsg *msg = curl_multi_info_read(multi.get(), &pending)) {
            if (msg->msg == CURLMSG_DONE)
                logMessage("[INFO] Audio Streamdecoder :: get_stream_with_libcurl :: transfer completed");
        }
    }
    logMessage("[INFO] Audio Streamdecoder :: get_stream_with_libcurl :: curl handle cleanup");
    curl_multi_remove_handle(multi.get(), easy.get());
    return 1;
}

size_t ff_audio_decoder_sdl_player::onCurlHeader(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<ff_audio_decoder_sdl_player *>(user);
    // libcurl hands over one header line per call, without a terminating zero, hence the explicit
    // length. Lines are parsed only until the parser reports its header found.
    if (self->m_headerParser && !self->m_headerParser->isHeaderFound())
        self->m_headerParser->parse(QByteArray(data, qsizetype(size * count)));
    return size * count;
}

size_t ff_audio_decoder_sdl_player::onCurlWrite(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<ff_audio_decoder_sdl_player *>(user);
    const size_t bytes = size * count;
    logMessage(QString("[INFO] Audio Streamdecoder :: WriteMemoryCallback :: realsize : %1").arg(bytes));
    self->read_stream(data, int(bytes));
    // read_stream returns only after the whole playback if it started one, so the fetch has then
    // served its purpose. Returning a count other than the one received makes libcurl abort the
    // transfer.
    if (self->m_stop.load() || self->m_playbackStarted) {
        logMessage("[INFO] Audio Streamdecoder :: WriteMemoryCallback :: stop thread detected");
        return bytes + 1;
    }
    return bytes;
}

void ff_audio_decoder_sdl_player::read_stream(char *buffer_curl, int array_size)
{
    if (!buffer_curl)
        logMessage("[ERROR] Audio Streamdecode :: get stream :: buffer curl is null");
    m_byteCounter.fetch_add(array_size);
    // The content type decides what happens with the body, so until it is known the bytes are only
    // counted.
    if (!m_headerParser || !m_headerParser->isHeaderFound())
        return;
    const QString type = m_headerParser->contentType();
    // The bytes at hand are not played: directStreaming reads the stream from m_url itself, at the
    // source's own rate, and blocks here until it ends.
    if (type == "audio/aac" || type == "audio/mpeg") {
        directStreaming(true);
        return;
    }
    logMessage("[INFO] Audio Streamdecoder :: DO MULTIPART STREAMING + " + m_url);
    // Any other type ends the attempt; the flag makes onCurlWrite break off the transfer as soon
    // as this returns.
    m_stop.store(true);
    emit send_message("RED", "Audio stream error : Format too old.");
    emit stop_timer();
}
