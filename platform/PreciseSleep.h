#pragma once

#include <cstdint>

// Precise waits for the display thread's pacing. The program looks up two
// kernel timing calls once, before main: a relative delay in 100-nanosecond
// units and the raising of the system timer resolution. On this platform
// the delay is an absolute sleep on the monotonic clock and the resolution
// call does nothing (the clock is already fine-grained). A call that was not
// found is never made: the wait falls back to an ordinary sleep.
namespace platform {

// interval: 100 ns units, negative for a relative wait. Returns 0 on success.
using DelayExecutionFn = long (*)(bool alertable, const int64_t *interval);
// desired: 100 ns units. Returns 0 on success.
using SetTimerResolutionFn = long (*)(unsigned long desired, bool set, unsigned long *current);

struct PreciseTimerCalls
{
    DelayExecutionFn delayExecution = nullptr;
    SetTimerResolutionFn setTimerResolution = nullptr;
};

// The calls found at start-up.
PreciseTimerCalls preciseTimerCalls();
// Replaces them (tests simulate a failed lookup with nulls).
void setPreciseTimerCalls(PreciseTimerCalls calls);

// Waits ms milliseconds through the delay call, or an ordinary sleep when
// there is none; nothing for ms <= 0.
void preciseSleepMs(int64_t ms);
// Raises the timer resolution once per process; true when this call did it.
bool raiseTimerResolutionOnce();

} // namespace platform
