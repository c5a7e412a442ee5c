#pragma once

#include <QObject>

class AnalyseTools;

// Samples the process's memory and processor use for the diagnostics probe.
class ProcessUsage : public QObject
{
public:
    explicit ProcessUsage(AnalyseTools *owner);

    // Measures and writes one usage line through the owner.
    void sample();
    // Processor use since the previous call (or construction), in per cent of
    // all processors.
    double cpuPercent();

private:
    AnalyseTools *m_owner; // not owned
    quint64 m_lastWallClock = 0;
    quint64 m_lastKernel = 0;
    quint64 m_lastUser = 0;
    int m_processors = 1;
};
