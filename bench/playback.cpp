// Playback engine figures on two 1920 x 1080, 25 fps minutes with a key frame
// every 2 s: the sample-export generator's, and a harder clip made by ffmpeg
// (test pattern with noise, 4 Mbit/s). Pictures are converted to BGRA
// 1280 x 720 (bicubic) for the view.
//
// Each figure beside a reference doing the same work on the same packets
// with FFmpeg's libraries, both timed the same way, in this process without
// start-up:
//   - seek: the engine loads the recording, seeks and shows the picture;
//     the reference opens a decoder, decodes that key frame and converts it;
//   - forward at rate 1 (ticks back to back) against decoding and converting
//     the same frames one after the other;
//   - single backward steps (back to back) against decoding the run from its
//     key frame once and converting every picture shown;
//   - rate -1 on its own timer for some seconds: pictures shown per second,
//     the position clock against real time, pictures passed over, and the
//     peak size of the kept run.
// Paired runs in turn (engine, reference, engine, ...); medians and spreads.
//
//   bench_playback [--runs N]

#include "bench/support/BenchStats.h"
#include "media/FFmpegPtr.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/playback/DecodedRun.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFps = 25;
constexpr int kGop = 50;
constexpr int kOutWidth = 1280;
constexpr int kOutHeight = 720;

// Stands in for the video view: counts the pictures, keeps the index of the
// last one, and drops each reference when it is released.
class Sink : public QObject
{
public:
    explicit Sink(ZTStreamReadAndControl *engine)
    {
        connect(
            engine, &ZTStreamReadAndControl::set_display_frame, this,
            [this](uint8_t *, int, int, int, QString, QString, bool, int id, double, bool, AVBufferRef *) {
                ++frames;
                ids.push_back(id);
            },
            Qt::QueuedConnection);
        connect(
            engine, &ZTStreamReadAndControl::release_display_buf, this, [](AVBufferRef *buf) { av_buffer_unref(&buf); },
            Qt::QueuedConnection);
    }
    int frames = 0;
    std::vector<int> ids;
};

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(900000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

struct Sample
{
    QString name;
    QString index, video;
    QList<ZTFrame> entries; // of the index, for the reference
};

bool loadEntries(Sample &s)
{
    const ZTFrameIndex::Content content = ZTFrameIndex::read(s.index, ZTFrameIndex::Options::playbackEngine());
    s.entries = ZTFrameIndex::select(content.entries, "1", false);
    return s.entries.size() >= 60 * kFps - 1;
}

bool makeGenerated(const QString &dir, Sample &s)
{
    s.name = "generated";
    if (!run(QStringLiteral(VZ_BINARY_DIR "/tools/vz-sample-export"), {"--out",
                                                                       dir,
                                                                       "--write-settings",
                                                                       dir + "/deployment.ini",
                                                                       "--cameras",
                                                                       "1",
                                                                       "--minutes",
                                                                       "1",
                                                                       "--gaps",
                                                                       "",
                                                                       "--size",
                                                                       "1920x1080",
                                                                       "--fps",
                                                                       QString::number(kFps),
                                                                       "--gop",
                                                                       QString::number(kGop),
                                                                       "--no-audio",
                                                                       "--alarms",
                                                                       "0",
                                                                       "--tags",
                                                                       "0"}))
        return false;
    QDirIterator it(dir, {"*.ztvideo"}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return false;
    s.video = it.next();
    s.index = QString(s.video).replace(".ztvideo", ".ztseek");
    return loadEntries(s);
}

// An access unit holding an IDR slice (the parser also marks recovery
// points, from which a decoder cannot start cleanly).
bool holdsIdr(const uint8_t *data, int size)
{
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1f) == 5)
            return true;
    }
    return false;
}

// The harder clip: encoded by ffmpeg, then cut into packets with an index of
// the recordings' form beside it (the codec text taken from the generated
// index).
bool makeNoisy(const QString &dir, const Sample &generated, Sample &s)
{
    s.name = "noisy 4 Mbit/s";
    const QString raw = dir + "/noisy.h264";
    if (!run("ffmpeg", {"-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=1920x1080:rate=25",
                        "-vf",
                        "noise=alls=40:allf=t+u",
                        "-t",
                        "60",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "veryfast",
                        "-b:v",
                        "4M",
                        "-maxrate",
                        "4M",
                        "-bufsize",
                        "8M",
                        "-g",
                        QString::number(kGop),
                        "-keyint_min",
                        QString::number(kGop),
                        "-sc_threshold",
                        "0",
                        "-bf",
                        "0",
                        "-pix_fmt",
                        "yuv420p",
                        "-f",
                        "h264",
                        raw}))
        return false;
    QFile firstIndex(generated.index);
    if (!firstIndex.open(QIODevice::ReadOnly))
        return false;
    const QByteArray codecText = firstIndex.readLine().split(':').value(2);

    AVFormatContext *raw_ctx = nullptr;
    if (avformat_open_input(&raw_ctx, raw.toUtf8().constData(), av_find_input_format("h264"), nullptr) < 0)
        return false;
    ff::InputFormatContextPtr in(raw_ctx);
    s.video = dir + "/noisy.ztvideo";
    s.index = dir + "/noisy.ztseek";
    QFile data(s.video), index(s.index);
    if (!data.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly))
        return false;
    ff::PacketPtr packet(av_packet_alloc());
    const QDateTime start(QDate(2024, 3, 15), QTime(10, 0));
    for (int n = 0; av_read_frame(in.get(), packet.get()) >= 0; ++n) {
        data.write(reinterpret_cast<const char *>(packet->data), packet->size);
        index.write(QString("%1:video1:%2:1920x1080:%3:%4\n")
                        .arg(start.addMSecs(qint64(n) * 1000 / kFps).toString("yyyyMMddHHmmsszzz"),
                             QString::fromLatin1(codecText))
                        .arg(holdsIdr(packet->data, packet->size) ? 1 : 0)
                        .arg(packet->size)
                        .toLatin1());
        av_packet_unref(packet.get());
    }
    data.close();
    index.close();
    if (!loadEntries(s))
        return false;
    const auto keys = std::count_if(s.entries.cbegin(), s.entries.cend(),
                                    [](const ZTFrame &e) { return e.get_keyframe().startsWith('1'); });
    std::printf("noisy clip: %lld pictures, %lld key frames, %.1f MiB\n", qlonglong(s.entries.size()),
                qlonglong(keys), double(QFileInfo(s.video).size()) / (1 << 20));
    return true;
}

// The reference: FFmpeg's decoder on one thread and swscale, fed the same
// packets from the data file.
class Reference
{
public:
    explicit Reference(const Sample &s) : m_sample(s), m_data(s.video) { m_data.open(QIODevice::ReadOnly); }

    // Decodes entries [from, to] one after the other; converts those from
    // `showFrom` on. Returns the pictures converted.
    int decode(int from, int to, int showFrom)
    {
        open();
        int shown = 0;
        for (int i = from; i <= to; ++i) {
            const ZTFrame &e = m_sample.entries.at(i);
            m_data.seek(e.get_offset());
            const QByteArray bytes = m_data.read(e.get_size());
            m_packet->data = reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData()));
            m_packet->size = int(bytes.size());
            if (avcodec_send_packet(m_codec.get(), m_packet.get()) < 0 ||
                avcodec_receive_frame(m_codec.get(), m_frame.get()) < 0)
                continue;
            if (i >= showFrom && convert())
                ++shown;
        }
        return shown;
    }

private:
    void open()
    {
        m_codec.reset(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
        m_codec->thread_count = 1;
        avcodec_open2(m_codec.get(), m_codec->codec, nullptr);
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
    }
    bool convert()
    {
        m_sws.reset(sws_getCachedContext(m_sws.release(), m_frame->width, m_frame->height,
                                         AVPixelFormat(m_frame->format), kOutWidth, kOutHeight, AV_PIX_FMT_BGRA,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_out) {
            m_out.reset(av_frame_alloc());
            m_out->format = AV_PIX_FMT_BGRA;
            m_out->width = kOutWidth;
            m_out->height = kOutHeight;
            av_frame_get_buffer(m_out.get(), 0);
        }
        return sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, m_frame->height, m_out->data,
                         m_out->linesize) > 0;
    }

    const Sample &m_sample;
    QFile m_data;
    ff::CodecContextPtr m_codec;
    ff::FramePtr m_frame;
    ff::FramePtr m_out;
    ff::PacketPtr m_packet;
    ff::SwsContextPtr m_sws;
};

// Delivers the engine's queued pictures until `expected` have come; a
// picture that never comes ends the benchmark rather than hanging it.
void settle(Sink &sink, int expected)
{
    QElapsedTimer timer;
    timer.start();
    while (sink.frames < expected) {
        QCoreApplication::processEvents();
        if (timer.elapsed() > 20000) {
            std::fprintf(stderr, "no picture after 20 s (%d of %d)\n", sink.frames, expected);
            std::exit(1);
        }
    }
}

QString stampOfFrame(int frame)
{
    return QDateTime(QDate(2024, 3, 15), QTime(10, 0)).addMSecs(qint64(frame) * 1000 / kFps).toString("yyyyMMddHHmmss");
}

struct Engine
{
    ZTStreamReadAndControl engine;
    Sink sink{&engine};
    bool load(const Sample &s)
    {
        engine.set_display_size(kOutWidth, kOutHeight, true);
        return engine.init_displayer_for_stream(QFileInfo(s.index), "1", {QFileInfo(s.video)});
    }
};

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Load, seek to 10:00:31 (the picture is the key frame of 10:00:32).
double engineSeekMs(const Sample &s)
{
    QElapsedTimer timer;
    timer.start();
    Engine e;
    if (!e.load(s))
        return -1;
    e.engine.set_read_timestamp(stampOfFrame(31 * kFps));
    settle(e.sink, 1);
    return seconds(timer) * 1e3;
}

double referenceSeekMs(const Sample &s)
{
    QElapsedTimer timer;
    timer.start();
    Reference r(s);
    r.decode(32 * kFps, 32 * kFps, 32 * kFps);
    return seconds(timer) * 1e3;
}

double engineForwardFps(const Sample &s, int frames)
{
    Engine e;
    if (!e.load(s))
        return -1;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        e.engine.read_and_display_next_frame(false);
        settle(e.sink, i + 1);
    }
    return frames / seconds(timer);
}

double referenceForwardFps(const Sample &s, int frames)
{
    Reference r(s);
    QElapsedTimer timer;
    timer.start();
    const int shown = r.decode(0, frames - 1, 0);
    return shown / seconds(timer);
}

// Single backward steps from frame `from` (a key frame), back to back.
double engineStepsFps(const Sample &s, int from, int steps, qint64 *peak)
{
    Engine e;
    if (!e.load(s))
        return -1;
    e.engine.set_read_timestamp(stampOfFrame(from));
    settle(e.sink, 1);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        e.engine.read_and_display_previous_frame(true);
        settle(e.sink, i + 2);
    }
    const double fps = steps / seconds(timer);
    *peak = e.engine.kept_pictures_peak();
    return fps;
}

// The same pictures by decoding each run once: from the key frame before
// `from` - steps, every picture of the steps converted.
double referenceStepsFps(const Sample &s, int from, int steps)
{
    Reference r(s);
    QElapsedTimer timer;
    timer.start();
    int shown = 0;
    for (int end = from - 1; end >= from - steps;) {
        const int key = end / kGop * kGop;
        const int first = std::max(key, from - steps);
        shown += r.decode(key, end, first);
        end = key - 1;
    }
    return shown / seconds(timer);
}

struct Reverse
{
    double shownPerSecond = 0;
    double clockSpeed = 0; // position clock against real time
    double passedOver = 0; // share of the frames passed that were not shown
    qint64 peakBytes = 0;
};

// Rate -1 on the engine's own timer from `from`, for `ms` of real time.
Reverse engineReverse(const Sample &s, int from, int ms)
{
    Reverse out;
    Engine e;
    if (!e.load(s))
        return out;
    e.engine.set_read_timestamp(stampOfFrame(from));
    settle(e.sink, 1);
    e.sink.ids.clear();
    e.sink.frames = 0;
    e.engine.change_rate(-1);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    e.engine.toggle_pause();
    const double wall = seconds(timer);
    QCoreApplication::processEvents();
    if (e.sink.ids.size() < 2)
        return out;
    const int first = e.sink.ids.front(), last = e.sink.ids.back();
    const int passed = first - last + 1;
    // Pictures that moved the position (an early tick shows the same again).
    std::vector<int> distinct = e.sink.ids;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    out.shownPerSecond = double(distinct.size()) / wall;
    out.clockSpeed = double(passed) / kFps / wall;
    out.passedOver = passed > 0 ? 1.0 - double(distinct.size()) / passed : 0;
    out.peakBytes = e.engine.kept_pictures_peak();
    return out;
}

void report(const Sample &s, int runs)
{
    const int forwardFrames = 500;
    const int stepsFrom = 1000; // key frames at 950 and 1000: runs of 50 frames
    const int steps = 100;
    std::vector<double> seekA, seekB, fwdA, fwdB, stepA, stepB, revShown, revClock, revOver;
    qint64 stepPeak = 0, revPeak = 0;
    engineSeekMs(s); // warm-up of the page cache
    for (int r = 0; r < runs; ++r) {
        std::fprintf(stderr, "run %d: seek\n", r + 1);
        seekA.push_back(engineSeekMs(s));
        seekB.push_back(referenceSeekMs(s));
        std::fprintf(stderr, "run %d: forward\n", r + 1);
        fwdA.push_back(engineForwardFps(s, forwardFrames));
        fwdB.push_back(referenceForwardFps(s, forwardFrames));
        std::fprintf(stderr, "run %d: steps\n", r + 1);
        stepA.push_back(engineStepsFps(s, stepsFrom, steps, &stepPeak));
        stepB.push_back(referenceStepsFps(s, stepsFrom, steps));
        std::fprintf(stderr, "run %d: rate -1\n", r + 1);
        const Reverse rev = engineReverse(s, stepsFrom, 8000);
        revShown.push_back(rev.shownPerSecond);
        revClock.push_back(rev.clockSpeed);
        revOver.push_back(rev.passedOver * 100);
        revPeak = std::max(revPeak, rev.peakBytes);
        std::printf("  run %d: seek %.1f vs %.1f ms | forward %.1f vs %.1f fps | steps back %.1f vs %.1f fps | "
                    "rate -1: %.1f pictures/s, clock %.2fx, %.1f %% passed over\n",
                    r + 1, seekA.back(), seekB.back(), fwdA.back(), fwdB.back(), stepA.back(), stepB.back(),
                    revShown.back(), revClock.back(), revOver.back());
    }
    auto ratios = [](const std::vector<double> &a, const std::vector<double> &b, bool time) {
        std::vector<double> out;
        for (size_t i = 0; i < a.size(); ++i)
            out.push_back(time ? b[i] / a[i] : a[i] / b[i]);
        return out;
    };
    using benchstats::median;
    using benchstats::spread;
    std::printf("%s, median of %d paired runs (spread):\n", qPrintable(s.name), runs);
    std::printf("  seek to first picture: engine %.1f ms (%s), reference %.1f ms (%s), ratio reference/engine %.2f "
                "(%s)\n",
                median(seekA), qPrintable(spread(seekA)), median(seekB), qPrintable(spread(seekB)),
                median(ratios(seekA, seekB, true)), qPrintable(spread(ratios(seekA, seekB, true), 2)));
    std::printf("  forward rate 1: engine %.1f fps (%s), reference %.1f fps (%s), ratio %.2f (%s)\n", median(fwdA),
                qPrintable(spread(fwdA)), median(fwdB), qPrintable(spread(fwdB)), median(ratios(fwdA, fwdB, false)),
                qPrintable(spread(ratios(fwdA, fwdB, false), 2)));
    std::printf("  single steps back: engine %.1f fps (%s), reference decoding each run once %.1f fps (%s), ratio "
                "%.2f (%s); kept pictures peak %.0f MiB\n",
                median(stepA), qPrintable(spread(stepA)), median(stepB), qPrintable(spread(stepB)),
                median(ratios(stepA, stepB, false)), qPrintable(spread(ratios(stepA, stepB, false), 2)),
                double(stepPeak) / (1 << 20));
    std::printf("  rate -1 (timer of %d ms): %.1f pictures/s (%s), clock %.2fx real time (%s), %.1f %% of the frames "
                "passed over (%s); kept pictures peak %.0f MiB (bound 2 x %lld MiB)\n",
                1000 / 24, median(revShown), qPrintable(spread(revShown)), median(revClock),
                qPrintable(spread(revClock, 2)), median(revOver), qPrintable(spread(revOver)),
                double(revPeak) / (1 << 20), DecodedRun::kMaxBytes >> 20);
    const QByteArray clip = s.name.section(' ', 0, 0).toUtf8();
    const auto result = [&](const char *figure, const std::vector<double> &a, const std::vector<double> &b) {
        const QByteArray name = clip + "_" + figure;
        benchstats::printResult("playback", name.constData(), median(a), median(b), ratios(a, b, false));
    };
    result("seek_ms", seekA, seekB);
    result("forward_fps", fwdA, fwdB);
    result("steps_back_fps", stepA, stepB);
    const std::vector<double> realTime(revClock.size(), 1.0);
    result("rate_minus1_clock_vs_real_time", revClock, realTime);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());

    QTemporaryDir dir;
    Sample generated, noisy;
    if (!makeGenerated(dir.path(), generated) || !makeNoisy(dir.path(), generated, noisy)) {
        std::fprintf(stderr, "no sample\n");
        return 1;
    }
    std::printf("1920x1080 H.264 %d fps, key frame every %d frames, BGRA %dx%d bicubic out\n", kFps, kGop, kOutWidth,
                kOutHeight);
    report(generated, runs);
    report(noisy, runs);
    return 0;
}
