/*
 * Runs the stream parser's thread against a local multipart server and checks the frames it leaves
 * in a queue. Parts go in as headers with a body; the parser applies the headers, keeps the body
 * raw or decodes it, and queues a frame. When the server closes, set_restart marks the end of the
 * stream, and once the thread has ended the queue is read without locking. When the server stalls,
 * the test has to stop the parser itself. Static helpers for ids, delays and texts are checked
 * directly.
 */
#include "media/ZTStreamParser.h"

#include "EncodedPictures.h"
#include "tests/common/MultipartServer.h"
#include "display/DisplayFrameQueue.h"
#include "tests/common/TestSupport.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using Part = MultipartServer::Part;
using testsupport::waitUntil;

namespace {

// A downloader-like reader in raw-copy mode: every part's body lands in the
// queue as bytes. It reads the whole stream of a server that then closes.
struct RawReader
{
    // The order of these members matters. The parser is built with the server's port, and as
    // members are destroyed in reverse, the queue and mutex outlive the parser that points to
    // them.
    FrameQueue queue;
    QMutex mutex;
    MultipartServer server;
    ZTStreamParser parser;

    // Blocks until the stream has been read and the thread has ended, so the tests can look at the
    // queue without taking the mutex.
    explicit RawReader(QList<Part> parts)
        : server(std::move(parts), MultipartServer::End::Close),
          parser("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream", false, "h264", false, nullptr)
    {
        parser.setRawMode(true);
        parser.setRawCopy(true);
        parser.setFrameQueue(&queue);
        parser.m_queueMutex = &mutex;
        parser.setLabel("test");
        // Connected before the start, so the signal cannot be missed however fast the stream ends.
        QSignalSpy restart(&parser, &ZTStreamParser::set_restart);
        parser.start();
        EXPECT_TRUE(waitUntil([&] { return restart.count() == 1; }));
        EXPECT_TRUE(parser.wait(5000));
    }
    // The queue holds bare pointers, so the frames left in it belong to this fixture.
    ~RawReader()
    {
        for (Frame *f : queue)
            delete f;
    }
    // Copies the bytes, so the result does not depend on the frame's lifetime.
    QByteArray body(int i) const
    {
        const Frame *f = queue.at(size_t(i));
        return QByteArray(reinterpret_cast<const char *>(f->get_data()), f->get_data_size());
    }
};

} // namespace

// The byte-level rules have their own table test (MultipartParserTest); here
// what the reader makes of the parts it handles.
TEST(StreamParserParts, HeaderTableRules)
{
    RawReader r({{{{"Timestamp", "20261221101500123"},
                   {"Keyframe", "1"},
                   {"Frametag", "noobjects"},
                   {"fps", "9.00"},
                   {"ZtDrawoverlay", " two spaces"}},
                  "a"},
                 // Timestamp persists; Frametag does not pass a handled part.
                 {{{"Fps", "12.50"}}, "b"},
                 // Datetime replaces the stamp from then on.
                 {{{"Datetime", "2026-12-21T11:00:00.500+01:00"}}, "c"},
                 {{{"Timestamp", "20000101000000000"}}, "d"}});
    ASSERT_EQ(r.queue.size(), 4u);
    const Frame *first = r.queue.at(0);
    // In raw mode a newline precedes the part's own bytes, so the one-byte body arrives as two.
    EXPECT_EQ(r.body(0), QByteArray("\na"));
    EXPECT_EQ(QString(first->get_timestamp()), "2026-12-21 10:15:00.123");
    // The stamp is read as UTC, independent of the machine's time zone.
    EXPECT_EQ(first->get_timestamp_ms(),
              QDateTime(QDate(2026, 12, 21), QTime(10, 15, 0, 123), QTimeZone::utc()).toMSecsSinceEpoch());
    EXPECT_EQ(first->get_frametag(), "noobjects"); // as received, not as shown
    EXPECT_EQ(first->get_drawoverlay(), " two spaces"); // one leading blank removed
    EXPECT_EQ(first->get_fps(), 0.0);                   // "fps" is not "Fps"

    const Frame *second = r.queue.at(1);
    EXPECT_EQ(QString(second->get_timestamp()), "2026-12-21 10:15:00.123");
    // A tag left over from the first part would mark this frame wrongly.
    EXPECT_EQ(second->get_frametag(), "");
    EXPECT_EQ(second->get_fps(), 12.5);

    // The offset is converted to UTC: 11:00 at +01:00 becomes 10:00.
    EXPECT_EQ(QString(r.queue.at(2)->get_timestamp()), "2026-12-21 10:00:00.500");
    // The last part's own Timestamp, from the year 2000, is ignored because a Datetime came before
    // it.
    EXPECT_EQ(QString(r.queue.at(3)->get_timestamp()), "2026-12-21 10:00:00.500");
    for (const Frame *f : r.queue)
        EXPECT_TRUE(f->filled);
}

TEST(StreamParserParts, PausePartAndFrameIds)
{
    // The first part has no Frametag; its Framesize of "null" alone yields the PAUSE tag. The
    // second has no headers at all and still becomes a frame.
    RawReader r({{{{"Framesize", "null"}}, "0"}, {{}, "x"}});
    ASSERT_EQ(r.queue.size(), 2u);
    EXPECT_EQ(r.queue.at(0)->get_frametag(), "PAUSE");
    EXPECT_EQ(r.queue.at(0)->get_frame_id(), 1);
    EXPECT_EQ(r.queue.at(1)->get_frame_id(), 2);
    EXPECT_FALSE(r.parser.isTaggedPart());
    EXPECT_EQ(ZTStreamParser::nextFrameId(1), 2);
    EXPECT_EQ(ZTStreamParser::nextFrameId(999998), 999999);
    // Ids wrap to 0 after 999999, so a larger id does not prove a later frame.
    EXPECT_EQ(ZTStreamParser::nextFrameId(999999), 0);
}

TEST(StreamParserRestart, BackOffDelays)
{
    // The first restart is immediate, then the delay doubles from 500 up to 4000; the next
    // doubling, 8000, is capped at 5000.
    const int expected[] = {0, 500, 1000, 2000, 4000, 5000, 5000};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(ZTStreamParser::restartDelay(n, false), expected[n]) << n;
    // With the flag set, even the first restart has a delay.
    EXPECT_EQ(ZTStreamParser::restartDelay(0, true), 3000);
    // The argument is in bytes and the text in bits: 100 * 8 = 800 stays in b, 128 * 8 = 1024
    // becomes 1 kb, and 127.5 * 1024 bytes give 1020 kb.
    EXPECT_EQ(ZTStreamParser::bitrateText(100), "800 b");
    EXPECT_EQ(ZTStreamParser::bitrateText(128), "1 kb");
    EXPECT_EQ(ZTStreamParser::bitrateText(127.5 * 1024), "1020 kb");
}

TEST(StreamParserDecoding, PicturesOfEachCodecAndACodecChange)
{
    const QList<EncodedPicture> h264 = encodedPictures("h264", 10);
    const QList<EncodedPicture> jpeg = encodedPictures("mjpeg", 3, 640, 360);
    // The loops below index by these counts, so a short sample set must end the test here.
    ASSERT_EQ(h264.size(), 10);
    ASSERT_EQ(jpeg.size(), 3);

    QList<Part> parts;
    for (const EncodedPicture &p : h264)
        parts.append({{{"Content-Type", "frame/h264"}, {"Fps", "10.00"}, {"Keyframe", p.key ? "1" : "0"}}, p.bytes});
    for (const EncodedPicture &p : jpeg)
        parts.append({{{"Content-Type", "frame/mjpeg"}}, p.bytes});
    MultipartServer server(parts, MultipartServer::End::Close);
    FrameQueue queue;
    QMutex mutex;
    // The codec argument is empty, so the decoder has to be chosen from the Content-Type of the
    // parts, including the switch from H.264 to MJPEG.
    ZTStreamParser parser("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream", false, "", false,
                          nullptr);
    parser.setBufferedMode(true);
    parser.setFrameQueue(&queue);
    parser.m_queueMutex = &mutex;
    QSignalSpy restart(&parser, &ZTStreamParser::set_restart);
    parser.start();
    ASSERT_TRUE(waitUntil([&] { return restart.count() == 1; }));
    ASSERT_TRUE(parser.wait(5000));

    ASSERT_EQ(queue.size(), 13u);
    for (int i = 0; i < 10; ++i) {
        const Frame *f = queue.at(size_t(i));
        ASSERT_NE(f->get_avframe(), nullptr) << i;
        EXPECT_EQ(f->get_width(), 320);
        EXPECT_EQ(f->get_height(), 240);
        EXPECT_EQ(f->get_codec_width(), 320);
        EXPECT_EQ(f->get_is_keyframe(), h264.at(i).key) << i;
        EXPECT_EQ(f->get_fps(), 10.0);
        // Ids start at 1 and follow the order of the parts, so a lost or reordered picture would
        // show here.
        EXPECT_EQ(f->get_frame_id(), i + 1);
    }
    for (int i = 10; i < 13; ++i) {
        ASSERT_NE(queue.at(size_t(i))->get_avframe(), nullptr);
        // The new width shows that these pictures went through a decoder for the second codec, not
        // the 320-pixel one.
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
    MultipartServer server({{{{"Content-Type", "h264"}, {"Fps", "10.00"}, {"Keyframe", "1"}}, h264.at(0).bytes},
                            {{{"Keyframe", "0"}}, h264.at(1).bytes}},
                           MultipartServer::End::Stall);
    // Declared before the parser so that it is destroyed after it.
    DisplayFrameQueue display;
    ZTStreamParser parser("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream", false, "", false,
                          nullptr);
    display.attach(&parser, DisplayFrameQueue::capacityFor(1, 1000)); // capacity 3
    parser.setQueueThreshold(5);
    // Six frames that nobody takes out put the queue above the threshold of 5 for the whole test.
    for (int i = 0; i < 6; ++i)
        handOverFrame(std::make_unique<Frame>(), display.frames(), display.mutex());
    parser.start();
    // The dropped picture is the second part, so by now the key frame has been queued and the size
    // is settled: 6 + 1 = 7.
    ASSERT_TRUE(waitUntil([&] { return parser.backPressureDrops() == 1; }));
    EXPECT_EQ(display.size(), 7); // the key frame never waits, the other was dropped
    // The one non-key picture is retried 40 times before it is given up, and all those waits count
    // as a single event.
    EXPECT_EQ(parser.backPressureWaits(), 40);
    EXPECT_EQ(parser.backPressureEvents(), 1);
    // The stalled connection does not end by itself, and a QThread must not be destroyed while it
    // runs.
    parser.threadStop(false);
    parser.forceStop();
    EXPECT_TRUE(parser.wait(5000));
    // 25 pictures a second over 2000 ms are 50, and the capacity is twice that. The next two lines
    // show the limits: at least 3, at most 200.
    EXPECT_EQ(DisplayFrameQueue::capacityFor(25, 2000), 100);
    EXPECT_EQ(DisplayFrameQueue::capacityFor(25, 10), 3);
    EXPECT_EQ(DisplayFrameQueue::capacityFor(60, 5000), 200);
}
