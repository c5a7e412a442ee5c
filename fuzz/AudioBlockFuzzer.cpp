// One in-memory MPEG-TS audio block, the way a .ztaudio entry holds it, read
// by the audio packet extractor (for the export) and decoded by the
// recorded-audio player: packets come with times from the block's own, and
// the PCM queued stays in proportion to the block.

#include "fuzz/FuzzSupport.h"
#include "recordings/playback/ZTAudioFilePlayer.h"
#include "recordings/reading/ZTAudioPacketExtractor.h"
#include "recordings/format/ZTFrameIndex.h"

// The player lets its test access decode a block on the calling thread.
class ZTAudioFilePlayerTestAccess
{
public:
    static void decodeFirstBlock(ZTAudioFilePlayer &player)
    {
        player.open_reader();
        if (player.m_blockCount > 0)
            player.decode_block(0);
    }
};

namespace {

const char *const kStamp = "20240315100000000";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block = fuzz::bytesOf(data, size);
    const QString base = fuzz::workDir() + "/audio/2024-03-15/100000/1_20240315_100000";
    const QByteArray index = QByteArray(kStamp) + ":audio1:AAC:" + QByteArray::number(block.size()) + "\n";
    if (!fuzz::writeFile(base + ".ztaudio", block) || !fuzz::writeFile(base + ".ztaudioseek", index))
        fuzz::fail(__FILE__, __LINE__, "cannot write the recording");

    const qint64 blockTime = ZTFrameIndex::stampToMsecs(QString::fromLatin1(kStamp));
    ZTAudioPacketExtractor extractor;
    if (extractor.extract({base + ".ztaudio"}, -1, -1)) {
        FUZZ_CHECK(extractor.codecParameters != nullptr, "packets without codec parameters");
        FUZZ_CHECK(qsizetype(extractor.packets.size()) <= block.size(), "more packets than bytes");
        for (const AudioPacket &p : extractor.packets) {
            FUZZ_CHECK(p.packet && p.packet->size >= 0 && p.packet->size <= block.size(), "packet larger than its block");
            FUZZ_CHECK(p.time >= blockTime, "packet before its block");
        }
    }

    ZTAudioFilePlayer player(base + ".ztaudio");
    ZTAudioFilePlayerTestAccess::decodeFirstBlock(player);
    // A generous ratio: an AAC frame of a few bytes at the lowest rate gives
    // 1024 samples at 7350 Hz, about 7000 at 48 kHz.
    FUZZ_CHECK(player.queued_ms() <= 1000 + qint64(block.size()) * 4096 * 1000 / 48000,
               QString("%1 ms of PCM from %2 bytes").arg(player.queued_ms()).arg(block.size()));
    return 0;
}
