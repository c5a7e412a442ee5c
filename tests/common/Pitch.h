#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <utility>

namespace testsupport {

// Pitch in Hz of a tone in 16-bit PCM with `channels` interleaved channels
// at `rate` sample frames a second, measured on the first channel from its
// zero crossings over frames [from, to). 0 when the range holds no frame.
double zeroCrossingPitch(const QByteArray &pcm, int channels, int rate, qsizetype from, qsizetype to);

// First and last frame whose first channel is louder than `threshold`, or
// {-1, -1} for silence: the sounding part, where a pull or a device's output
// begins and ends in silence.
std::pair<qsizetype, qsizetype> soundingFrames(const QByteArray &pcm, int channels, int threshold = 200);

// The pitch over the sounding part; 0 when it lasts less than min_ms.
double soundingPitch(const QByteArray &pcm, int channels, int rate, int min_ms = 100);

} // namespace testsupport
