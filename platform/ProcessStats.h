#pragma once

#include <QtGlobal>

// Process and machine figures the diagnostics probe samples. Times are in
// 100-nanosecond units, like the system file-time unit the probe was written
// for; on Linux they come from /proc and sysconf.
class ProcessStats
{
public:
    struct Times
    {
        quint64 wallClock = 0; // since the epoch
        quint64 kernel = 0;    // process time in the kernel
        quint64 user = 0;      // process time in user mode
    };

    struct Memory
    {
        quint64 total = 0;
        quint64 available = 0;
    };

    static Times processTimes();
    static int processorCount();
    // Resident set of this process in bytes; 0 when unknown.
    static quint64 workingSetBytes();
    // Physical memory of the machine; false when it cannot be read.
    static bool physicalMemory(Memory *memory);
};
