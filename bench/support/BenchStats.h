#pragma once

// Figures of repeated runs for the benchmark programs: median, spread and
// percentiles of a list of samples, and the wall and processor time of one
// whole process.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace benchstats {

// The middle sample (the upper one of an even count); 0 for no sample.
double median(std::vector<double> samples);

// The sample below which `fraction` (0..1) of the samples lie, nearest rank.
double percentile(std::vector<double> samples, double fraction);

// "min-max" of the samples, for the spread beside a median.
QString spread(const std::vector<double> &samples, int decimals = 1);

// Wall time in milliseconds of one run of `program` with `arguments`, from
// its start to its end; -1 when it fails or runs past `timeoutMs`. The
// program's standard output is returned in `output` when given.
double runProcessMs(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                    int timeoutMs = 600000);

struct ProcessTimes
{
    double wallMs = -1;
    // User + system time of the process and of the children it waited for.
    double cpuMs = -1;
};

// runProcessMs with the processor time as well; both -1 when the run fails.
// The processor time is what the finished children of this process gained
// across the run, so no other child of this process may end meanwhile.
ProcessTimes runProcessTimed(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                             int timeoutMs = 600000);

// Without a display (no DISPLAY, no QT_QPA_PLATFORM) a QApplication would
// stop the program; a benchmark that needs fonts and no screen runs on the
// offscreen platform instead. Call before the application is made.
void useOffscreenWithoutDisplay();

// The threads each side of a figure works on at once, given only when they
// differ: such a ratio moves with the machine's load (a side on many threads
// gains on an idle machine and loses on a busy one).
struct Threads
{
    int ours = 0;
    int reference = 0;
};

// The threads of Qt's global pool, which the project's parallel work uses.
int poolThreads();

// One line a figure for scripts/run-benchmarks.sh, beside the readable
// output:  RESULT <bench> <figure> <ours> <reference> <ratio> <min>-<max>
// followed by threads=<ours>/<reference> when `threads` is given. The figure
// names its unit (no spaces); the ratio is ours / reference in that unit,
// the median of `ratios`, and the spread their range.
void printResult(const char *bench, const char *figure, double ours, double reference,
                 const std::vector<double> &ratios, std::optional<Threads> threads = std::nullopt);

// printResult for sides run apart: medians of the samples, each sample of
// ours against the reference's median for the spread.
void printResultOfSamples(const char *bench, const char *figure, const std::vector<double> &ours,
                          const std::vector<double> &reference, std::optional<Threads> threads = std::nullopt);

// The load averages of the last 1, 5 and 15 minutes, "unknown" when they
// cannot be read.
QString loadAverage();

struct ProcessPeak
{
    double wallMs = -1;
    double cpuMs = -1;
    // Peak resident memory of the process, or of the largest of the children
    // it waited for when that is larger (the kernel's account of the
    // finished process, read by GNU time).
    double peakRssMiB = -1;
};

// runProcessTimed under /usr/bin/time, with the program's peak memory; all
// -1 when it fails.
ProcessPeak runProcessPeak(const QString &program, const QStringList &arguments);

} // namespace benchstats
