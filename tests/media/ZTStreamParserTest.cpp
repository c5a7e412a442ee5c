#include "media/ZTStreamParser.h"

#include "EncodedPictures.h"
#include "MultipartServer.h"
#include "ZTStreamParserTestAccess.h"
#include "app/base/DeploymentSettings.h"
#include "display/DisplayFrameQueue.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using Access = ZTStreamParserTestAccess;
using Part = MultipartServer::Part;

namespace {

// A reader in raw-copy mode: every part's body lands in the queue as bytes.
struct RawReader
{
    FrameQueue queue;
    QMutex mutex;
    ZTStreamParser parser;

    RawReader()
    {
        parser.setRawMode(true);
        parser.setRawCopy(true);
        parser.setFrameQueue(&queue);
        parser.m_queueMutex = &mutex;
        parser.setLabel("test");
        Access::openDecoder(parser, "h264");
        Access::beginTransfer(parser);
    }
    ~RawReader()
    {
        for (Frame *f : queue)
            delete f;
    }
    void feed(const QByteArray &bytes) { parser.parseStreamBytes(bytes.constData(), int(bytes.size())); }
    QByteArray body(int i) const
    {
        const Frame *f = queue.at(size_t(i));
        return QByteArray(reinterpret_cast<const char *>(f->get_data()), f->get_data_size());
    }
};

QByteArray part(const QByteArray &headers, const QByteArray &body)
{
    return "--myboundary\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body +
           "\r\n";
}

} // namespace

TEST(StreamParserParts, BodyReachesTheConsumerAfterALineFeed)
{
    RawReader r;
    r.feed(part("", "abc") + "--myboundary\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(r.queue.size(), 1u); // the empty part waits for one more byte
    EXPECT_EQ(r.body(0), QByteArray("\nabc"));
    r.feed("x");
    ASSERT_EQ(r.queue.size(), 2u);
    EXPECT_EQ(r.body(1), QByteArray("\n"));
}

TEST(StreamParserParts, BoundariesSplitAcrossChunksAndHidden)
{
    RawReader r;
    const QByteArray stream = part("", "one") + part("", "two");
    for (char c : stream) // one byte per chunk
        r.feed(QByteArray(1, c));
    ASSERT_EQ(r.queue.size(), 2u);
    EXPECT_EQ(r.body(1), QByteArray("\ntwo"));

    RawReader hidden;
    hidden.feed("-" + part("", "one"));
    EXPECT_EQ(hidden.queue.size(), 0u);
}

TEST(StreamParserParts, HeaderTableRules)
{
    RawReader r;
    r.feed(part("Timestamp: 20261221101500123\r\nKeyframe: 1\r\nFrametag: noobjects\r\nfps: 9.00\r\n"
                "ZtDrawoverlay:  two spaces\r\n",
                "a"));
    const Frame *first = r.queue.at(0);
    EXPECT_EQ(QString(first->get_timestamp()), "2026-12-21 10:15:00.123");
    EXPECT_EQ(first->get_timestamp_ms(),
              QDateTime(QDate(2026, 12, 21), QTime(10, 15, 0, 123), QTimeZone::utc()).toMSecsSinceEpoch());
    EXPECT_EQ(first->get_frametag(), "noobjects");
    EXPECT_EQ(first->get_drawoverlay(), " two spaces"); // one leading blank removed
    EXPECT_EQ(first->get_fps(), 0.0);                   // "fps" is not "Fps"

    // Timestamp persists; Keyframe does not pass a boundary; Frametag does
    // not pass a handled part.
    r.feed(part("Fps:12.50\r\n", "b"));
    const Frame *second = r.queue.at(1);
    EXPECT_EQ(QString(second->get_timestamp()), "2026-12-21 10:15:00.123");
    EXPECT_EQ(second->get_frametag(), "");
    EXPECT_EQ(second->get_fps(), 12.5);
    EXPECT_TRUE(Access::header(r.parser, ZTStreamParser::Keyframe).isEmpty());

    // Datetime replaces the stamp from then on.
    r.feed(part("Datetime: 2026-12-21T11:00:00.500+01:00\r\n", "c"));
    r.feed(part("Timestamp: 20000101000000000\r\n", "d"));
    EXPECT_EQ(QString(r.queue.at(2)->get_timestamp()), "2026-12-21 10:00:00.500");
    EXPECT_EQ(QString(r.queue.at(3)->get_timestamp()), "2026-12-21 10:00:00.500");
    for (const Frame *f : r.queue)
        EXPECT_TRUE(f->filled);
}

TEST(StreamParserParts, PausePartAndFrameIds)
{
    RawReader r;
    Access::setFrameId(r.parser, 999999);
    r.feed(part("Framesize: null\r\n", "0") + part("", "x"));
    ASSERT_EQ(r.queue.size(), 2u);
    EXPECT_EQ(r.queue.at(0)->get_frametag(), "PAUSE");
    EXPECT_EQ(r.queue.at(0)->get_frame_id(), 999999);
    EXPECT_EQ(r.queue.at(1)->get_frame_id(), 0);
    EXPECT_FALSE(r.parser.isTaggedPart());
}

TEST(StreamParserParts, MalformedPartsNeverLoseTheFollowingOnes)
{
    RawReader r;
    QByteArray stream;
    stream += "garbage before any boundary\r\n";
    stream += "--myboundary\r\nContent-Length: 999999999999\r\n\r\nbody of a lying part\r\n"; // too large
    stream += part("", "after-huge");
    stream += "--myboundary\r\n" + QByteArray(ZTStreamParser::kMaxHeaderLineBytes + 10, 'h') + "\r\n"; // endless
    stream += part("", "after-long-header");
    stream += "--myboundary\r\nContent-Length: -5\r\n\r\n"; // negative: skipped to the next boundary
    stream += part("Content-Length: bad\r\n", "");          // not a number: one LF byte
    // Negative lengths past the int range: one would overflow the part size,
    // the other wrapped to 2,147,483,647 and grew the buffer with its body.
    stream += "--myboundary\r\nContent-Length: -2147483649\r\n\r\n" + QByteArray(5000, 'b') + "\r\n";
    stream += part("", "after-int-overflow");
    stream += "--myboundary\r\nContent-Length: -2147483650\r\n\r\n" + QByteArray(5000, 'c') + "\r\n";
    stream += part("", "last");
    r.feed(stream);
    QList<QByteArray> bodies;
    for (int i = 0; i < int(r.queue.size()); ++i)
        bodies << r.body(i);
    EXPECT_TRUE(bodies.contains("\nafter-huge"));
    EXPECT_TRUE(bodies.contains("\nafter-long-header"));
    EXPECT_TRUE(bodies.contains("\n"));
    EXPECT_TRUE(bodies.contains("\nafter-int-overflow"));
    EXPECT_EQ(bodies.last(), QByteArray("\nlast"));
    qsizetype largest = 0;
    for (const QByteArray &body : bodies) {
        EXPECT_FALSE(body.contains("bbbbb") || body.contains("ccccc")) << "a malformed part's body was handed on";
        largest = std::max(largest, body.size());
    }
    EXPECT_LE(Access::bodyCapacity(r.parser), largest) << "the buffer grew for a malformed part";
}

TEST(StreamParserRestart, BackOffDelays)
{
    const int expected[] = {0, 500, 1000, 2000, 4000, 5000, 5000};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(ZTStreamParser::restartDelay(n, false), expected[n]) << n;
    EXPECT_EQ(ZTStreamParser::restartDelay(0, true), 3000);
    EXPECT_EQ(ZTStreamParser::bitrateText(100), "800 b");
    EXPECT_EQ(ZTStreamParser::bitrateText(128), "1 kb");
    EXPECT_EQ(ZTStreamParser::bitrateText(127.5 * 1024), "1020 kb");
}

TEST(StreamParserDecoding, PicturesOfEachCodecAndACodecChange)
{
    const QList<EncodedPicture> h264 = encodedPictures("h264", 10);
    const QList<EncodedPicture> jpeg = encodedPictures("mjpeg", 3, 640, 360);
    ASSERT_EQ(h264.size(), 10);
    ASSERT_EQ(jpeg.size(), 3);

    FrameQueue queue;
    QMutex mutex;
    ZTStreamParser parser;
    parser.setBufferedMode(true);
    parser.setFrameQueue(&queue);
    parser.m_queueMutex = &mutex;
    Access::beginTransfer(parser);
    auto feed = [&](const QByteArray &bytes) { parser.parseStreamBytes(bytes.constData(), int(bytes.size())); };
    for (const EncodedPicture &p : h264)
        feed(part("Content-Type: frame/h264\r\nFps: 10.00\r\nKeyframe: " + QByteArray(p.key ? "1" : "0") + "\r\n",
                  p.bytes));
    for (const EncodedPicture &p : jpeg)
        feed(part("Content-Type: frame/mjpeg\r\n", p.bytes));

    ASSERT_EQ(queue.size(), 13u);
    for (int i = 0; i < 10; ++i) {
        const Frame *f = queue.at(size_t(i));
        ASSERT_NE(f->get_avframe(), nullptr) << i;
        EXPECT_EQ(f->get_width(), 320);
        EXPECT_EQ(f->get_height(), 240);
        EXPECT_EQ(f->get_codec_width(), 320);
        EXPECT_EQ(f->get_is_keyframe(), h264.at(i).key) << i;
        EXPECT_EQ(f->get_fps(), 10.0);
        EXPECT_EQ(f->get_frame_id(), i + 1);
    }
    for (int i = 10; i < 13; ++i) {
        ASSERT_NE(queue.at(size_t(i))->get_avframe(), nullptr);
        EXPECT_EQ(queue.at(size_t(i))->get_width(), 640);
    }
    EXPECT_EQ(parser.codecName(), ""); // opened from the content type only
    for (Frame *f : queue)
        delete f;
}

TEST(StreamParserDecoding, BackPressureDropsNonKeyFramesOnly)
{
    const QList<EncodedPicture> h264 = encodedPictures("h264", 2);
    ASSERT_EQ(h264.size(), 2);
    DisplayFrameQueue display;
    ZTStreamParser parser;
    display.attach(&parser, DisplayFrameQueue::capacityFor(1, 1000)); // capacity 3
    parser.setQueueThreshold(5);
    for (int i = 0; i < 6; ++i)
        handOverFrame(std::make_unique<Frame>(), display.frames(), display.mutex());
    Access::beginTransfer(parser);
    auto feed = [&](const QByteArray &bytes) { parser.parseStreamBytes(bytes.constData(), int(bytes.size())); };
    feed(part("Content-Type: h264\r\nFps: 10.00\r\nKeyframe: 1\r\n", h264.at(0).bytes));
    EXPECT_EQ(display.size(), 7); // key frames never wait
    feed(part("Keyframe: 0\r\n", h264.at(1).bytes));
    EXPECT_EQ(display.size(), 7);
    EXPECT_EQ(parser.backPressureWaits(), 40);
    EXPECT_EQ(parser.backPressureEvents(), 1);
    EXPECT_EQ(parser.backPressureDrops(), 1);
    EXPECT_EQ(DisplayFrameQueue::capacityFor(25, 2000), 100);
    EXPECT_EQ(DisplayFrameQueue::capacityFor(25, 10), 3);
    EXPECT_EQ(DisplayFrameQueue::capacityFor(60, 5000), 200);
}
