// Tree hash and day index of one day of 1,440 one-minute recordings for 4
// cameras (small files), cold and with a warm cache, against a plain walk of
// the same tree with find and sha256sum; prints the medians and the ratios.
//
//   bench_snapshot [--runs N] [--day path]
//
// Without --day the day is generated into a temporary folder first.

#include "bench/support/BenchStats.h"
#include "bench/support/SyntheticDay.h"
#include "recordings/index/ZTDirectorySnapshot.h"
#include "recordings/index/ZTIndexManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using syntheticday::kCameras;
using syntheticday::kMinutes;

// Wall times in milliseconds of runs of body, each after prepare; none when
// a run fails.
std::vector<double> timeRuns(int runs, const std::function<void()> &prepare, const std::function<bool()> &body)
{
    // A single failed run discards the samples already taken, so an empty list means failure and
    // main needs no other flag for it.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // The preparation runs before the timer starts, so deleting caches is never part of a
        // sample.
        prepare();
        QElapsedTimer t;
        t.start();
        if (!body()) {
            std::fprintf(stderr, "run failed\n");
            return {};
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// Makes the next twoPhase on this day start without its cache file. A file that is already gone is
// no error, since the result of remove is ignored.
void dropSnapshotCache(const QString &day)
{
    QFile::remove(day + "/.ztindex/ztindex_cache.v1.bin");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    QString day;
    const QStringList args = app.arguments();
    // The bound i + 1 keeps args[i + 1] valid, so an option standing last without a value is
    // ignored. A --runs value that is no number converts to 0 and is raised to 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--day")
            day = args[i + 1];
    }

    // Must outlive all the runs, because a generated day lies inside it and is deleted with it
    // when main returns.
    QTemporaryDir tmp;
    syntheticday::useRunKeys(tmp.path());
    if (day.isEmpty()) {
        day = tmp.path() + "/mirevo_0000-0000-0000-00be/2024-01-01";
        std::printf("generating %d recordings x %d cameras ...\n", kMinutes, kCameras);
        if (!syntheticday::generate(day)) {
            std::fprintf(stderr, "could not generate the day\n");
            return 1;
        }
    }
    const QString root = QFileInfo(day).absolutePath();
    // The day's index lies beside the day folder, not in it: for root/2024-01-01 it is
    // root/.ztindex/2024-01-01/ztvideoindex.json. The day has to come without a trailing slash, or
    // fileName() is empty.
    const QString dayIndex = root + "/.ztindex/" + QFileInfo(day).fileName() + "/ztvideoindex.json";
    const auto none = [] {};

    const std::vector<double> walkRuns = timeRuns(runs, none, [&] {
        QProcess p;
        // The day is handed to sh as $0 instead of being pasted into the script, so spaces or
        // quotes in the path need no escaping.
        p.start("sh", {"-c", "find \"$0\" -printf '%p %T@ %s\\n' | sha256sum > /dev/null", day});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    });

    // Filled by the cold runs and compared in the warm ones, so the cold runs have to come first.
    // Cold means only that the cache file is missing; the system's own file cache is not dropped
    // between runs.
    QString coldHash;
    const std::vector<double> coldRuns = timeRuns(
        runs, [&] { dropSnapshotCache(day); },
        [&] {
            ZTDirectorySnapshot snap;
            QStringList changed;
            coldHash = snap.twoPhase(day, &changed, true);
            return !coldHash.isEmpty();
        });
    const std::vector<double> warmRuns = timeRuns(runs, none, [&] {
        ZTDirectorySnapshot snap;
        QStringList changed;
        // Relies on the cache left by the last cold run. A warm run counts only when it gives the
        // same hash and reports no change, so a fast but wrong answer fails the benchmark.
        return snap.twoPhase(day, &changed, true) == coldHash && changed.isEmpty();
    });

    const std::vector<double> indexColdRuns = timeRuns(
        runs,
        [&] {
            // Both files go, so each run has to hash the tree and write the index anew. The last
            // run leaves an index behind, which the opening and reading runs below depend on.
            dropSnapshotCache(day);
            QFile::remove(dayIndex);
        },
        [&] {
            ZTIndexManager manager;
            bool ok = false;
            QObject::connect(&manager, &ZTIndexManager::success, [&ok] { ok = true; });
            manager.background_generation(day);
            // Read as soon as background_generation returns, so a run counts only if success was
            // emitted during the call.
            return ok;
        });
    int videos = 0;
    // Opening the day as the player does: fresh tree hash, stored hash, lists.
    const std::vector<double> openRuns = timeRuns(runs, none, [&] {
        ZTDirectorySnapshot snap;
        QStringList changed;
        const QString fresh = snap.twoPhase(day + "/", &changed, true);
        ZTIndexManager manager;
        // The index must carry the hash just computed; a stale or missing one fails the run
        // instead of timing an opening that would need a new index.
        if (manager.get_ztvideo_indexfile_lastmodified_hash(QFileInfo(day)) != fresh)
            return false;
        DayMediaLists lists;
        manager.get_value_from_indexfile(day, &lists.video, &lists.alarm, &lists.tag, &lists.audio, &lists.preview);
        videos = int(lists.video.size());
        // With 1,440 minutes and 4 cameras this is 5,760 videos. A folder given with --day has to
        // hold the same number, or the run fails.
        return videos == kMinutes * kCameras;
    });

    // The index read alone, without the tree hash, to show what share of the opening it takes.
    const std::vector<double> readRuns = timeRuns(runs, none, [&] {
        DayMediaLists lists;
        ZTIndexManager().get_value_from_indexfile(day, &lists.video, &lists.alarm, &lists.tag, &lists.audio,
                                                  &lists.preview);
        return lists.video.size() == kMinutes * kCameras;
    });

    // Stops before any figure is printed if one series failed; the median of an empty list is 0
    // and would end up as a divisor below.
    for (const auto *runsOf : {&walkRuns, &coldRuns, &warmRuns, &indexColdRuns, &openRuns, &readRuns}) {
        if (runsOf->empty())
            return 1;
    }
    const double walk = benchstats::median(walkRuns);
    const double cold = benchstats::median(coldRuns);
    const double warm = benchstats::median(warmRuns);
    const double indexCold = benchstats::median(indexColdRuns);
    const double open = benchstats::median(openRuns);
    const double read = benchstats::median(readRuns);
    // The counts come from the generator's constants, at six files a recording, and not from a
    // look at the folder.
    std::printf("day: %d folders, %d files, median of %d runs\n", kMinutes, kMinutes * kCameras * 6, runs);
    std::printf("plain walk (find | sha256sum)      %8.1f ms\n", walk);
    std::printf("tree hash, cold (no cache file)    %8.1f ms   cold / walk  = %.2f\n", cold, cold / walk);
    // This ratio is a speed-up, reference over ours: 200 ms cold and 50 ms warm print 4.0. The
    // RESULT line further down divides the other way and gives 0.250 for the same runs.
    std::printf("tree hash, warm cache              %8.1f ms   cold / warm  = %.1f\n", warm, cold / warm);
    std::printf("day index generation, cold         %8.1f ms   index / walk = %.2f\n", indexCold, indexCold / walk);
    std::printf("day opening, warm (hash + index)   %8.1f ms   index / open = %.1f  (%d videos)\n", open,
                indexCold / open, videos);
    std::printf("  of which the day index read      %8.1f ms\n", read);
    // The tree hash and the index read folders on the thread pool; find and
    // sha256sum are one thread each.
    const benchstats::Threads againstWalk{benchstats::poolThreads(), 2};
    benchstats::printResultOfSamples("snapshot", "tree_hash_cold_ms_vs_find", coldRuns, walkRuns, againstWalk);
    benchstats::printResultOfSamples("snapshot", "tree_hash_warm_ms_vs_cold", warmRuns, coldRuns);
    benchstats::printResultOfSamples("snapshot", "day_index_ms_vs_find", indexColdRuns, walkRuns, againstWalk);
    benchstats::printResultOfSamples("snapshot", "day_open_ms_vs_day_index", openRuns, indexColdRuns);
    return 0;
}
