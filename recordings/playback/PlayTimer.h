#pragma once

#include "recordings/format/ZTFrame.h"

#include <QList>
#include <QtGlobal>

#include <functional>

class QObject;
class QTimer;

// The play timer of the playback engine with the numbers that drive it: the
// play rate with its sign, the recording's frame rate, the effective rate
// handed out with every frame, the paused state, the backward interval and
// the time of the previous backward tick, from which backward play at rate 1
// takes how many frames to move back. The arithmetic itself is
// PlaybackTiming's; this class keeps the state and the QTimer.
//
// One thread (the engine's, the GUI thread). The QTimer is a child of the
// owner given to the constructor; a replaced one is deleted later, as its
// timeout may be the one running.
class PlayTimer
{
public:
    // The tick: forward true for the forward timer.
    using Tick = std::function<void(bool forward)>;
    // Steady time in nanoseconds; tests give their own.
    using Clock = std::function<qint64()>;

    PlayTimer(QObject *owner, Tick tick, Clock clock = steadyNowNs);

    static qint64 steadyNowNs();

    int rate() const { return m_rate; }
    double frameRate() const { return m_frameRate; }
    double effectiveRate() const { return m_effectiveRate; }
    bool paused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

    // The frame rate of the entries, with the line that says how it was
    // reached.
    static double estimate(const QList<ZTFrame> &frames);
    // The frame rate and the effective rate (rate x fps).
    void setFrameRate(double fps);
    // The rate (truncated toward zero) and the effective rate for it; true
    // when the sign changed.
    bool setRate(double rate);
    // Backward play hands out -5.0 at rate -1, rate x fps otherwise.
    void setBackwardEffectiveRate(double rate);

    // Replace the timer by a running forward (backward) one at the interval
    // of the rate and frame rate.
    void startForward();
    void startBackward();
    // Stops the timer and keeps it.
    void stop();
    // Stops the timer, deletes it later and forgets it; false when there was
    // none.
    bool release();
    bool exists() const { return m_timer != nullptr; }
    bool isActive() const;
    bool isBackward() const { return m_backward; }
    // Starts the kept timer again at its interval.
    void resume();
    int interval() const;
    // After a file crossing: the interval of the new frame rate at rate 1.
    void followFrameRate();

    // Frames backward play at rate 1 moves back on this tick: the intervals
    // elapsed since the previous one (0..5). The tick's time is kept.
    int backwardSkip();
    qint64 lastBackwardTick() const { return m_lastBackwardTick; }
    int backwardInterval() const { return m_backwardInterval; }

private:
    void replace(bool forward);

    QObject *m_owner;
    Tick m_tick;
    Clock m_clock;
    QTimer *m_timer = nullptr; // child of m_owner
    bool m_backward = false;
    bool m_paused = false;
    double m_effectiveRate = -1.0;
    double m_frameRate = -1.0;
    qint32 m_rate = 1;
    qint64 m_lastBackwardTick = 0;
    qint32 m_backwardInterval = 40;
};
