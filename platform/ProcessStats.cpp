/*
 * Samples process and machine figures from /proc text files, sysconf and the realtime clock. Two
 * small helpers read a file whole and pick one kB field out of it; a missing file or field ends as
 * 0, which callers see as a zero figure or, for total memory, as failure.
 */
#include "platform/ProcessStats.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <time.h>
#include <unistd.h>

namespace {

QByteArray readProcFile(const char *path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The value in kB of a "Name:   123 kB" line of a /proc status-like file.
quint64 kilobytesField(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(name))
            continue;
        // "VmRSS:   5120 kB" leaves "5120 kB" here and returns 5120.
        const QList<QByteArray> parts = line.mid(name.size()).simplified().split(' ');
        bool ok = false;
        const quint64 kb = parts.value(0).toULongLong(&ok);
        return ok ? kb : 0;
    }
    return 0;
}

quint64 ticksTo100ns(quint64 ticks)
{
    const long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0)
        return 0;
    // 250 ticks at 100 per second are 25000000 units, or 2.5 s.
    return ticks * 10000000ULL / quint64(hz);
}

} // namespace

ProcessStats::Times ProcessStats::processTimes()
{
    Times t;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    t.wallClock = quint64(now.tv_sec) * 10000000ULL + quint64(now.tv_nsec) / 100;

    // Fields after the parenthesised command name, which may hold blanks.
    const QByteArray stat = readProcFile("/proc/self/stat");
    // The name may hold a ')' too, so the last one is taken.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return t;
    // Skipping ") " puts field 3 of the line at index 0, so field n sits at n - 3.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    if (fields.size() < 13)
        return t;
    t.user = ticksTo100ns(fields.at(11).toULongLong());
    t.kernel = ticksTo100ns(fields.at(12).toULongLong());
    return t;
}

int ProcessStats::processorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

quint64 ProcessStats::workingSetBytes()
{
    return kilobytesField(readProcFile("/proc/self/status"), "VmRSS:") * 1024;
}

bool ProcessStats::physicalMemory(Memory *memory)
{
    const QByteArray info = readProcFile("/proc/meminfo");
    const quint64 total = kilobytesField(info, "MemTotal:");
    if (total == 0)
        return false;
    memory->total = total * 1024;
    // A missing MemAvailable gives 0 here and the call still succeeds.
    memory->available = kilobytesField(info, "MemAvailable:") * 1024;
    return true;
}
