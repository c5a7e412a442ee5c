#pragma once

// Figures of repeated runs for the benchmark programs: median, spread and
// percentiles of a list of samples, and the wall and processor time of one
// whole process.

#include <QString>
#include <QStringList>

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

} // namespace benchstats
