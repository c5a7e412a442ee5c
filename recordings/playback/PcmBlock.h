#pragma once

#include <QByteArray>
#include <QtGlobal>

// One queued piece of output audio: 48 kHz, stereo, signed 16-bit
// interleaved, so 192 bytes per millisecond.
struct PcmBlock
{
    qint64 start = 0; // milliseconds since the epoch of the first sample
    QByteArray pcm;   // length is a multiple of 4

    static constexpr int bytesPerMs = 192;
    qint64 durationMs() const { return pcm.size() / bytesPerMs; }
};
