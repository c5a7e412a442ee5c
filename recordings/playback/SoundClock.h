#pragma once

#include <QMutex>
#include <QtGlobal>

// The position of the picture on screen as the sound sees it. The engine
// publishes the video clock only when the picture has moved by 100 ms or
// more, so between two publications the clock goes on with the time that
// has passed while the sound plays, at most maxAheadMs past the last value
// (a picture that stops is not run away from). Paused, it stands still.
//
// Threads: set by the engine's thread, paused and resumed on the player's
// thread, read by the audio back end's pull; every member under the mutex.
class SoundClock
{
public:
    static constexpr qint64 maxAheadMs = 250;

    void set(qint64 videoClockMs, qint64 nowMs);
    void pause(qint64 nowMs);
    void resume(qint64 nowMs);
    // The picture's position at nowMs; 0 before the first publication.
    qint64 at(qint64 nowMs) const;

private:
    qint64 atLocked(qint64 nowMs) const;

    mutable QMutex m_mutex;
    qint64 m_clock = 0;    // guarded by m_mutex: the last value published or reached at a pause
    qint64 m_since = 0;    // guarded by m_mutex: steady ms when m_clock became valid
    bool m_running = true; // guarded by m_mutex
};
