#pragma once

#include "media/FFmpegPtr.h"

#include <QByteArray>

// A demuxer reading a block of bytes held in memory (an audio block of a
// .ztaudio file is a whole MPEG-TS fragment). The bytes are shared with the
// caller's array and must stay unchanged while the input is open.
class MemoryInput
{
public:
    enum class Result { Ok, NoMemory, OpenFailed, StreamInfoFailed };

    // Opens the bytes with the named input format and reads the stream
    // information.
    Result open(const QByteArray &bytes, const char *formatName);
    AVFormatContext *context() const { return m_format.get(); }

private:
    static int readPacket(void *opaque, uint8_t *buffer, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    static constexpr int ioBufferSize = 4096;

    QByteArray m_bytes;
    qint64 m_position = 0;
    // The format context goes first at destruction: it still uses the I/O.
    ff::AvioContextPtr m_io;
    ff::InputFormatContextPtr m_format;
};
