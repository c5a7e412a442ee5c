/*
 * Derives the frame rate from index stamps, and from rate and frame rate the play timer's interval
 * and the backward step. The functions keep no state.
 */
#include "recordings/PlaybackTiming.h"

#include "recordings/ZTFrame.h"
#include "recordings/ZTFrameIndex.h"

#include <algorithm>
#include <cmath>

namespace playback {

FpsEstimate estimateFrameRate(const QList<ZTFrame> &frames)
{
    qint64 first = -1;
    qint64 last = -1;
    for (const ZTFrame &frame : frames) {
        const qint64 ms = ZTFrameIndex::stampToMsecs(frame.get_timestamp());
        if (ms < 0)
            continue;
        if (first < 0)
            first = ms;
        last = ms;
    }
    if (frames.isEmpty())
        return {25.0, FpsBasis::NoFrames};
    const qint64 span = last - first;
    // Without a readable stamp first and last are both -1, so the span is 0. Measured example: 21
    // entries over 10000 ms give 2 fps.
    if (first < 0 || span < 1000 || frames.size() < 2)
        return {25.0, FpsBasis::UnderOneSecond};
    return {double(frames.size() - 1) * 1000.0 / double(span), FpsBasis::Measured};
}

int timerDivisor(int rate, double frameRate)
{
    const int r = std::abs(rate);
    // Rate -4 gives 8, so 125 ms; rate 1 at 25 fps gives 24, so 41 ms.
    if (r > 1)
        return std::max(1, 2 * r);
    return std::max(1, int(std::trunc(frameRate - 1.0)));
}

int timerIntervalMs(int rate, double frameRate)
{
    return std::max(1, 1000 / timerDivisor(rate, frameRate));
}

int backwardSkip(double elapsedMs, int intervalMs)
{
    // Avoids dividing by zero and answers with the largest step.
    if (intervalMs < 1)
        return 5;
    // Rounded, not truncated: a timer may fire a little early, and a
    // truncated 0.98 interval would show the same frame again on every tick.
    const double k = std::floor(elapsedMs / double(intervalMs) + 0.5);
    return int(std::clamp(k, 0.0, 5.0));
}

} // namespace playback
