#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace testsupport {

// A PulseAudio daemon of the test's own with one null sink, its socket in a
// temporary folder, made the process's sound server (PULSE_SERVER and
// PULSE_RUNTIME_PATH) before anything asks Qt for a sound device. Works as
// root, without a display and without D-Bus. The daemon is killed on
// destruction.
class SoundServer
{
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Empty when the daemon runs; otherwise why not (no binary, no start).
    QString error() const { return m_error; }

    // Records the null sink's monitor with parec (48 kHz, stereo, 16-bit)
    // while the caller's event loop runs.
    bool startRecording();
    void stopRecording();
    const QByteArray &recorded() const { return m_pcm; }
    // Steady-clock milliseconds at which recorded sample frame `frame` was
    // played, from the least delayed arrival of parec's output.
    double wallMsOfFrame(qint64 frame) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_daemon;
    QProcess m_recorder;
    QString m_error;
    QByteArray m_pcm;
    double m_origin = 1e300; // steady ms of frame 0
};

// Steady-clock milliseconds, the clock the recording's times are given in.
double steadyNowMs();

// One stretch of a steady tone in 48 kHz stereo 16-bit PCM: sample frames
// [first, last) of the left channel, its pitch one of the sample export's
// tones (300 + 50 k Hz).
struct ToneRun
{
    qint64 first = 0;
    qint64 last = 0;
    int frequency = 0;
};

// The tone runs of the PCM, from its zero crossings cycle by cycle; runs of
// fewer than minCycles cycles (noise, a click, the edge of a change) are
// left out.
QList<ToneRun> toneRuns(const QByteArray &pcm, int minCycles = 4);

} // namespace testsupport
