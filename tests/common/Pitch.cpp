/*
 * Estimates a tone's frequency by counting sign changes on the first channel. soundingPitch finds
 * the loud stretch with soundingFrames and hands it to zeroCrossingPitch; both read the PCM
 * through the same two helpers, and no state is kept between calls.
 */
#include "tests/common/Pitch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

int16_t sampleAt(const QByteArray &pcm, int channels, qsizetype frame)
{
    int16_t value = 0;
    std::memcpy(&value, pcm.constData() + frame * channels * 2, 2);
    return value;
}

qsizetype frameCount(const QByteArray &pcm, int channels)
{
    return channels > 0 ? pcm.size() / (2 * channels) : 0;
}

} // namespace

double zeroCrossingPitch(const QByteArray &pcm, int channels, int rate, qsizetype from, qsizetype to)
{
    from = std::max<qsizetype>(0, from);
    to = std::min(to, frameCount(pcm, channels));
    if (rate <= 0 || to - from < 2)
        return 0;
    int crossings = 0;
    for (qsizetype i = from + 1; i < to; ++i)
        crossings += (sampleAt(pcm, channels, i - 1) < 0) != (sampleAt(pcm, channels, i) < 0);
    // A full wave changes sign twice: 600 crossings over 48000 frames at rate 48000 are 300 cycles
    // in one second, so 300 Hz.
    return crossings / 2.0 / (double(to - from) / rate);
}

std::pair<qsizetype, qsizetype> soundingFrames(const QByteArray &pcm, int channels, int threshold)
{
    qsizetype first = -1;
    qsizetype last = -1;
    const qsizetype frames = frameCount(pcm, channels);
    for (qsizetype i = 0; i < frames; ++i) {
        if (std::abs(sampleAt(pcm, channels, i)) > threshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}

double soundingPitch(const QByteArray &pcm, int channels, int rate, int min_ms)
{
    const auto [first, last] = soundingFrames(pcm, channels);
    if (first < 0 || (last - first) * 1000 < qsizetype(min_ms) * rate)
        return 0;
    // last is itself a sounding frame while the callee's range excludes its end, hence the + 1.
    return zeroCrossingPitch(pcm, channels, rate, first, last + 1);
}

} // namespace testsupport
