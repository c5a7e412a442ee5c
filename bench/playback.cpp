// Playback engine figures on a generated 1920 x 1080, 25 fps minute with a
// key frame every 2 s, each beside the ffmpeg command line (one thread,
// accurate input seek) doing the same work on the same packets:
//   - time from nothing to the first picture of a seek into the middle of
//     the file (engine: load the recording, seek, decode and scale; ffmpeg:
//     the whole command with -ss);
//   - sustained frames per second at rate 1 forwards (ticks back to back);
//   - sustained frames per second backwards frame by frame, each picture
//     decoded from its preceding key frame (ffmpeg: one -ss per picture).
// Pictures are converted to BGRA 1280 x 720 (bicubic) on both sides.
//
//   bench_playback [--runs N]

#include "media/VideoDecoder.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFps = 25;
constexpr int kGop = 50;

// Stands in for the video view: drops each reference when it is released.
class Sink : public QObject
{
public:
    explicit Sink(ZTStreamReadAndControl *engine)
    {
        connect(
            engine, &ZTStreamReadAndControl::set_display_frame, this,
            [this](uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *) { ++frames; },
            Qt::QueuedConnection);
        connect(
            engine, &ZTStreamReadAndControl::release_display_buf, this, [](AVBufferRef *buf) { av_buffer_unref(&buf); },
            Qt::QueuedConnection);
    }
    int frames = 0;
};

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

struct Sample
{
    QString index, video, mp4;
    QString day = "20240315";
};

bool makeSample(const QString &dir, Sample &s)
{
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
    // The same packets with time stamps, so that ffmpeg can seek in them.
    s.mp4 = dir + "/minute.mp4";
    return run("ffmpeg",
               {"-v", "error", "-y", "-f", "h264", "-r", QString::number(kFps), "-i", s.video, "-c", "copy", s.mp4});
}

QStringList ffmpegDecode(const Sample &s, double seekSeconds, int frames)
{
    return {"-hide_banner",
            "-nostats",
            "-loglevel",
            "error",
            "-threads",
            "1",
            "-ss",
            QString::number(seekSeconds, 'f', 3),
            "-i",
            s.mp4,
            "-frames:v",
            QString::number(frames),
            "-filter_threads",
            "1",
            "-sws_flags",
            "bicubic",
            "-s",
            "1280x720",
            "-pix_fmt",
            "bgra",
            "-f",
            "null",
            "-"};
}

double timeFfmpeg(const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    if (!run("ffmpeg", args))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

void settle(Sink &sink, int expected)
{
    while (sink.frames < expected)
        QCoreApplication::processEvents();
}

// Load, seek to 10:00:31 (the picture is the key frame of 10:00:32), first
// picture received.
double engineSeek(const Sample &s)
{
    QElapsedTimer timer;
    timer.start();
    ZTStreamReadAndControl engine;
    Sink sink(&engine);
    engine.set_display_size(1280, 720, true);
    if (!engine.init_displayer_for_stream(QFileInfo(s.index), "1", {QFileInfo(s.video)}))
        return -1;
    engine.set_read_timestamp("20240315100031");
    settle(sink, 1);
    return timer.nsecsElapsed() / 1e9;
}

struct Engine
{
    ZTStreamReadAndControl engine;
    Sink sink{&engine};
    bool load(const Sample &s)
    {
        engine.set_display_size(1280, 720, true);
        return engine.init_displayer_for_stream(QFileInfo(s.index), "1", {QFileInfo(s.video)});
    }
};

double engineForward(const Sample &s, int frames)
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
    return frames / (timer.nsecsElapsed() / 1e9);
}

// Backward frame by frame from frame `from`: each step decodes its run from
// the preceding key frame, as the backward play does.
double engineBackward(const Sample &s, int from, int frames)
{
    Engine e;
    if (!e.load(s))
        return -1;
    e.engine.set_read_timestamp(
        QDateTime(QDate(2024, 3, 15), QTime(10, 0)).addMSecs(from * 1000 / kFps).toString("yyyyMMddHHmmss"));
    settle(e.sink, 1);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        e.engine.read_and_display_previous_frame(true);
        settle(e.sink, i + 2);
    }
    return frames / (timer.nsecsElapsed() / 1e9);
}

double ffmpegBackward(const Sample &s, int from, int frames)
{
    double total = 0;
    for (int i = 1; i <= frames; ++i) {
        const double t = timeFfmpeg(ffmpegDecode(s, double(from - i) / kFps, 1));
        if (t < 0)
            return -1;
        total += t;
    }
    return frames / total;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());

    QTemporaryDir dir;
    Sample s;
    if (!makeSample(dir.path(), s)) {
        std::fprintf(stderr, "no sample\n");
        return 1;
    }
    std::printf("sample: one minute 1920x1080 H.264 %d fps, key frame every %d frames, BGRA 1280x720 out\n", kFps,
                kGop);

    const int forwardFrames = 500;
    const int backwardFrom = 1000; // key frames at 950 and 1000: runs of up to 49 frames
    const int backwardFrames = 25;
    std::vector<double> seekA, seekB, fwdA, fwdB, bwdA, bwdB;
    engineSeek(s); // warm-up
    for (int r = 0; r < runs; ++r) {
        seekA.push_back(engineSeek(s));
        seekB.push_back(timeFfmpeg(ffmpegDecode(s, 32.0, 1)));
        fwdA.push_back(engineForward(s, forwardFrames));
        fwdB.push_back(forwardFrames / timeFfmpeg(ffmpegDecode(s, 0.0, forwardFrames)));
        bwdA.push_back(engineBackward(s, backwardFrom, backwardFrames));
        bwdB.push_back(ffmpegBackward(s, backwardFrom, backwardFrames));
        std::printf("run %d: seek %.1f ms vs ffmpeg %.1f ms | forward %.1f vs %.1f fps | backward %.1f vs %.1f fps\n",
                    r + 1, seekA.back() * 1e3, seekB.back() * 1e3, fwdA.back(), fwdB.back(), bwdA.back(), bwdB.back());
    }
    const double sa = median(seekA), sb = median(seekB);
    const double fa = median(fwdA), fb = median(fwdB), ba = median(bwdA), bb = median(bwdB);
    std::printf("median time to first frame after a seek: engine %.1f ms, ffmpeg -ss %.1f ms, ratio (ffmpeg/engine) "
                "%.2f\n",
                sa * 1e3, sb * 1e3, sb / sa);
    std::printf("median forward rate 1: engine %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", fa, fb, fa / fb);
    std::printf("median backward frame by frame: engine %.1f fps, ffmpeg -ss per frame %.1f fps, ratio %.2f\n", ba, bb,
                ba / bb);
    return 0;
}
