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

// The first and the last readable stamps. Each stamp read as local time
// costs a time-zone look-up, so only the ends are read, not every entry.
StampSpan stampSpan(const QList<ZTFrame> &frames)
{
    StampSpan span;
    qsizetype first = 0;
    for (; first < frames.size() && span.first < 0; ++first)
        span.first = ZTFrameIndex::stampToMsecs(frames.at(first).get_timestamp());
    for (qsizetype last = frames.size() - 1; last >= first && span.last < 0; --last)
        span.last = ZTFrameIndex::stampToMsecs(frames.at(last).get_timestamp());
    if (span.last < 0)
        span.last = span.first;
    return span;
}

double measuredOver(const QList<ZTFrame> &frames, const StampSpan &span)
{
    if (frames.size() < 2 || span.first < 0 || span.last <= span.first)
        return -1.0;
    return double(frames.size() - 1) * 1000.0 / double(span.last - span.first);
}

} // namespace

double measuredFrameRate(const QList<ZTFrame> &frames)
{
    return measuredOver(frames, stampSpan(frames));
}

FpsEstimate estimateFrameRate(const QList<ZTFrame> &frames)
{
    if (frames.isEmpty())
        return {25.0, FpsBasis::NoFrames};
    const StampSpan span = stampSpan(frames);
    if (span.first < 0 || span.last - span.first < 1000 || frames.size() < 2)
        return {25.0, FpsBasis::UnderOneSecond};
    return {measuredOver(frames, span), FpsBasis::Measured};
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
