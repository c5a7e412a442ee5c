/*
 * Keeps two replaceable timing calls in atomics and waits through the first. preciseSleepMs
 * converts milliseconds to a negative interval (5 ms becomes -50000) and falls back to the
 * standard sleep when the call is null or reports an error. The resolution call is made at most
 * once per process, guarded by a flag.
 */
#include "platform/PreciseSleep.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <time.h>

namespace platform {

namespace {

long monotonicDelay(bool, const int64_t *interval)
{
    if (!interval)
        return -1;
    // Negative means relative; an absolute deadline on the monotonic clock
    // survives interruptions without drifting.
    const int64_t relative100ns = *interval < 0 ? -*interval : *interval;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The sum may pass one second, while tv_nsec must stay below it: 900000000 ns plus 200 ms is
    // 1100000000, which carries 1 second and leaves 100000000.
    const int64_t ns = int64_t(deadline.tv_nsec) + relative100ns * 100;
    deadline.tv_sec += time_t(ns / 1000000000);
    deadline.tv_nsec = long(ns % 1000000000);
    int rc = 0;
    do {
        // The error code is the return value, not errno.
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (rc == EINTR);
    return rc;
}

long noTimerResolution(unsigned long, bool, unsigned long *current)
{
    if (current)
        *current = 1;
    return 0;
}

std::atomic<DelayExecutionFn> g_delay{&monotonicDelay};
std::atomic<SetTimerResolutionFn> g_resolution{&noTimerResolution};
std::atomic<bool> g_resolutionPending{true};

} // namespace

PreciseTimerCalls preciseTimerCalls()
{
    return {g_delay.load(), g_resolution.load()};
}

void setPreciseTimerCalls(PreciseTimerCalls calls)
{
    g_delay = calls.delayExecution;
    g_resolution = calls.setTimerResolution;
}

void preciseSleepMs(int64_t ms)
{
    if (ms <= 0)
        return;
    const DelayExecutionFn delay = g_delay.load();
    const int64_t interval = -ms * 10000;
    if (delay && delay(false, &interval) == 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool raiseTimerResolutionOnce()
{
    // The exchange lets one caller through even when threads race. The flag is spent even if the
    // call then turns out to be null.
    if (!g_resolutionPending.exchange(false))
        return false;
    const SetTimerResolutionFn resolution = g_resolution.load();
    if (!resolution)
        return false;
    unsigned long current = 0;
    resolution(1, true, &current);
    return true;
}

} // namespace platform
