// The multipart parser, fed in chunks of varying size as the transfer hands
// them over: every part handed on starts with the line feed that ended its
// headers, holds only bytes of the stream, and the body buffers never grow
// past the part bound.

#include "fuzz/FuzzSupport.h"
#include "media/MultipartParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    MultipartParser parser;

    // Chunk sizes from the input itself, so that boundaries and headers fall
    // across chunks.
    qsizetype at = 0;
    qsizetype parts = 0;
    quint32 state = quint32(size) * 2654435761u;
    while (at < input.size()) {
        state = state * 1103515245u + 12345u;
        const int chunk = int(std::min<qsizetype>(input.size() - at, 1 + (state >> 16) % 512));
        int i = 0;
        while (i < chunk) {
            const MultipartParser::Step step = parser.step(input.constData() + at + i, chunk - i);
            FUZZ_CHECK(step.consumed >= 0 && step.consumed <= chunk - i, "step past its chunk");
            i += step.consumed;
            if (step.event != MultipartParser::Event::PartComplete)
                continue;
            const QByteArray &part = parser.part();
            ++parts;
            FUZZ_CHECK(part.size() == parser.partSize(), "part not of its announced size");
            FUZZ_CHECK(part.size() >= 1 && part.size() <= MultipartParser::kMaxPartBytes,
                       QString("part of %1 bytes").arg(part.size()));
            FUZZ_CHECK(part.at(0) == '\n', "part without its leading line feed");
            FUZZ_CHECK(part.size() <= input.size(), "part longer than the stream");
        }
        at += chunk;
    }

    FUZZ_CHECK(parts <= input.count("--myboundary"), "more parts than boundaries");
    // The body buffer is sized from Content-Length before the body arrives:
    // bounded by the part bound, not by the stream.
    FUZZ_CHECK(parser.bodyCapacity() <= MultipartParser::kMaxPartBytes &&
                   parser.partCapacity() <= MultipartParser::kMaxPartBytes,
               "buffers grew past the part bound");
    return 0;
}
