#include "recordings/playback/PlaybackTiming.h"

#include "recordings/format/ZTFrame.h"
#include "recordings/format/ZTFrameIndex.h"

#include <algorithm>
#include <cmath>

namespace playback {

namespace {

struct StampSpan
{
    qint64 first = -1;
    qint64 last = -1;
};

StampSpan stampSpan(const QList<ZTFrame> &frames)
{
    StampSpan span;
    for (const ZTFrame &frame : frames) {
        const qint64 ms = ZTFrameIndex::stampToMsecs(frame.get_timestamp());
        if (ms < 0)
            continue;
        if (span.first < 0)
            span.first = ms;
        span.last = ms;
    }
    return span;
}

} // namespace

double measuredFrameRate(const QList<ZTFrame> &frames)
{
    const StampSpan span = stampSpan(frames);
    if (frames.size() < 2 || span.first < 0 || span.last <= span.first)
        return -1.0;
    return double(frames.size() - 1) * 1000.0 / double(span.last - span.first);
}

FpsEstimate estimateFrameRate(const QList<ZTFrame> &frames)
{
    if (frames.isEmpty())
        return {25.0, FpsBasis::NoFrames};
    const StampSpan span = stampSpan(frames);
    if (span.first < 0 || span.last - span.first < 1000 || frames.size() < 2)
        return {25.0, FpsBasis::UnderOneSecond};
    return {measuredFrameRate(frames), FpsBasis::Measured};
}

int timerDivisor(int rate, double frameRate)
{
    const int r = std::abs(rate);
    if (r > 1)
        return std::max(1, 2 * r);
    return std::max(1, int(std::lround(frameRate)));
}

int timerIntervalMs(int rate, double frameRate)
{
    if (std::abs(rate) > 1 || frameRate <= 0.0)
        return std::max(1, 1000 / timerDivisor(rate, frameRate));
    // One tick per recorded frame, so that the recording plays at its own
    // speed (12.5 fps is 80 ms, not the 90 ms of a whole divisor).
    return std::max(1, int(std::lround(1000.0 / frameRate)));
}

int backwardSkip(double elapsedMs, int intervalMs)
{
    if (intervalMs < 1)
        return 5;
    // Rounded, not truncated: a timer may fire a little early, and a
    // truncated 0.98 interval would show the same frame again on every tick.
    const double k = std::floor(elapsedMs / double(intervalMs) + 0.5);
    return int(std::clamp(k, 0.0, 5.0));
}

} // namespace playback
