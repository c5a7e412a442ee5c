#pragma once

#include <cstdint>

// The clock and the waits of the display thread's pacing. The program uses
// the system clock and real sleeps; tests give a clock whose sleeps move its
// time forward, so that pacing runs at once and exactly.
class PacingClock
{
public:
    virtual ~PacingClock() = default;
    // Milliseconds since the epoch.
    virtual int64_t nowMs();
    // The loop's short waits (5, 20, 50, 100 ms).
    virtual void sleepMs(int ms);
    // The wait before a frame is due.
    virtual void preciseSleepMs(int64_t ms);

    // The clock of the program.
    static PacingClock &system();
};
