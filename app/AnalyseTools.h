#pragma once

#include <QObject>
#include <QString>

class ProcessUsage;
class TestBandwidth;
class QTimer;

// Diagnostics probe: a log of its own with system information, the process's
// memory and processor use every 2 s and a timed download every 30 s. A host
// switches it on by creating it and calling the start operations.
class AnalyseTools : public QObject
{
    Q_OBJECT
public:
    AnalyseTools();
    ~AnalyseTools() override;

    // Sets the diagnostics file from the name (dots removed, ".log" added),
    // writes the system information block and returns the path.
    QString start(const QString &name);
    void startProcessTimer();
    void startBandwidthTimer();
    void setBandwidthUrl(const QString &url);

    void writeLine(const QString &text);
    QString logPath() const { return m_path; }

    ProcessUsage *processUsage() const { return m_processUsage; }
    TestBandwidth *testBandwidth() const { return m_testBandwidth; }

public slots:
    void process_timer_finished();
    void bandwidth_timer_finished();

private:
    ProcessUsage *m_processUsage = nullptr;   // owned
    TestBandwidth *m_testBandwidth = nullptr; // owned
    QTimer *m_processTimer = nullptr;         // owned, deleted later
    QTimer *m_bandwidthTimer = nullptr;       // owned, deleted later
    QString m_path;
};
