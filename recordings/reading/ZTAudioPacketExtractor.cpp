/*
 * Collects compressed audio packets from a list of recordings and gives each a time. extract()
 * clears the former result and goes through the files; extractFile picks the blocks that fall in
 * the range, and demuxBlock splits each one into packets appended to the shared list. The first
 * block with an audio stream also sets the codec parameters, and the rate and frame size found
 * there time the packets of every later block.
 */
#include "recordings/reading/ZTAudioPacketExtractor.h"

#include "app/base/Logging.h"
#include "media/FFmpegStreams.h"
#include "recordings/reading/MemoryInput.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QFileInfo>

namespace {

const QString kStreamId = QStringLiteral("1");

} // namespace

bool ZTAudioPacketExtractor::extract(const QStringList &paths, int64_t begin, int64_t end)
{
    clear();
    for (const QString &path : paths)
        extractFile(path, begin, end);
    if (!packets.empty() && codecParameters) {
        logMessage(QStringLiteral("[INFO] ZTAudioPacketExtractor :: ") + QString::number(packets.size()) +
                   QStringLiteral(" paquets AAC extraits (") + QString::number(sampleRate) + QStringLiteral(" Hz)"));
        return true;
    }
    logText("[WARN] ZTAudioPacketExtractor :: aucun paquet AAC extrait");
    clear();
    return false;
}

void ZTAudioPacketExtractor::clear()
{
    packets.clear();
    codecParameters.reset();
}

void ZTAudioPacketExtractor::extractFile(const QString &path, int64_t begin, int64_t end)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        logMessage(QStringLiteral("[INFO] ZTAudioPacketExtractor :: no .ztaudio :: ") + path);
        return;
    }
    ZTAudioVideoFileReader reader({file}, kStreamId);
    reader.rawMode = true;
    // The constructor only stores its arguments; this call fills the entry list that frameCount
    // and frameAt use.
    reader.readSeekFile({file}, kStreamId, {}, {}, false);
    const int count = reader.frameCount();
    if (count <= 0) {
        logMessage(QStringLiteral("[WARN] ZTAudioPacketExtractor :: index vide :: ") + path);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // With begin at 10000, a block at 9001 is kept and one at 9000 is skipped.
        const int64_t blockTime = ZTFrameIndex::stampToMsecs(reader.frameAt(i).get_timestamp());
        // A block that starts less than a second before the begin may still
        // hold sound after it.
        if (blockTime < 0 || (begin >= 0 && begin >= blockTime + 1000))
            continue;
        // Ends the whole file, not just this block, so it relies on the blocks being in time
        // order.
        if (end >= 0 && blockTime >= end)
            break;
        // The stream the reader settled on: the index may hold no "1".
        if (!reader.readFrame(false, i, reader.streamId())) {
            logMessage(QStringLiteral("[WARN] ZTAudioPacketExtractor :: readFrame KO au bloc ") + QString::number(i));
            continue;
        }
        if (!reader.rawBlock.isEmpty())
            demuxBlock(reader.rawBlock, blockTime);
    }
}

void ZTAudioPacketExtractor::demuxBlock(const QByteArray &bytes, int64_t blockTime)
{
    MemoryInput input;
    if (input.open(bytes, "mpegts") != MemoryInput::Result::Ok)
        return;
    AVFormatContext *ctx = input.context();
    const int audio = ff::firstAudioStream(ctx);
    if (audio < 0)
        return;

    if (!codecParameters) {
        codecParameters.reset(avcodec_parameters_alloc());
        if (!codecParameters || avcodec_parameters_copy(codecParameters.get(), ctx->streams[audio]->codecpar) < 0) {
            codecParameters.reset();
            return;
        }
        if (codecParameters->sample_rate > 0)
            sampleRate = codecParameters->sample_rate;
        if (codecParameters->frame_size > 0)
            frameSize = codecParameters->frame_size;
    }

    ff::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return;
    int64_t k = 0;
    while (av_read_frame(ctx, packet.get()) >= 0) {
        if (packet->stream_index == audio) {
            // Packets carry no time of their own here: it is counted from the block's start. At
            // 8000 Hz and 1024 samples a packet, packet 3 starts 3 * 1024 * 1000 / 8000 = 384 ms
            // after blockTime. Multiplying before dividing keeps the rounding from adding up.
            const int64_t time = sampleRate < 1 ? blockTime : blockTime + k * frameSize * 1000 / sampleRate;
            ff::PacketPtr clone(av_packet_clone(packet.get()));
            if (clone)
                packets.push_back({std::move(clone), time});
            // Counts a packet even when its clone failed, so the times of those after it stay
            // right.
            ++k;
        }
        av_packet_unref(packet.get());
    }
}
