// Playback in the whole player window at x1: the window the program shows
// (side panel, video view, timeline with its controls, on the scene-graph
// back end the program's start-up picks) on a generated one-camera export,
// playing from the recording's start for a fixed time; beside it ffplay
// presenting the same stream in a window of the same size, in the same
// round. Both on the same screen (Xvfb is fine: with Mesa's software
// OpenGL every drawing of either side costs processor time).
//
// The window's side counts the pictures the view paints (a paint whose time
// stamp moved on), the picture clock against the wall clock, and the
// processor time of every thread of its own over the measured span (the
// first second left out), split into the GUI thread (which also reads,
// decodes and scales the pictures), the scene graph's render threads, the
// software OpenGL threads and the rest (the decoder's own threads, Qt's pool
// threads that draw large images in bands). It also times the paints of the
// video view and of the two scene widgets on the GUI thread: on the software
// renderer a scene draws in its paint; on "rhi" it renders outside it and the
// window composes everything in OpenGL when it flushes, which is what the
// software OpenGL threads show. ffplay's side is the processor time of its
// whole process (start-up included) over the pictures it showed (the
// stream's pictures less those it dropped).
//
//   bench_window [--runs N] [--seconds S] [--size WxH] [--scene-graph rhi] [--shots DIR]
//   bench_window --window ROOT SECONDS chosen|rhi SHOT|-  (the window's side)
//
// --scene-graph rhi keeps the scenes on the "rhi" back end whatever OpenGL
// is at hand, as start-up did before it looked at the OpenGL renderer: the
// figures of the window without that choice. --shots writes the screen at
// the end of each window run to DIR/window-<run>.png.

#include "app/base/DeploymentSettings.h"
#include "bench/support/BenchStats.h"
#include "display/Canvas.h"
#include "player/SceneGraphBackend.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/ZT_Player_qmlpresentation.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QQuickWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kFps = 25;
// The window's minimum size, which start-up gives it; ffplay's window too.
constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 900;
constexpr int kWarmupMs = 1000;

// --- the window's side -----------------------------------------------------------

// Processor time of this process's threads by group, in seconds.
struct ThreadTimes
{
    double gui = 0, render = 0, softwareGl = 0, rest = 0;
    double total() const { return gui + render + softwareGl + rest; }
};

double taskSeconds(const QString &stat)
{
    // utime and stime are the 14th and 15th fields; the name (2nd) may hold
    // blanks, so count from its closing parenthesis.
    const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::map<QString, std::pair<QString, double>> threadSeconds()
{
    std::map<QString, std::pair<QString, double>> threads;
    for (const QString &tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = "/proc/self/task/" + tid;
        threads[tid] = {QString::fromLatin1(readAll(base + "/comm")).trimmed(),
                        taskSeconds(QString::fromLatin1(readAll(base + "/stat")))};
    }
    return threads;
}

// What each thread gained between the two snapshots (threads born meanwhile
// count from 0; those that ended are lost, and the process total says so).
ThreadTimes gained(const std::map<QString, std::pair<QString, double>> &before,
                   const std::map<QString, std::pair<QString, double>> &after)
{
    ThreadTimes times;
    const QString gui = QString::number(getpid());
    for (const auto &[tid, entry] : after) {
        const auto it = before.find(tid);
        const double seconds = entry.second - (it == before.end() ? 0 : it->second.second);
        const QString &name = entry.first;
        if (tid == gui)
            times.gui += seconds;
        else if (name.startsWith("QSGRender") || name.startsWith("QQuick"))
            times.render += seconds;
        else if (name.startsWith("llvmpipe") || name.startsWith("softpipe") || name.startsWith("lp_"))
            times.softwareGl += seconds;
        else
            times.rest += seconds;
    }
    return times;
}

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the pictures the view paints: a paint whose time stamp differs
// from the last painted one shows a new picture.
class ShownCounter : public QObject
{
public:
    explicit ShownCounter(Canvas *view) : m_view(view) { view->installEventFilter(this); }
    int shown = 0;
    QString last;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_view->lastTimestamp().isEmpty() &&
            m_view->lastTimestamp() != last) {
            last = m_view->lastTimestamp();
            ++shown;
        }
        return false;
    }

private:
    Canvas *m_view;
};

// How often a widget paints and how long its paints take, on the GUI
// thread: the filter delivers the paint itself to time it.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;
    double ms = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        m_inside = true;
        QElapsedTimer timer;
        timer.start();
        watched->event(event);
        ms += double(timer.nsecsElapsed()) / 1e6;
        ++paints;
        m_inside = false;
        return true;
    }
    void restart() { paints = 0, ms = 0; }

private:
    bool m_inside = false;
};

template <typename Sender, typename Signal>
bool waitFor(Sender *sender, Signal signal, int timeoutMs)
{
    QEventLoop loop;
    bool seen = false;
    QObject::connect(sender, signal, &loop, [&] {
        seen = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return seen;
}

bool openFirstCamera(VEDavazaInferfaceController *controller, const QString &root)
{
    controller->choose_root_folder(root);
    const QStringList days = controller->get_available_days(root);
    if (days.isEmpty())
        return false;
    QStringList cameras;
    const auto scan = [&] {
        QEventLoop loop;
        QObject::connect(controller, &VEDavazaInferfaceController::camerasForDateReady, &loop,
                         [&](const QStringList &list) {
                             cameras = list;
                             loop.quit();
                         });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        controller->set_selected_date(days.first());
        controller->get_cameras_for_date_async(days.first());
        loop.exec();
        return !cameras.isEmpty();
    };
    if (!scan())
        return false;
    // The first scan of a day without index makes one, then scans again.
    if (controller->video_list().isEmpty() &&
        (!waitFor(controller, &VEDavazaInferfaceController::indexGenerated, 120000) || !scan()))
        return false;
    controller->set_selected_camera(cameras.first());
    return !controller->day_timestamp_list().isEmpty();
}

int runWindow(int argc, char **argv, const QString &root, int seconds, bool rhi, const QString &shot)
{
    // The window's settings stay in the run's folder.
    qputenv("XDG_CONFIG_HOME", QDir(root + "/../config").absolutePath().toLocal8Bit());
    DeploymentSettings::setPathOverride(root + "/../deployment.ini");
    scenegraph::selectBeforeApplication();
    QApplication app(argc, argv);
    if (!rhi)
        scenegraph::adaptToGraphics();
    ZT_Player_qmlpresentation window;
    window.resize(kWindowWidth, kWindowHeight);
    window.show();
    VEDavazaInferfaceController *controller = window.controller();
    if (!openFirstCamera(controller, root)) {
        std::fprintf(stderr, "the export's camera did not open\n");
        return 2;
    }
    PaintClock viewPaints(window.videoView()), timelinePaints(window.timelineScene()),
        panelPaints(window.sidePanelScene());
    // The last filter installed sees the paint first.
    ShownCounter counter(window.videoView());
    controller->set_playback_rate(1);
    controller->set_ztstream_reader_read_ms(controller->day_timestamp_list().first());

    // The span begins once pictures come, a second after the first.
    QElapsedTimer wall;
    if (!waitFor(window.videoView(), &Canvas::stream_ready, 30000)) {
        std::fprintf(stderr, "no picture came\n");
        return 2;
    }
    QTimer::singleShot(kWarmupMs, [] { QCoreApplication::exit(0); });
    app.exec();
    const auto threadsBefore = threadSeconds();
    const double processBefore = processSeconds();
    const int shownBefore = counter.shown;
    for (PaintClock *clock : {&viewPaints, &timelinePaints, &panelPaints})
        clock->restart();
    const QString format = "yyyy-MM-dd HH:mm:ss.zzz";
    const QDateTime clockBefore = QDateTime::fromString(counter.last, format);
    wall.start();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [] { QCoreApplication::exit(0); });
    app.exec();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const ThreadTimes times = gained(threadsBefore, threadSeconds());
    const double process = processSeconds() - processBefore;
    if (!shot.isEmpty())
        window.screen()->grabWindow(0, 0, 0, kWindowWidth, kWindowHeight).save(shot);
    const int shown = counter.shown - shownBefore;
    const double clock =
        double(clockBefore.msecsTo(QDateTime::fromString(counter.last, format))) / 1000.0 / wallSeconds;
    std::printf("measured shown %d wall %.3f clock %.4f gui %.3f render %.3f gl %.3f rest %.3f process %.3f\n", shown,
                wallSeconds, clock, times.gui, times.render, times.softwareGl, times.rest, process);
    std::printf("scenes per second: video view %.1f paints, %.2f ms; timeline scene %.1f paints, %.2f ms; side "
                "panel scene %.1f paints, %.2f ms (GUI thread)\n",
                viewPaints.paints / wallSeconds, viewPaints.ms / wallSeconds, timelinePaints.paints / wallSeconds,
                timelinePaints.ms / wallSeconds, panelPaints.paints / wallSeconds, panelPaints.ms / wallSeconds);
    std::fflush(stdout);
    // The window and its player are not torn down, as at the program's end.
    std::_Exit(0);
}

// --- the bench -----------------------------------------------------------------------

struct WindowRun
{
    int shown = 0;
    double wall = 0, clock = 0, gui = 0, render = 0, gl = 0, rest = 0, process = 0;
    QString scenes;
    bool ok = false;
};

WindowRun runWindowSide(const QString &root, int seconds, bool rhi, const QString &shot)
{
    WindowRun run;
    QByteArray output;
    const benchstats::ProcessTimes times = benchstats::runProcessTimed(
        QCoreApplication::applicationFilePath(),
        {"--window", root, QString::number(seconds), rhi ? "rhi" : "chosen", shot.isEmpty() ? "-" : shot}, &output,
        (seconds + 180) * 1000);
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("scenes "))
            run.scenes = QString::fromUtf8(line);
        if (line.startsWith("measured "))
            run.ok = std::sscanf(line.constData(),
                                 "measured shown %d wall %lf clock %lf gui %lf render %lf gl %lf rest %lf process %lf",
                                 &run.shown, &run.wall, &run.clock, &run.gui, &run.render, &run.gl, &run.rest,
                                 &run.process) == 8 &&
                     times.cpuMs >= 0;
    }
    return run;
}

struct FfplayRun
{
    int shown = 0;
    double cpuSeconds = 0, wallSeconds = 0;
    bool ok = false;
};

// The recording's pictures, unchanged, with the time stamps of their rate
// (ffplay drops every picture of the bare stream, which has none).
QString remuxForFfplay(const QString &video, const QString &dir)
{
    const QString out = dir + "/stream.mp4";
    const int rc = QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-fflags", "+genpts", "-r",
                                                QString::number(kFps), "-f", "h264", "-i", video, "-c", "copy", out});
    return rc == 0 ? out : QString();
}

// ffplay shows the stream's pictures on their own clock; -stats reports the
// pictures it dropped ("fd=").
FfplayRun runFfplay(const QString &stream, int seconds)
{
    FfplayRun run;
    const QString command = QString("exec ffplay -hide_banner -loglevel error -stats -an -autoexit -x %1 -y %2 "
                                    "-window_title ffplay -t %3 '%4' 2>&1")
                                .arg(kWindowWidth)
                                .arg(kWindowHeight)
                                .arg(seconds + 1)
                                .arg(stream);
    QByteArray output;
    const benchstats::ProcessTimes times =
        benchstats::runProcessTimed("sh", {"-c", command}, &output, (seconds + 120) * 1000);
    if (times.cpuMs < 0)
        return run;
    const QRegularExpression dropped("fd=\\s*(\\d+)");
    int drops = 0;
    for (auto it = dropped.globalMatch(QString::fromLatin1(output)); it.hasNext();)
        drops = it.next().captured(1).toInt();
    run.shown = (seconds + 1) * kFps - drops;
    run.cpuSeconds = times.cpuMs / 1000;
    run.wallSeconds = times.wallMs / 1000;
    run.ok = run.shown > 0;
    return run;
}

QString generateExport(const QString &dir, const QString &size)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VZ_BINARY_DIR "/tools/vz-sample-export"),
            {"--out", dir + "/export", "--write-settings", dir + "/export/deployment.ini", "--cameras", "1",
             "--minutes", "1", "--gaps", "", "--size", size, "--fps", QString::number(kFps), "--gop",
             QString::number(kFps), "--codec", "h264", "--no-audio"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "generator failed: %s\n", p.readAll().constData());
        return {};
    }
    // The window's update check, five seconds in, goes to a closed local port.
    QFile settings(dir + "/export/deployment.ini");
    if (!settings.open(QIODevice::Append) || settings.write("\n[update]\nhost=127.0.0.1:1\n") <= 0)
        return {};
    settings.close();
    QDirIterator it(dir + "/export", {"mirevo_*"}, QDir::Dirs);
    return it.hasNext() ? it.next() : QString();
}

QString firstVideo(const QString &root)
{
    QDirIterator it(root, {"*.ztvideo"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--window") == 0)
        return runWindow(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                         std::strcmp(argv[4], "rhi") == 0,
                         std::strcmp(argv[5], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[5]));

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    int runs = 3;
    int seconds = 20;
    QString size = "1280x720";
    bool rhi = false;
    QString shots;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--seconds")
            seconds = std::clamp(args[i + 1].toInt(), 2, 55);
        else if (args[i] == "--size")
            size = args[i + 1];
        else if (args[i] == "--scene-graph")
            rhi = args[i + 1] == "rhi";
        else if (args[i] == "--shots")
            shots = args[i + 1];
    }
    QTemporaryDir dir;
    const QString root = generateExport(dir.path(), size);
    const QString video = root.isEmpty() ? QString() : firstVideo(root);
    const QString stream = video.isEmpty() ? QString() : remuxForFfplay(video, dir.path());
    if (stream.isEmpty()) {
        std::fprintf(stderr, "no sample export\n");
        return 1;
    }
    std::printf("one camera, %s H.264 at %d fps, x1 for %d s in a %dx%d window (the first second left out), scenes "
                "on %s\n",
                qPrintable(size), kFps, seconds, kWindowWidth, kWindowHeight,
                rhi ? "the rhi back end" : "the back end start-up chooses");
    std::vector<double> ourCpu, theirCpu, cpuRatios, clocks, rates, rateRatios;
    for (int r = 0; r < runs; ++r) {
        const WindowRun ours =
            runWindowSide(root, seconds, rhi, shots.isEmpty() ? QString() : QString("%1/window-%2.png").arg(shots).arg(r + 1));
        const FfplayRun theirs = runFfplay(stream, seconds);
        const QByteArray load = readAll("/proc/loadavg").split(' ').mid(0, 3).join(' ');
        if (!ours.ok || ours.shown <= 0 || !theirs.ok) {
            std::fprintf(stderr, "run %d: the window %s (%d pictures), ffplay %s\n", r + 1, ours.ok ? "ran" : "failed",
                         ours.shown, theirs.ok ? "ran" : "failed");
            return 1;
        }
        const double perPicture = ours.process * 1000 / ours.shown;
        const double ffplayPerPicture = theirs.cpuSeconds * 1000 / theirs.shown;
        const double rate = ours.shown / ours.wall;
        std::printf("run %d (load %s): window %.2f pictures/s, clock %.3f of real time, CPU %.2f ms/picture (GUI "
                    "thread %.2f, scene-graph render threads %.2f, software GL threads %.2f, rest %.2f) | ffplay %d "
                    "pictures in %.2f s, CPU %.2f ms/picture\n",
                    r + 1, load.constData(), rate, ours.clock, perPicture, ours.gui * 1000 / ours.shown,
                    ours.render * 1000 / ours.shown, ours.gl * 1000 / ours.shown, ours.rest * 1000 / ours.shown,
                    theirs.shown, theirs.wallSeconds, ffplayPerPicture);
        std::printf("run %d: %s\n", r + 1, qPrintable(ours.scenes));
        ourCpu.push_back(perPicture);
        theirCpu.push_back(ffplayPerPicture);
        cpuRatios.push_back(perPicture / ffplayPerPicture);
        clocks.push_back(ours.clock);
        rates.push_back(rate);
        rateRatios.push_back(rate / kFps);
    }
    benchstats::printResult("window", "cpu_ms_per_picture_vs_ffplay", benchstats::median(ourCpu),
                            benchstats::median(theirCpu), cpuRatios);
    benchstats::printResult("window", "clock_s_per_real_s", benchstats::median(clocks), 1.0, clocks);
    benchstats::printResult("window", "pictures_per_s_vs_25", benchstats::median(rates), kFps, rateRatios);
    return 0;
}
