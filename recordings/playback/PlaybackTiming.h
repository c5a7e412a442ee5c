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
// The same measure without the engine's defaults: -1 when fewer than two
// stamped entries or no time between them.
double measuredFrameRate(const QList<ZTFrame> &frames);

// Ticks per second of the play timer: 2 x |rate| in fast play (one key frame
// each), otherwise the frame rate rounded, at least 1.
int timerDivisor(int rate, double frameRate);
// Interval of the play timer in milliseconds (at least 1): 1000 / (2 x |rate|)
// in fast play; at rate 1 one recorded frame interval, so that 2, 12.5 and
// 25 fps recordings play at their real speed; 1000 ms while the frame rate is
// not known.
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
