/*
 * Measures the process's memory and processor load and writes the figures through its AnalyseTools
 * owner. The load is a difference between two readings: the constructor takes the first, and each
 * cpuPercent() call replaces it with its own, so an extra call shortens the interval that the next
 * sample covers.
 */
#include "app/ProcessUsage.h"

#include "app/AnalyseTools.h"
#include "platform/ProcessStats.h"

ProcessUsage::ProcessUsage(AnalyseTools *owner) : m_owner(owner)
{
    m_processors = ProcessStats::processorCount();
    const ProcessStats::Times t = ProcessStats::processTimes();
    m_lastWallClock = t.wallClock;
    m_lastKernel = t.kernel;
    m_lastUser = t.user;
}

double ProcessUsage::cpuPercent()
{
    const ProcessStats::Times t = ProcessStats::processTimes();
    const double busy = double(t.kernel + t.user) - double(m_lastKernel + m_lastUser);
    const double wall = double(t.wallClock) - double(m_lastWallClock);
    m_lastWallClock = t.wallClock;
    m_lastKernel = t.kernel;
    m_lastUser = t.user;
    if (wall <= 0 || m_processors <= 0)
        return 0.0;
    // One busy second in two seconds on four processors gives 1 / 2 / 4 * 100 = 12.5, so 100 means
    // that all processors are busy.
    return busy / wall / m_processors * 100.0;
}

void ProcessUsage::sample()
{
    constexpr quint64 MiB = 1048576;
    const quint64 workingSet = ProcessStats::workingSetBytes();
    ProcessStats::Memory memory;
    if (!ProcessStats::physicalMemory(&memory)) {
        if (m_owner)
            m_owner->writeLine("[INFO] Process Usage :: unknown Memory ");
        memory = {};
    }
    // Returning before cpuPercent() leaves the stored readings untouched.
    if (!m_owner)
        return;
    const double used = double(workingSet) / MiB;
    const double available = double(memory.available / MiB);
    const double total = double(memory.total / MiB);
    m_owner->writeLine(
        QString("[INFO] Process Usage :: Physical Memory [ USE %1 / AVAIL %2 / TOT %3 Mb ] --- CPU [ %4 % ]")
            .arg(used, 0, 'f', 2)
            .arg(available, 0, 'f', 1)
            .arg(total, 0, 'f', 1)
            .arg(cpuPercent(), 0, 'f', 5));
}
