/*
 * Carries the last published position forward by the steady time passed since then, under one
 * mutex.
 */
#include "recordings/playback/SoundClock.h"

#include <QMutexLocker>

#include <algorithm>

void SoundClock::set(qint64 videoClockMs, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    m_clock = videoClockMs;
    m_since = nowMs;
}

void SoundClock::pause(qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    // Read while m_running is still true, otherwise the time since the last value would be lost.
    m_clock = atLocked(nowMs);
    m_since = nowMs;
    m_running = false;
}

void SoundClock::resume(qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_running)
        return;
    m_since = nowMs;
    m_running = true;
}

qint64 SoundClock::at(qint64 nowMs) const
{
    QMutexLocker lock(&m_mutex);
    return atLocked(nowMs);
}

qint64 SoundClock::atLocked(qint64 nowMs) const
{
    if (m_clock <= 0 || !m_running)
        return m_clock;
    // A clock of 10000 read 400 ms later gives 10250; a nowMs before m_since adds nothing.
    return m_clock + std::clamp<qint64>(nowMs - m_since, 0, maxAheadMs);
}
