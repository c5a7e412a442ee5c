/*
 * Ticks playback through a QTimer whose interval follows from the signed rate and the frame rate.
 * Each start swaps in a new timer bound to one direction. The rate setters only store numbers and
 * leave a running timer alone, so a new rate reaches it at the next start, and a new frame rate
 * there or through followFrameRate. A backward start also keeps its interval, by which
 * backwardSkip divides the elapsed time.
 */
#include "recordings/playback/PlayTimer.h"

#include "app/base/Logging.h"
#include "recordings/playback/PlaybackTiming.h"

#include <QTimer>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

const QString engineTag = QStringLiteral("[INFO] ZTStream read & control :: ");

} // namespace

PlayTimer::PlayTimer(QObject *owner, Tick tick, Clock clock)
    : m_owner(owner), m_tick(std::move(tick)), m_clock(std::move(clock))
{
}

qint64 PlayTimer::steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double PlayTimer::estimate(const QList<ZTFrame> &frames)
{
    const playback::FpsEstimate estimate = playback::estimateFrameRate(frames);
    switch (estimate.basis) {
    case playback::FpsBasis::NoFrames:
        logMessage(QStringLiteral("[WARN] ZTStream read & control :: get FPS :: aucune frame, repli sur 25 fps"));
        break;
    case playback::FpsBasis::UnderOneSecond:
        logMessage(
            QStringLiteral("[WARN] ZTStream read & control :: get FPS :: durée < 1 s (%1 frames), repli sur 25 fps")
                .arg(frames.size()));
        break;
    case playback::FpsBasis::Measured:
        logMessage(engineTag + QStringLiteral(" get FPS :: ") + QString::number(estimate.fps, 'f', 2));
        break;
    }
    return estimate.fps;
}

void PlayTimer::setFrameRate(double fps)
{
    m_frameRate = fps;
    m_effectiveRate = m_rate * fps;
}

bool PlayTimer::setRate(double rate)
{
    // Compared before m_rate is overwritten; a zero on either side counts as no change of sign.
    const bool signChanged = (m_rate > 0 && rate < 0) || (m_rate < 0 && rate > 0);
    m_rate = int(std::trunc(rate));
    // Uses the untruncated rate: 0.5 at 25 fps stores 0 in m_rate but gives an effective rate of
    // 12.5.
    m_effectiveRate = rate * m_frameRate;
    return signChanged;
}

void PlayTimer::setBackwardEffectiveRate(double rate)
{
    m_effectiveRate = rate == -1.0 ? -5.0 : rate * m_frameRate;
}

void PlayTimer::replace(bool forward)
{
    m_paused = false;
    release();
    m_timer = new QTimer(m_owner);
    m_backward = !forward;
    // The direction is captured by value and stays fixed for this timer's life. The timer is not
    // started here, the caller does that with its interval.
    QObject::connect(m_timer, &QTimer::timeout, m_owner, [this, forward] { m_tick(forward); });
}

void PlayTimer::startForward()
{
    replace(true);
    // Serves the log line only: 12.5 fps is logged as 13, while the timer itself gets 80 ms.
    const int divisor = playback::timerDivisor(m_rate, m_frameRate);
    if (std::abs(m_rate) > 1)
        logMessage(engineTag + QStringLiteral("read forward (keyframes) :: %1 fps").arg(divisor));
    else
        logMessage(engineTag + QStringLiteral("read forward (all frames) :: %1 fps").arg(divisor));
    m_timer->start(playback::timerIntervalMs(m_rate, m_frameRate));
}

void PlayTimer::startBackward()
{
    replace(false);
    m_backwardInterval = playback::timerIntervalMs(m_rate, m_frameRate);
    logMessage(engineTag + QStringLiteral("read backward :: interval %1 ms").arg(m_backwardInterval));
    m_timer->start(m_backwardInterval);
}

void PlayTimer::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool PlayTimer::release()
{
    if (!m_timer)
        return false;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
    return true;
}

bool PlayTimer::isActive() const
{
    return m_timer && m_timer->isActive();
}

void PlayTimer::resume()
{
    if (m_timer)
        m_timer->start();
}

int PlayTimer::interval() const
{
    return m_timer ? m_timer->interval() : -1;
}

void PlayTimer::followFrameRate()
{
    // In fast play the interval depends on the rate alone, so a new frame rate changes nothing.
    if (!m_timer || std::abs(m_rate) > 1)
        return;
    const int interval = playback::timerIntervalMs(m_rate, m_frameRate);
    if (m_backward)
        m_backwardInterval = interval;
    // Setting the interval of a running QTimer restarts its wait, so an unchanged one is left
    // alone.
    if (m_timer->interval() != interval)
        m_timer->setInterval(interval);
}

int PlayTimer::backwardSkip()
{
    const qint64 now = m_clock();
    // Nanoseconds to milliseconds, the unit of the interval: 95 ms at a 40 ms interval gives 2
    // frames.
    const double elapsedMs = double(now - m_lastBackwardTick) / 1e6;
    const int skip = playback::backwardSkip(elapsedMs, m_backwardInterval);
    m_lastBackwardTick = m_clock();
    return skip;
}
