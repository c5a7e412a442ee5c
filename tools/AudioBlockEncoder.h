#pragma once

#include "media/FFmpegPtr.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sampleexport {

// One audio entry of a recording: a complete MPEG-TS fragment holding the
// AAC frames of about one second.
struct AudioBlock
{
    QByteArray data;
    int startMs = 0; // offset of the block's first decoded sample from the file start (-64 for the first
                     // block: the encoder's priming lies before the recording's start)
    int second = 0;  // the second of the file whose tone the block carries
    int frequency = 0;
};

// Encodes a recording's sound: a sine tone whose pitch changes every second,
// AAC-LC at 16 kHz mono, cut into one transport-stream block per second.
class AudioBlockEncoder
{
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFrameSamples = 1024;

    // Pitch of second s of a file: 300 Hz + 50 Hz x (s mod 20).
    static int frequencyOf(int second) { return 300 + 50 * (second % 20); }

    // The blocks of `seconds` seconds of sound.
    bool encode(int seconds, QList<AudioBlock> *blocks, QString *error);

private:
    bool open(QString *error);
    bool drain(QList<QByteArray> *packets);
    QByteArray muxBlock(const QList<QByteArray> &packets, int64_t firstPts, QString *error) const;

    ff::CodecContextPtr ctx_;
    ff::PacketPtr packet_;
};

} // namespace sampleexport
