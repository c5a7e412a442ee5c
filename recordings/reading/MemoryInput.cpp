/*
 * Lets FFmpeg demux a byte array held in memory. open() builds an I/O context and then a format
 * context on top of it. FFmpeg calls back into readPacket and seek, which reach the object through
 * the opaque pointer and share one position in the array.
 */
#include "recordings/reading/MemoryInput.h"

#include <algorithm>
#include <cstring>

MemoryInput::Result MemoryInput::open(const QByteArray &bytes, const char *formatName)
{
    // The old format context goes before the I/O context it still points to.
    m_format.reset();
    m_io.reset();
    m_bytes = bytes;
    m_position = 0;

    auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    if (!buffer)
        return Result::NoMemory;
    m_io.reset(
        avio_alloc_context(buffer, ioBufferSize, 0, this, &MemoryInput::readPacket, nullptr, &MemoryInput::seek));
    // Nothing owns the buffer yet when this allocation fails, so it is freed by hand.
    if (!m_io) {
        av_free(buffer);
        return Result::NoMemory;
    }
    AVFormatContext *format = avformat_alloc_context();
    if (!format)
        return Result::NoMemory;
    format->pb = m_io.get();
    // Tells FFmpeg that pb belongs to the caller: closing the format leaves it to m_io.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&format, nullptr, av_find_input_format(formatName), nullptr) < 0)
        return Result::OpenFailed;
    m_format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return Result::StreamInfoFailed;
    return Result::Ok;
}

int MemoryInput::readPacket(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<MemoryInput *>(opaque);
    const qint64 left = self->m_bytes.size() - self->m_position;
    if (size <= 0 || left <= 0)
        return AVERROR_EOF;
    const int count = int(std::min<qint64>(size, left));
    std::memcpy(buffer, self->m_bytes.constData() + self->m_position, size_t(count));
    self->m_position += count;
    return count;
}

int64_t MemoryInput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<MemoryInput *>(opaque);
    const qint64 total = self->m_bytes.size();
    qint64 target = 0;
    // AVSEEK_FORCE is only a modifier bit. AVSEEK_SIZE asks for the length and must not move the
    // position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return total;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->m_position + offset;
        break;
    case SEEK_END:
        target = total + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > total)
        return -1;
    self->m_position = target;
    return target;
}
