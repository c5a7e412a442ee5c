// The live audio player's header scanner, one line at a time as libcurl
// hands them over: what it keeps comes from the lines it was given.

#include "fuzz/FuzzSupport.h"
#include "media/Http_header_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    Http_header_parser parser;
    qsizetype longest = 0;
    for (const QByteArray &line : input.split('\n')) {
        parser.parse(line + '\n');
        longest = std::max(longest, line.size() + 1);
    }
    FUZZ_CHECK(parser.contentType().size() <= 3 * longest, "content type longer than any line");
    FUZZ_CHECK(parser.date().size() <= 3 * longest, "date longer than any line");
    return 0;
}
