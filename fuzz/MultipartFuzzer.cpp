// The multipart stream parser in raw-copy mode, fed in chunks of varying
// size as the transfer hands them over: every part handed on starts with the
// line feed that ended its headers, holds only bytes of the stream, and the
// body buffers never grow past the part bound.

#include "fuzz/FuzzSupport.h"
#include "media/ZTStreamParser.h"
#include "tests/media/ZTStreamParserTestAccess.h"

#include <QMutex>

#include <memory>

using Access = ZTStreamParserTestAccess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    FrameQueue queue;
    QMutex mutex;
    ZTStreamParser parser;
    parser.setRawMode(true);
    parser.setRawCopy(true);
    parser.setFrameQueue(&queue);
    parser.m_queueMutex = &mutex;
    parser.setLabel("fuzz");
    Access::openDecoder(parser, "mjpeg");
    Access::beginTransfer(parser);

    // Chunk sizes from the input itself, so that boundaries and headers fall
    // across chunks.
    qsizetype at = 0;
    quint32 state = quint32(size) * 2654435761u;
    while (at < input.size()) {
        state = state * 1103515245u + 12345u;
        const qsizetype chunk = std::min<qsizetype>(input.size() - at, 1 + (state >> 16) % 512);
        parser.parseStreamBytes(input.constData() + at, int(chunk));
        at += chunk;
    }

    const qsizetype boundaries = input.count("--myboundary");
    FUZZ_CHECK(qsizetype(queue.size()) <= boundaries, "more parts than boundaries");
    for (Frame *f : queue) {
        FUZZ_CHECK(f->get_data_size() >= 1 && f->get_data_size() <= ZTStreamParser::kMaxPartBytes,
                   QString("part of %1 bytes").arg(f->get_data_size()));
        FUZZ_CHECK(f->get_data()[0] == '\n', "part without its leading line feed");
        FUZZ_CHECK(f->get_data_size() <= input.size(), "part longer than the stream");
        delete f;
    }
    // The body buffer is sized from Content-Length before the body arrives:
    // bounded by the part bound, not by the stream.
    FUZZ_CHECK(Access::bodyCapacity(parser) <= ZTStreamParser::kMaxPartBytes &&
                   Access::imageCapacity(parser) <= ZTStreamParser::kMaxPartBytes,
               "buffers grew past the part bound");
    return 0;
}
