/*
 * Turns lists of samples into medians, percentiles and RESULT lines, and measures child processes
 * from outside. The process runners build on one another: runProcessTimed does the work,
 * runProcessMs keeps only its wall time, and runProcessPeak wraps the program in GNU time to learn
 * its memory as well. Failure travels as the -1 defaults of the result structs, so callers test
 * wallMs.
 */
#include "bench/support/BenchStats.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace benchstats {

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Four samples 1, 2, 3, 4 give index 2 and so the value 3; the two middle ones are not
    // averaged.
    return samples[samples.size() / 2];
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(std::clamp(fraction, 0.0, 1.0) * double(samples.size()));
    // Ten samples at 0.9 give rank 9 and index 8. A fraction of 0 gives rank 0, which must not
    // reach the subtraction, where the unsigned value would wrap.
    const size_t index = rank < 1 ? 0 : size_t(rank) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

QString spread(const std::vector<double> &samples, int decimals)
{
    if (samples.empty())
        return "-";
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    return QString("%1-%2").arg(*low, 0, 'f', decimals).arg(*high, 0, 'f', decimals);
}

namespace {

// A running total over the children already waited for, so only the difference of two calls says
// anything about one run.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

double runProcessMs(const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs)
{
    return runProcessTimed(program, arguments, output, timeoutMs).wallMs;
}

ProcessTimes runProcessTimed(const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs)
{
    const double cpuBefore = childrenCpuMs();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started. After a timeout the
    // QProcess destructor kills the program that is still running.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    ProcessTimes times;
    // Taken before the output is copied, so that copy is not part of the wall time.
    times.wallMs = double(timer.nsecsElapsed()) / 1e6;
    // The child has been reaped once its exit code is known.
    times.cpuMs = childrenCpuMs() - cpuBefore;
    if (output)
        *output = process.readAllStandardOutput();
    return times;
}

void useOffscreenWithoutDisplay()
{
    // Any one of the three being set leaves the choice of platform to Qt; an empty variable counts
    // as unset.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int poolThreads()
{
    return QThreadPool::globalInstance()->maxThreadCount();
}

void printResult(const char *bench, const char *figure, double ours, double reference,
                 const std::vector<double> &ratios, std::optional<Threads> threads)
{
    const QString mark = threads ? QString(" threads=%1/%2").arg(threads->ours).arg(threads->reference) : QString();
    std::printf("RESULT %s %s %.4g %.4g %.3f %s%s\n", bench, figure, ours, reference, median(ratios),
                qPrintable(spread(ratios, 3)), qPrintable(mark));
    // Into a pipe, stdout is buffered in blocks; the flush lets a reader see each figure as it is
    // made.
    std::fflush(stdout);
}

void printResultOfSamples(const char *bench, const char *figure, const std::vector<double> &ours,
                          const std::vector<double> &reference, std::optional<Threads> threads)
{
    const double ref = median(reference);
    std::vector<double> ratios;
    for (double sample : ours)
        ratios.push_back(ref > 0 ? sample / ref : 0);
    printResult(bench, figure, median(ours), ref, ratios, threads);
}

QString loadAverage()
{
    double avg[3] = {0, 0, 0};
    if (getloadavg(avg, 3) != 3)
        return "unknown";
    return QString("%1 %2 %3").arg(avg[0], 0, 'f', 2).arg(avg[1], 0, 'f', 2).arg(avg[2], 0, 'f', 2);
}

ProcessPeak runProcessPeak(const QString &program, const QStringList &arguments)
{
    // GNU time waits for the program itself and reads its account; its own
    // memory is small, so the program's peak is not lifted to that of the
    // process that started it (a child's peak starts at its parent's size).
    QTemporaryFile account;
    // Opening creates the file and gives it its name, which is passed to time below.
    if (!account.open())
        return {};
    const ProcessTimes times = runProcessTimed(
        "/usr/bin/time", QStringList{"-f", "%M", "-o", account.fileName(), program} + arguments);
    if (times.wallMs < 0)
        return {};
    bool ok = false;
    // The figure is taken from the last line and is in KiB: 51200 becomes 50 MiB.
    const double kib = account.readAll().trimmed().split('\n').last().toDouble(&ok);
    if (!ok)
        return {};
    return {times.wallMs, times.cpuMs, kib / 1024.0};
}

} // namespace benchstats
