// The first picture of a recording opened at a time, as the player opens it,
// beside `ffmpeg -ss` to its first decoded picture of the same key frame.
//
//   bench_firstpicture [--runs N]
//
// A generated 1920 x 1080 minute at 25 fps with a key frame every 2 s (with
// its sound, as recordings have it). Both sides are whole processes started
// by this program, in paired rounds (ours, ffmpeg, ours, ...), after one
// unmeasured round of each. Both are timed the same way: from the start of
// the process to the moment its picture comes out, which is its first
// output; what each process does after that (its teardown) is not counted:
//   - ours: this program as its child ("--child INDEX VIDEO STAMP"): the Qt
//     application, the video view shown at 960 x 540 on an external frame
//     source (as the window hosts it), the playback engine linked to it, the
//     load of the recording (index read, frame-rate estimate, decoder open,
//     the priming decode of the file's first key frame, the sound started),
//     the forward timer, the seek to the key frame 30 s in, its decode and
//     conversion to BGRA, and the view taking the picture; then it writes
//     its marks;
//   - reference: `ffmpeg -threads 1 -ss 30 -i minute.mp4 -frames:v 1 -f
//     rawvideo -` on the same packets copied into an MP4 (not encoded
//     again), which writes that key frame's decoded picture out. One
//     decoding thread, as the engine's decoder has (ffmpeg's default frame
//     threads start later: they wait for several packets before the first
//     picture).
// The child's marks say where its time goes (from the spawn); the median of
// each is printed beside the figure, and the whole processes' wall times
// too.

#include "bench/support/BenchStats.h"
#include "bench/support/PlayerView.h"
#include "bench/support/SampleMinute.h"

#include "display/Canvas.h"
#include "player/EngineViewLink.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tools/SampleMarker.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int kFps = 25;
constexpr int kGop = 50;
constexpr int kSeekSeconds = 30;
constexpr int kKeyEntry = kSeekSeconds * kFps; // a key frame: 750 = 15 x 50

// CLOCK_MONOTONIC in milliseconds: the same clock in this program and its
// child, so the child's marks can be read from the spawn.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void mark(const char *name)
{
    std::printf("MARK %s %.3f\n", name, monotonicMs());
}

// The player's road to the first picture of the recording at `stamp`.
int child(int argc, char **argv)
{
    mark("main");
    benchstats::useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString index = args[2];
    const QString video = args[3];
    const QString stamp = args[4];
    mark("application");

    Canvas view;
    playerview::showAsInThePlayer(view);
    ZTStreamReadAndControl engine;
    EngineViewLink::connect(&engine, &view);
    bool handed = false;
    QObject::connect(&engine, &ZTStreamReadAndControl::set_display_frame, &app,
                     [&handed](uint8_t *, int, int, int, QString, QString, bool, int id, double, bool, AVBufferRef *) {
                         handed = handed || id == kKeyEntry;
                     });
    const int before = view.frontImageIndex();
    mark("view");

    if (!engine.init_displayer_for_stream(QFileInfo(index), "1", {QFileInfo(video)})) {
        std::fprintf(stderr, "the recording did not load\n");
        return 1;
    }
    mark("loaded");
    engine.start_forward_timer();
    engine.set_read_timestamp(stamp);
    mark("seeked");

    // Each pass of the event loop until the view has taken the picture.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (handed && view.frontImageIndex() != before)
            loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    poll.start(0);
    loop.exec();
    mark("shown");
    // The first output: the parent takes its arrival as the time of the
    // picture.
    std::fflush(stdout);
    const QImage image = view.frontImage().convertToFormat(QImage::Format_RGB32);
    const auto marker =
        samplemarker::decodeBgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    if (!marker || marker->frame != kKeyEntry) {
        std::fprintf(stderr, "the view shows %d, not entry %d\n", marker ? marker->frame : -1, kKeyEntry);
        return 1;
    }
    // The teardown of the view, the engine and the sound is not what this
    // measures.
    std::_Exit(0);
}

// The "yyyyMMddHHmmss" of the key frame kSeekSeconds into the recording.
QString seekStamp(const QString &index)
{
    const ZTFrameIndex::Content content = ZTFrameIndex::read(index, ZTFrameIndex::Options::playbackEngine());
    const QList<ZTFrame> entries = ZTFrameIndex::select(content.entries, "1", false);
    if (entries.size() <= kKeyEntry || entries.at(kKeyEntry).get_keyframe() != "1")
        return {};
    return entries.at(kKeyEntry).get_timestamp().left(14);
}

struct Round
{
    double ours = -1; // to the first picture
    double reference = -1;
    double oursWall = -1; // the whole process
    double referenceWall = -1;
    std::map<std::string, double> marks; // from the spawn
};

struct Run
{
    double firstOutputMs = -1;
    double wallMs = -1;
    QByteArray output;
};

// Starts the program and times its first output and its end.
Run timedRun(const QString &program, const QStringList &arguments, double *spawn)
{
    Run run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    *spawn = monotonicMs();
    clock.start();
    process.start(program, arguments);
    if (!process.waitForReadyRead(60000))
        return run;
    run.firstOutputMs = double(clock.nsecsElapsed()) / 1e6;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        run.firstOutputMs = -1;
        return run;
    }
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    run.output = process.readAllStandardOutput();
    return run;
}

bool runOurs(const QString &self, const QStringList &childArgs, Round &round)
{
    double spawn = 0;
    const Run run = timedRun(self, childArgs, &spawn);
    round.ours = run.firstOutputMs;
    round.oursWall = run.wallMs;
    for (const QByteArray &line : run.output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[0] == "MARK")
            round.marks[words[1].toStdString()] = words[2].toDouble() - spawn;
    }
    return round.ours >= 0;
}

bool runReference(const QString &mp4, Round &round)
{
    double spawn = 0;
    const Run run = timedRun("ffmpeg",
                             {"-v", "error", "-nostdin", "-threads", "1", "-ss", QString::number(kSeekSeconds), "-i",
                              mp4, "-frames:v", "1", "-f", "rawvideo", "-"},
                             &spawn);
    round.reference = run.firstOutputMs;
    round.referenceWall = run.wallMs;
    return round.reference >= 0 && !run.output.isEmpty();
}

int parent(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 21;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs")
            runs = std::max(5, args[i + 1].toInt());
    }
    QTemporaryDir tmp;
    std::printf("generating one 1920x1080 minute ...\n");
    const QString video = sampleminute::generate(tmp.path(), "1920x1080", kFps, kGop);
    const QString index = QString(video).replace(".ztvideo", ".ztseek");
    const QString stamp = seekStamp(index);
    const QString mp4 = tmp.path() + "/minute.mp4";
    if (video.isEmpty() || stamp.isEmpty() ||
        benchstats::runProcessMs("ffmpeg", {"-v", "error", "-y", "-r", QString::number(kFps), "-f", "h264", "-i", video,
                                            "-c", "copy", mp4}) < 0) {
        std::fprintf(stderr, "no recording to open\n");
        return 1;
    }
    const QString self = app.applicationFilePath();
    const QStringList childArgs{"--child", index, video, stamp};
    Round warm;
    if (!runOurs(self, childArgs, warm) || !runReference(mp4, warm))
        return 1;

    std::vector<double> ours, reference, ratios, oursWall, referenceWall;
    std::map<std::string, std::vector<double>> marks;
    for (int i = 0; i < runs; ++i) {
        Round round;
        if (!runOurs(self, childArgs, round) || !runReference(mp4, round))
            return 1;
        ours.push_back(round.ours);
        reference.push_back(round.reference);
        ratios.push_back(round.ours / round.reference);
        oursWall.push_back(round.oursWall);
        referenceWall.push_back(round.referenceWall);
        for (const auto &[name, ms] : round.marks)
            marks[name].push_back(ms);
    }
    std::printf("first picture at 10:00:30, from the process start, median (min-max) of %d paired rounds:\n", runs);
    std::printf("  player's road  %7.1f ms (%s)\n", benchstats::median(ours), qPrintable(benchstats::spread(ours)));
    std::printf("  ffmpeg -ss (one thread) %7.1f ms (%s)\n", benchstats::median(reference),
                qPrintable(benchstats::spread(reference)));
    std::printf("  ratio          %7.2f (%s)\n", benchstats::median(ratios), qPrintable(benchstats::spread(ratios, 2)));
    std::printf("  whole processes (with their teardown): player %.1f ms, ffmpeg %.1f ms\n",
                benchstats::median(oursWall), benchstats::median(referenceWall));
    std::printf("  where the player's time goes (ms from the spawn):");
    for (const char *name : {"main", "application", "view", "loaded", "seeked", "shown"})
        std::printf(" %s %.1f", name, benchstats::median(marks[name]));
    std::printf("\n");
    benchstats::printResult("firstpicture", "first_picture_ms_vs_ffmpeg_ss", benchstats::median(ours),
                            benchstats::median(reference), ratios);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--child")
        return child(argc, argv);
    return parent(argc, argv);
}
