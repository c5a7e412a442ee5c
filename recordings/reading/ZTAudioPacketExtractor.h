#pragma once

#include "media/FFmpegPtr.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One compressed audio packet of a recording with its time.
struct AudioPacket
{
    ff::PacketPtr packet; // a clone sharing the demuxed data's buffer
    int64_t time = 0;     // milliseconds since the epoch
};

// Gathers the compressed audio packets (AAC in the exports) of .ztaudio
// recordings with their times, and the codec parameters of their stream, so
// that an export copies the sound without decoding it. Each file is read
// through the recording file reader in raw mode; every block (an MPEG-TS
// fragment) is demuxed from memory.
//
//     ZTAudioPacketExtractor audio;
//     if (audio.extract(paths, -1, -1))
//         encoder.init_encoder(..., audio.codecParameters.get(), ...);
//     for (AudioPacket &p : audio.packets) ... p.packet.get(), p.time ...
//
// A plain object for one thread; the whole extraction stays in memory until
// the next extract or the destruction.
class ZTAudioPacketExtractor
{
public:
    ZTAudioPacketExtractor() = default;

    // Replaces the packets and parameters with those of the files, in file,
    // block and packet order. begin and end bound the blocks read
    // (milliseconds since the epoch; negative: no bound). True when packets
    // and codec parameters were found.
    bool extract(const QStringList &paths, int64_t begin, int64_t end);

    std::vector<AudioPacket> packets;
    // From the first block that carries an audio stream.
    ff::CodecParametersPtr codecParameters;
    // Taken from those parameters when above 0; kept across extractions.
    int sampleRate = 8000;
    int frameSize = 1024;

private:
    void extractFile(const QString &path, int64_t begin, int64_t end);
    void demuxBlock(const QByteArray &bytes, int64_t blockTime);
    void clear();
};
