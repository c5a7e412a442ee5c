#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class ZTFrame;

// The arithmetic of playback, apart from any file or timer, so that it can
// be checked on tables.
namespace playback {

// How a frame-rate estimate was reached.
enum class FpsBasis {
    Measured,       // from the entries and the time they span
    NoFrames,       // empty list: fallback
    UnderOneSecond, // all entries within one second: fallback
};

struct FpsEstimate
{
    double fps = 25.0;
    FpsBasis basis = FpsBasis::NoFrames;
};

// Frames per second of an index: the intervals between the entries over the
// time from the first to the last one. Counting the changes of second
// instead misses one second per file, which makes a 2 fps recording look
// like 2.22 fps.
FpsEstimate estimateFrameRate(const QList<ZTFrame> &frames);

// Divisor of 1000 ms for the play timer: 2 x |rate| in fast play, otherwise
// the frame rate less one, truncated, at least 1.
int timerDivisor(int rate, double frameRate);
// Interval of the play timer in milliseconds (at least 1).
int timerIntervalMs(int rate, double frameRate);

// Frames the backward tick moves back after elapsedMs since the previous
// tick at the given interval: the elapsed intervals rounded, 0..5.
int backwardSkip(double elapsedMs, int intervalMs);

// The two key-frame tests of the index's key flag.
inline bool keyBeginsWithOne(const QString &key)
{
    return key.startsWith(QLatin1Char('1'));
}
inline bool keyContainsOne(const QString &key)
{
    return key.contains(QLatin1Char('1'));
}

} // namespace playback
