/*
 * Answers the pacing calls from the wall clock, QThread::msleep and the platform sleep; the shared
 * instance is built on first use.
 */
#include "display/PacingClock.h"

#include "platform/PreciseSleep.h"

#include <QDateTime>
#include <QThread>

int64_t PacingClock::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void PacingClock::sleepMs(int ms)
{
    QThread::msleep(ulong(ms));
}

void PacingClock::preciseSleepMs(int64_t ms)
{
    platform::preciseSleepMs(ms);
}

PacingClock &PacingClock::system()
{
    static PacingClock clock;
    return clock;
}
