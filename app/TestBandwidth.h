#pragma once

#include <QObject>
#include <QString>

class AnalyseTools;

// Times a small download from the server for the diagnostics probe.
class TestBandwidth : public QObject
{
public:
    explicit TestBandwidth(AnalyseTools *owner);
    ~TestBandwidth() override;

    void setUrl(const QString &url) { m_url = url; }
    bool isRunning() const { return m_running; }
    // One blocking download of url + "/lib/256k.bytes"; writes its line.
    void run();

    // "S.UUUUUU sec" from a time in microseconds; empty when not positive.
    static QString formatTime(qint64 microseconds);

private:
    AnalyseTools *m_owner; // not owned
    QString m_url;
    bool m_running = false;
};
