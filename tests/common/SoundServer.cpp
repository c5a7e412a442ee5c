/*
 * Runs a PulseAudio daemon in a temporary folder, records its null sink through a parec child
 * process, and finds steady tones in such recordings. The constructor returns once the daemon
 * answers a client, or leaves the reason in m_error, which startRecording checks before it does
 * anything. Output is gathered in a slot on the recorder process, so m_pcm and m_origin advance
 * only as Qt handles that process's output. toneRuns uses none of this state and works on any
 * buffer of the same sample format.
 */
#include "tests/common/SoundServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstring>

namespace testsupport {

namespace {

// 48 kHz as frames per millisecond. A frame is 4 bytes (two channels of 16 bits), hence the
// divisions of byte counts by 4 below.
constexpr double framesPerMs = 48.0;

bool serverAnswers(const QString &socket)
{
    // The socket file alone does not prove that the daemon serves it, so a real client makes a
    // round trip. A client that fails to start, takes over 5 s or exits non-zero counts as no
    // answer.
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("--server=unix:") + socket, QStringLiteral("info")});
    return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

} // namespace

double steadyNowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

SoundServer::SoundServer() : m_dir(std::make_unique<QTemporaryDir>())
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        m_error = QStringLiteral("no pulseaudio or parec binary: install pulseaudio and pulseaudio-utils");
        return;
    }
    const QString dir = m_dir->path();
    const QString socket = dir + QStringLiteral("/native");
    // Set before any child starts: the daemon inherits these, and so does parec later, which is
    // given no server argument of its own.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", (dir + QStringLiteral("/run")).toLocal8Bit());
    qputenv("PULSE_STATE_PATH", (dir + QStringLiteral("/state")).toLocal8Bit());
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No configuration file, no D-Bus, no idle exit; anonymous clients on
    // the folder's socket only.
    m_daemon.start(daemon,
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                    QStringLiteral("module-null-sink sink_name=vztest rate=48000 channels=2"), QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (m_daemon.state() != QProcess::Running) {
            m_error = QStringLiteral("pulseaudio ended at its start");
            return;
        }
        if (QFileInfo::exists(socket) && serverAnswers(socket))
            return;
        m_daemon.waitForFinished(50); // a poll with a deadline: returns early if it dies
    }
    m_error = QStringLiteral("pulseaudio never answered on ") + socket;
}

SoundServer::~SoundServer()
{
    // The recorder is a client of the daemon, so it ends first. m_dir is the first member and is
    // therefore destroyed last, after both processes.
    stopRecording();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

bool SoundServer::startRecording()
{
    if (!m_error.isEmpty())
        return false;
    m_pcm.clear();
    // Larger than any real clock value, so the first chunk's estimate replaces it in std::min.
    m_origin = 1e300;
    QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput, &m_recorder, [this] {
        const double now = steadyNowMs();
        m_pcm += m_recorder.readAllStandardOutput();
        // Every chunk yields an estimate of when frame 0 was played: 4800 bytes in total at 1000
        // ms are 1200 frames or 25 ms, giving 975. Delay can only push an estimate later, so the
        // smallest one is kept.
        m_origin = std::min(m_origin, now - double(m_pcm.size() / 4) / framesPerMs);
    });
    m_recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                      QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10"),
                      QStringLiteral("--device=vztest.monitor")});
    return m_recorder.waitForStarted(5000);
}

void SoundServer::stopRecording()
{
    if (m_recorder.state() == QProcess::NotRunning)
        return;
    m_recorder.kill();
    m_recorder.waitForFinished(5000);
}

double SoundServer::wallMsOfFrame(qint64 frame) const
{
    // Meaningful only once some output has arrived; until then m_origin still holds its huge start
    // value.
    return m_origin + double(frame) / framesPerMs;
}

QList<ToneRun> toneRuns(const QByteArray &pcm, int minCycles)
{
    const qint64 frames = pcm.size() / 4;
    auto left = [&pcm](qint64 i) {
        qint16 v;
        // Copied bytewise because the buffer promises no alignment for a 16-bit read.
        std::memcpy(&v, pcm.constData() + i * 4, 2);
        return int(v);
    };
    constexpr int threshold = 1000;
    QList<ToneRun> runs;
    ToneRun current;
    int cycles = 0;
    double lastCrossing = -1;
    bool armed = false;
    auto close = [&] {
        if (cycles >= minCycles)
            runs.append(current);
        cycles = 0;
        current = ToneRun{};
    };
    for (qint64 i = 1; i < frames; ++i) {
        const int a = left(i - 1);
        const int b = left(i);
        // A rising crossing counts only after a sample below -1000, so faint noise around zero
        // produces no cycles.
        if (b < -threshold)
            armed = true;
        if (!(armed && a < 0 && b >= 0))
            continue;
        armed = false;
        // Interpolates between the two samples: -300 at frame 99 and 100 at frame 100 cross at
        // 99.75. Whole frames would be too coarse for the pitch of a single cycle.
        const double crossing = double(i - 1) + double(-a) / double(b - a);
        if (lastCrossing >= 0) {
            const double hz = 48000.0 / (crossing - lastCrossing);
            // Snaps to the nearest 50 Hz step: 448 Hz becomes 450 and is accepted, while 470 Hz
            // also becomes 450 but is 20 Hz off and rejected.
            const int tone = int(std::lround((hz - 300.0) / 50.0)) * 50 + 300;
            const bool known = tone >= 300 && tone <= 1250 && std::abs(hz - tone) < 12.0;
            // A rejected cycle or another tone ends the run. With another valid tone, this same
            // cycle then opens the next run.
            if (!known || (cycles > 0 && tone != current.frequency)) {
                close();
            }
            if (known) {
                if (cycles == 0) {
                    current.first = qint64(lastCrossing);
                    current.frequency = tone;
                }
                current.last = qint64(crossing);
                ++cycles;
            }
        }
        lastCrossing = crossing;
    }
    // A tone that lasts to the end of the data has no later cycle to close it.
    close();
    return runs;
}

} // namespace testsupport
