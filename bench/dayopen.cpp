// Opening a day as the operator does it, and the first picture of a camera.
//
//   bench_dayopen [--runs N] [--keep DIR]
//
// 1. A synthetic day of 1,440 minute folders x 4 cameras: choosing its date
//    in the player controller until the camera list is published with the
//    day's recordings, without its index (no day index, no tree-hash cache:
//    the index is regenerated first) and with it (index and cache present),
//    beside a plain `find` walk of the same day, all with the day in the
//    page cache; then without the index and with the page cache dropped
//    before each side (root only: the row is left out, with the reason,
//    otherwise). Both sides are whole processes: this program runs itself as
//    the player's side ("--child").
// 2. A generated 1920x1080 export: from choosing a camera (time already set)
//    to its first picture in the view, in process, alternating between two
//    cameras; printed beside one frame interval (40 ms at 25 fps).

#include "bench/support/BenchStats.h"
#include "bench/support/PlayerView.h"
#include "bench/support/PrintedDialogs.h"
#include "bench/support/SyntheticDay.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/LogLevel.h"
#include "display/Canvas.h"
#include "player/EngineViewLink.h"
#include "player/VEDavazaInferfaceController.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tools/SampleMarker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kDate = QStringLiteral("2024-01-01");

// Runs the event loop until `done` holds or `timeoutMs` passes, looking
// every millisecond.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 120000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

// The controller's road for one date: the camera scan, and when the day
// index is stale its regeneration and a second scan.
bool openDay(VEDavazaInferfaceController &controller, const QString &root, const QString &date, int expectedVideos,
             QStringList *cameras = nullptr)
{
    bool ready = false;
    bool generated = false;
    QString error;
    QObject scope; // the connections below end with this call
    QObject::connect(&controller, &VEDavazaInferfaceController::camerasForDateReady, &scope,
                     [&ready, cameras](const QStringList &names) {
                         ready = true;
                         if (cameras)
                             *cameras = names;
                     });
    // A scan that fails answers once and never again: no use waiting on.
    QObject::connect(&controller, &VEDavazaInferfaceController::camerasForDateError, &scope,
                     [&error](const QString &message) { error = message; });
    const auto answered = [&] { return ready || !error.isEmpty(); };
    const auto failed = [&] {
        if (!error.isEmpty())
            std::fprintf(stderr, "the scan of %s failed: %s\n", qPrintable(date), qPrintable(error));
        return !error.isEmpty();
    };
    QObject::connect(&controller, &VEDavazaInferfaceController::indexGenerated, &scope,
                     [&generated] { generated = true; });
    // As the home page does: the folder is chosen, then its days are asked.
    controller.choose_root_folder(root);
    if (controller.get_available_days(root).isEmpty())
        return false;
    controller.set_selected_date(date);
    controller.get_cameras_for_date_async(date);
    if (!waitFor(answered) || failed())
        return false;
    if (controller.video_list().isEmpty()) {
        if (!waitFor([&] { return generated; }))
            return false;
        ready = false;
        controller.get_cameras_for_date_async(date);
        if (!waitFor(answered) || failed())
            return false;
    }
    return expectedVideos <= 0 || int(controller.video_list().size()) == expectedVideos;
}

int childOpen(const QString &root, const QString &date)
{
    // The player would tell the operator in a box and wait for its answer.
    for (const QString &folder : {root, root + "/" + date}) {
        if (!QFileInfo(folder).isDir()) {
            std::fprintf(stderr, "no such folder: %s\n", qPrintable(folder));
            return 2;
        }
    }
    VEDavazaInferfaceController controller;
    QElapsedTimer clock;
    clock.start();
    if (!openDay(controller, root, date, syntheticday::kMinutes * syntheticday::kCameras)) {
        std::fprintf(stderr, "the day did not open with all its recordings\n");
        return 1;
    }
    std::printf("in-process %.1f\n", double(clock.nsecsElapsed()) / 1e6);
    return 0;
}

std::optional<samplemarker::Marker> shownMarker(const Canvas &view)
{
    const QImage image = view.frontImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    return samplemarker::decodeBgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
}

// Milliseconds from each camera choice to the first picture of that camera
// in a shown view, alternating between the export's first two cameras while
// playing.
std::vector<double> firstPictures(const QString &root, int runs)
{
    Canvas view;
    playerview::showAsInThePlayer(view);
    view.grab(); // its first paint, as when the window opens
    VEDavazaInferfaceController controller;
    controller.set_display_widget(&view);
    EngineViewLink::connect(controller.stream_reader(), &view);
    controller.stream_reader()->set_display_size(960, 540, true);
    const QStringList days = controller.get_available_days(root);
    QStringList cameras;
    if (days.isEmpty() || !openDay(controller, root, days.first(), 0, &cameras)) {
        std::fprintf(stderr, "the export's day did not open\n");
        return {};
    }
    if (cameras.size() < 2) {
        std::fprintf(stderr, "%d cameras\n", int(cameras.size()));
        return {};
    }
    controller.set_selected_camera(cameras[0]);
    controller.set_ztstream_reader_read_ms(10 * 3600000 + 30000); // plays from 10:00:30
    if (!waitFor([&] { return shownMarker(view).has_value(); }, 20000)) {
        std::fprintf(stderr, "no picture of the first camera\n");
        return {};
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const int before = shownMarker(view)->file;
        QElapsedTimer clock;
        clock.start();
        controller.set_selected_camera(cameras[(i + 1) % 2]);
        if (!waitFor([&] {
                const auto marker = shownMarker(view);
                return marker && marker->file != before;
            }))
            return {};
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

bool generateExport(const QString &dir)
{
    const QString generator = QStringLiteral(VZ_BINARY_DIR "/tools/vz-sample-export");
    return benchstats::runProcessMs(generator, {"--out", dir, "--write-settings", dir + "/deployment.ini", "--size",
                                                "1920x1080", "--minutes", "2", "--cameras", "2"}) >= 0;
}

void dropIndex(const QString &root, const QString &day)
{
    QDir(root + "/.ztindex").removeRecursively();
    QDir(day + "/.ztindex").removeRecursively();
}

// Writes the dirty pages out and drops the whole page cache, the day's
// folders and the programs' libraries with it; empty when done, else why not.
QString dropPageCache()
{
    if (geteuid() != 0)
        return "not root";
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, "3\n", 2) == 2;
    const QString why = written ? QString() : QString("/proc/sys/vm/drop_caches: %1").arg(std::strerror(errno));
    if (fd >= 0)
        close(fd);
    return why;
}

struct Side
{
    std::vector<double> process;
    std::vector<double> inProcess;
};

// The side's median and spread, and its ratio to the walk of the same round
// (median and spread of the rounds).
void print(const char *name, const Side &side, const Side &walk)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < side.process.size() && i < walk.process.size(); ++i)
        ratios.push_back(side.process[i] / walk.process[i]);
    std::printf("%-40s %8.1f ms (%s)   / find = %5.2f (%s)", name, benchstats::median(side.process),
                qPrintable(benchstats::spread(side.process)), benchstats::median(ratios),
                qPrintable(benchstats::spread(ratios, 2)));
    if (!side.inProcess.empty())
        std::printf("   in-process %.1f ms (%s)", benchstats::median(side.inProcess),
                    qPrintable(benchstats::spread(side.inProcess)));
    std::printf("\n");
}

// `dir` holds a generated export and its deployment.ini.
int printFirstPictures(const QString &dir, int runs)
{
    DeploymentSettings::setPathOverride(dir + "/deployment.ini");
    const std::vector<double> first = firstPictures(dir + "/mirevo_0000-0000-0000-0001", 4 * runs);
    if (first.empty()) {
        std::fprintf(stderr, "no first picture\n");
        return 1;
    }
    const double m = benchstats::median(first);
    std::printf("camera choice to first picture           %8.1f ms (%s, p90 %.1f, %zu choices)   / 40 ms frame = %.2f\n", m,
                qPrintable(benchstats::spread(first)), benchstats::percentile(first, 0.9), first.size(), m / 40.0);
    benchstats::printResultOfSamples("dayopen", "first_picture_ms_vs_40ms_frame", first, {40.0});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const PrintedDialogs dialogs;
    if (qEnvironmentVariableIsSet("VZ_BENCH_LOG"))
        logLevel()->set(1);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--child") {
        DeploymentSettings::setPathOverride(args[2]);
        return childOpen(args[3], args[4]);
    }
    int runs = 5;
    QString exportDir;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--export")
            exportDir = args[i + 1];
    }
    if (!exportDir.isEmpty())
        return printFirstPictures(exportDir, runs);

    // --keep DIR: the day is written into DIR once and reused by later runs
    // (and by hand: bench_dayopen --child DIR/deployment.ini DIR/mirevo_... DATE).
    QTemporaryDir tmp;
    QString base = tmp.path();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--keep")
            base = args[i + 1];
    }
    const QString root = base + "/mirevo_0000-0000-0000-00be";
    const QString day = root + "/" + kDate;
    if (QFileInfo::exists(base + "/deployment.ini") && QFileInfo::exists(day)) {
        DeploymentSettings::setPathOverride(base + "/deployment.ini");
    } else {
        QDir().mkpath(base);
        syntheticday::useRunKeys(base);
        std::printf("generating %d minute folders x %d cameras ...\n", syntheticday::kMinutes, syntheticday::kCameras);
        if (!syntheticday::generate(day)) {
            std::fprintf(stderr, "could not generate the day\n");
            return 1;
        }
    }
    const QString self = app.applicationFilePath();
    const QStringList child = {"--child", base + "/deployment.ini", root, kDate};
    const auto runChild = [&](Side &side) {
        QByteArray out;
        const double ms = benchstats::runProcessMs(self, child, &out);
        if (ms < 0)
            return false;
        side.process.push_back(ms);
        side.inProcess.push_back(out.trimmed().split(' ').value(1).toDouble());
        return true;
    };
    // Rounds side by side: the walk, a cold opening, a warm one.
    std::printf("load average at start: %s\n", qPrintable(benchstats::loadAverage()));
    Side walk, cold, warm;
    for (int i = 0; i < runs; ++i) {
        const double w = benchstats::runProcessMs("find", {day, "-printf", "%p %T@ %s\\n"});
        dropIndex(root, day);
        if (w < 0 || !runChild(cold) || !runChild(warm))
            return 1;
        walk.process.push_back(w);
    }
    std::printf("day: %d folders, %d files; whole processes, median (min-max) of %d paired runs\n",
                syntheticday::kMinutes, syntheticday::kMinutes * syntheticday::kCameras * 6, runs);
    print("find walk of the day", walk, walk);
    print("opening, no index (index regenerated)", cold, walk);
    print("opening, index present", warm, walk);
    // The same without the index, each side after the page cache is dropped.
    Side walkDropped, coldDropped;
    QString notDropped;
    for (int i = 0; i < runs; ++i) {
        dropIndex(root, day);
        if (!(notDropped = dropPageCache()).isEmpty())
            break;
        const double w = benchstats::runProcessMs("find", {day, "-printf", "%p %T@ %s\\n"});
        if (w < 0)
            return 1;
        if (!(notDropped = dropPageCache()).isEmpty())
            break;
        if (!runChild(coldDropped))
            return 1;
        walkDropped.process.push_back(w);
    }
    if (notDropped.isEmpty()) {
        print("find walk, page cache dropped", walkDropped, walkDropped);
        print("opening, no index, page cache dropped", coldDropped, walkDropped);
    } else {
        std::printf("page cache not dropped (%s): no figures with the page cache dropped\n", qPrintable(notDropped));
    }
    std::printf("load average at end: %s\n", qPrintable(benchstats::loadAverage()));
    // The opening works on the thread pool, find on one thread.
    const benchstats::Threads threads{benchstats::poolThreads(), 1};
    const auto paired = [&](const char *figure, const Side &side, const Side &reference) {
        std::vector<double> ratios;
        for (size_t i = 0; i < side.process.size(); ++i)
            ratios.push_back(side.process[i] / reference.process[i]);
        benchstats::printResult("dayopen", figure, benchstats::median(side.process),
                                benchstats::median(reference.process), ratios, threads);
    };
    paired("open_no_index_ms_vs_find", cold, walk);
    paired("open_warm_ms_vs_find", warm, walk);
    if (notDropped.isEmpty())
        paired("open_no_index_dropped_cache_ms_vs_find_dropped_cache", coldDropped, walkDropped);

    QTemporaryDir sample;
    std::printf("generating a 1920x1080 export of 2 cameras x 2 minutes ...\n");
    if (!generateExport(sample.path())) {
        std::fprintf(stderr, "could not generate the export\n");
        return 1;
    }
    return printFirstPictures(sample.path(), runs);
}
