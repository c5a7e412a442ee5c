/*
 * Drives MultipartParser with hand-written streams and compares the parts, events and header
 * values it yields. The helper feed stands in for the network transfer: it cuts the stream into
 * chunks, calls step until a chunk is used up and copies each part when it completes. The parser
 * keeps its state between calls, so a boundary, header or body may be split at any byte, and a
 * second feed on the same parser continues the same stream. A body announced with n bytes comes
 * out as n + 1, because of the line feed in front.
 */
#include "media/MultipartParser.h"

#include <QList>

#include <gtest/gtest.h>

using Event = MultipartParser::Event;

namespace {

// Builds a part whose length agrees with its body. Extra headers must end in a line break of their
// own, since Content-Length is appended directly behind them; streams with a wrong length are
// spelled out by hand instead.
QByteArray part(const QByteArray &headers, const QByteArray &body)
{
    return "--myboundary\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body +
           "\r\n";
}

struct Fed
{
    QList<QByteArray> parts;
    QList<Event> events;
};

// Feeds the stream in chunks of the given size (0: whole), as the transfer
// hands them over, and collects every complete part and every event.
Fed feed(MultipartParser &parser, const QByteArray &stream, int chunk = 0)
{
    Fed fed;
    qsizetype at = 0;
    while (at < stream.size()) {
        // The last chunk is cut to what is left: ten bytes in chunks of 7 end at 7 and 10, and
        // chunk 0 ends at 10 at once.
        const int end = int(chunk > 0 ? std::min<qsizetype>(stream.size(), at + chunk) : stream.size());
        int i = int(at);
        while (i < end) {
            // A step may stop before the end of the chunk to report an event, so it is called
            // again with the rest. A complete part has to be copied before the next step, because
            // the following part reuses the buffer.
            const MultipartParser::Step step = parser.step(stream.constData() + i, end - i);
            i += step.consumed;
            if (step.event == Event::PartComplete)
                fed.parts << parser.part();
            if (step.event != Event::None)
                fed.events << step.event;
        }
        at = end;
    }
    return fed;
}

struct Case
{
    const char *name;
    QByteArray stream;
    QList<QByteArray> parts;
};

QList<Case> cases()
{
    // Announces more bytes than a 32-bit int can hold and sends 20, so the number alone has to
    // lead to the refusal, and the search for the next boundary goes on from there.
    const QByteArray huge = "--myboundary\r\nContent-Length: 999999999999\r\n\r\nbody of a lying part\r\n";
    // No line feed within the limit: the parser has to give up on the line by counting, not at its
    // end.
    const QByteArray longLine = "--myboundary\r\n" + QByteArray(MultipartParser::kMaxHeaderLineBytes + 10, 'h');
    // With length 0 the parser still wants 0 + 1 bytes, so the headers alone complete nothing and
    // the next byte, whatever it is, does. In "---myboundary" the third dash fails against "m" and
    // the match starts over, which loses the two dashes before it.
    return {
        {"body starts with the line feed that ended the headers", part("", "abc"), {"\nabc"}},
        {"empty body waits for one more byte", "--myboundary\r\nContent-Length: 0\r\n\r\n", {}},
        {"empty body is the line feed alone", "--myboundary\r\nContent-Length: 0\r\n\r\nx", {"\n"}},
        {"two parts in a row", part("", "one") + part("", "two"), {"\none", "\ntwo"}},
        {"third dash hides the boundary", "-" + part("", "one"), {}},
        {"garbage before the first boundary", "junk--my xx--myboundary\r\nContent-Length: 1\r\n\r\nZ", {"\nZ"}},
        {"bare line feeds end lines too", "--myboundary\nContent-Length: 2\n\nab", {"\nab"}},
        {"value right after the colon", "--myboundary\r\nContent-Length:3\r\n\r\nabc", {"\nabc"}},
        {"body holding the boundary text is taken whole", part("", "--myboundary"), {"\n--myboundary"}},
        // Another case is another header: the body is read as header lines
        // until the next part's Content-Length.
        {"lower-case name is not Content-Length", "--myboundary\r\nContent-length: 3\r\n\r\nabc\r\n" + part("", "z"),
         {"\nz"}},
        {"length that is not a number gives the line feed alone",
         "--myboundary\r\nContent-Length: bad\r\n\r\n" + part("", "n"),
         {"\n", "\nn"}},
        {"negative length skips to the next boundary", "--myboundary\r\nContent-Length: -5\r\n\r\n" + part("", "n"),
         {"\nn"}},
        {"length past the part bound is refused", huge + part("", "after-huge"), {"\nafter-huge"}},
        // Narrowed to an int, these wrapped to a huge or a small length.
        {"negative length past the int range",
         "--myboundary\r\nContent-Length: -2147483649\r\n\r\n" + QByteArray(5000, 'b') + "\r\n" + part("", "ok"),
         {"\nok"}},
        {"endless header line skips the part", longLine + "\r\n" + part("", "after"), {"\nafter"}},
    };
}

} // namespace

TEST(MultipartParser, PartsOfEachStreamInAnyChunking)
{
    for (const Case &c : cases()) {
        // Chunk 1 splits the stream at every byte, 7 at shifting places, and 0 puts several parts
        // into one chunk; the parts must not depend on it.
        for (const int chunk : {0, 1, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            MultipartParser parser;
            EXPECT_EQ(feed(parser, c.stream, chunk).parts, c.parts);
        }
    }
}

TEST(MultipartParser, MalformedPartsAreReportedAndGrowNoBuffer)
{
    MultipartParser parser;
    Fed fed = feed(parser, "--myboundary\r\nContent-Length: -7\r\n\r\n");
    EXPECT_EQ(fed.events, QList<Event>({Event::PartLengthRefused}));
    EXPECT_EQ(parser.refusedLength(), -7);
    // This length equals kMaxPartBytes, so the bound itself is already refused, not only what lies
    // above it.
    fed = feed(parser, "--myboundary\r\nContent-Length: 67108864\r\n\r\n" + QByteArray(100, 'x'));
    EXPECT_EQ(fed.events, QList<Event>({Event::PartLengthRefused}));
    EXPECT_EQ(parser.refusedLength(), MultipartParser::kMaxPartBytes);
    fed = feed(parser, "--myboundary\r\n" + QByteArray(MultipartParser::kMaxHeaderLineBytes + 1, 'h'));
    EXPECT_EQ(fed.events, QList<Event>({Event::HeaderLineTooLong}));
    // All three malformed parts were turned away before any memory was reserved for a body.
    EXPECT_EQ(parser.bodyCapacity(), 0);
    EXPECT_EQ(parser.partCapacity(), 0);
}

TEST(MultipartParser, BuffersGrowToTheLargestPartOnlyAndAreReleased)
{
    MultipartParser parser;
    // With the leading line feed the sizes are 5, 3, 11 and 2. The buffers reach 11 at the third
    // part and keep it, while partSize follows the last part down to 2.
    const Fed fed = feed(parser, part("", "abcd") + part("", "ab") + part("", QByteArray(10, 'z')) + part("", "a"));
    ASSERT_EQ(fed.parts.size(), 4);
    EXPECT_EQ(fed.parts.at(1), QByteArray("\nab")); // nothing of the longer part before it
    EXPECT_EQ(fed.events.count(Event::BodyStarted), 4);
    EXPECT_EQ(parser.bodyCapacity(), 11);
    EXPECT_EQ(parser.partCapacity(), 11);
    EXPECT_EQ(parser.partSize(), 2);
    parser.release();
    EXPECT_EQ(parser.bodyCapacity(), 0);
    // A released parser stays usable: five bytes plus the line feed grow the buffer anew to 6.
    EXPECT_EQ(feed(parser, part("", "again")).parts, QList<QByteArray>({"\nagain"}));
    EXPECT_EQ(parser.bodyCapacity(), 6);
}

TEST(MultipartParser, HeaderTable)
{
    MultipartParser parser;
    // The line without a colon and the unknown name are passed over, and the headers behind them
    // still count.
    feed(parser, part("Timestamp: 20261221101500123\r\nKeyframe: 1\r\nObjdetected: 2\r\nZtDrawoverlay:  two\r\n"
                      "fps: 9.00\r\nNoColonHere\r\nUnknown: x\r\n",
                      "a"));
    EXPECT_EQ(parser.header(MultipartParser::Timestamp), "20261221101500123");
    EXPECT_EQ(parser.header(MultipartParser::Keyframe), "1");
    EXPECT_EQ(parser.header(MultipartParser::ZtDrawoverlay), " two"); // one leading blank removed
    EXPECT_EQ(parser.header(MultipartParser::Fps), "");               // "fps" is not "Fps"
    EXPECT_EQ(parser.header(MultipartParser::ContentLength), "1");

    // Entries persist across parts, except Keyframe and Objdetected, which a
    // boundary clears.
    feed(parser, part("Fps: 12.50\r\n", "b"));
    EXPECT_EQ(parser.header(MultipartParser::Timestamp), "20261221101500123");
    EXPECT_EQ(parser.header(MultipartParser::Keyframe), "");
    EXPECT_EQ(parser.header(MultipartParser::Objdetected), "");
    EXPECT_EQ(parser.header(MultipartParser::Fps), "12.50");

    // A reset in the middle of a part: the rest of it is no part.
    feed(parser, "--myboundary\r\nContent-Length: 5\r\n\r\nab");
    // The line feed and "ab" are held at this point, three bytes short of the six expected. Had
    // the reset kept them, the "cde" fed next would complete a part.
    parser.reset();
    EXPECT_EQ(parser.header(MultipartParser::Timestamp), "");
    EXPECT_EQ(feed(parser, "cde\r\n" + part("", "next")).parts, QList<QByteArray>({"\nnext"}));
}
