#include "recordings/reading/ZTAudioPacketExtractor.h"

#include "app/base/Logging.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

const QString kStreamId = QStringLiteral("1");
constexpr int kIoBufferSize = 4096;

// One block's bytes as an FFmpeg input.
struct MemoryInput
{
    const QByteArray *bytes = nullptr;
    int64_t position = 0;

    int64_t size() const { return bytes->size(); }
};

int readMemory(void *opaque, uint8_t *buffer, int wanted)
{
    auto *input = static_cast<MemoryInput *>(opaque);
    const int64_t left = input->size() - input->position;
    if (wanted <= 0 || left <= 0)
        return AVERROR_EOF;
    const int count = static_cast<int>(std::min<int64_t>(wanted, left));
    std::memcpy(buffer, input->bytes->constData() + input->position, static_cast<size_t>(count));
    input->position += count;
    return count;
}

int64_t seekMemory(void *opaque, int64_t offset, int whence)
{
    auto *input = static_cast<MemoryInput *>(opaque);
    if (whence & AVSEEK_SIZE)
        return input->size();
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = input->position + offset;
        break;
    case SEEK_END:
        target = input->size() + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > input->size())
        return -1;
    input->position = target;
    return target;
}

int firstAudioStream(const AVFormatContext *ctx)
{
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    }
    return -1;
}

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
    reader.readSeekFile({file}, kStreamId, {}, {}, false);
    const int count = reader.frameCount();
    if (count <= 0) {
        logMessage(QStringLiteral("[WARN] ZTAudioPacketExtractor :: index vide :: ") + path);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int64_t blockTime = ZTFrameIndex::stampToMsecs(reader.frameAt(i).get_timestamp());
        // A block that starts less than a second before the begin may still
        // hold sound after it.
        if (blockTime < 0 || (begin >= 0 && begin >= blockTime + 1000))
            continue;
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
    MemoryInput input{&bytes, 0};
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    if (!buffer)
        return;
    // Declared before the format context, which must go first.
    ff::AvioContextPtr io(avio_alloc_context(buffer, kIoBufferSize, 0, &input, readMemory, nullptr, seekMemory));
    if (!io) {
        av_free(buffer);
        return;
    }
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return;
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&raw, nullptr, av_find_input_format("mpegts"), nullptr) < 0)
        return;
    ff::InputFormatContextPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return;
    const int audio = firstAudioStream(ctx.get());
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
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        if (packet->stream_index == audio) {
            const int64_t time = sampleRate < 1 ? blockTime : blockTime + k * frameSize * 1000 / sampleRate;
            ff::PacketPtr clone(av_packet_clone(packet.get()));
            if (clone)
                packets.push_back({std::move(clone), time});
            ++k;
        }
        av_packet_unref(packet.get());
    }
}
