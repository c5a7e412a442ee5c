/*
 * Exercises the Frame container on its own: the empty state, the rule that it holds either a
 * picture or raw bytes, the bound on its time stamp text and the byte count derived from plane
 * line sizes. Pictures come from the shared sample helper with unset contents, so the checks look
 * at sizes, pointers and references, not at pixels. The last test passes frames from a producer
 * thread to the test thread; the two share one queue and the mutex that guards it.
 */
#include "media/Frame.h"

#include "tests/media/EncodedSamples.h"

#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

ff::FramePtr makePicture(int width, int height)
{
    return mediatest::allocPicture(width, height, AV_PIX_FMT_YUV420P);
}

} // namespace

TEST(Frame, NewFrameHoldsNothing)
{
    Frame frame;
    // Minus one means "not set", so an unset id or time cannot be mistaken for a valid 0.
    EXPECT_EQ(frame.get_frame_id(), -1);
    EXPECT_EQ(frame.get_width(), -1);
    EXPECT_EQ(frame.get_height(), -1);
    EXPECT_EQ(frame.get_codec_width(), -1);
    EXPECT_EQ(frame.get_codec_height(), -1);
    EXPECT_EQ(frame.get_pix_fmt(), -1);
    EXPECT_EQ(frame.get_timestamp_ms(), -1);
    EXPECT_EQ(frame.get_fps(), -1.0);
    EXPECT_EQ(frame.get_timestamp(), nullptr);
    EXPECT_EQ(frame.get_avframe(), nullptr);
    EXPECT_EQ(frame.get_data(), nullptr);
    EXPECT_FALSE(frame.filled);
    EXPECT_EQ(frame.debug_string(), "[Frame] <null avframe>");
}

TEST(Frame, PictureAndBytesReplaceEachOther)
{
    ff::FramePtr picture = makePicture(1920, 1080);
    ASSERT_TRUE(picture);
    const uint8_t bytes[] = {1, 2, 3, 4};

    Frame frame;
    frame.set_data(bytes, 4);
    // A null picture is ignored: the four bytes stored just before must survive it.
    frame.set_avframe(nullptr);
    EXPECT_EQ(frame.get_data_size(), 4);

    frame.set_avframe(picture.get());
    EXPECT_EQ(frame.get_data(), nullptr);
    EXPECT_EQ(frame.get_data_size(), 0);
    EXPECT_EQ(frame.get_width(), 1920);
    EXPECT_EQ(frame.get_pix_fmt(), AV_PIX_FMT_YUV420P);
    // 1920 * 1080 luma bytes plus two chroma planes of 960 * 540 give 2073600 + 1036800 = 3110400.
    // Both widths are multiples of 32, so aligned lines carry no padding and the real count equals
    // the pixel count.
    EXPECT_EQ(frame.get_pixel_bytes(), 3110400);
    EXPECT_EQ(frame.get_real_bytes(), 3110400);
    EXPECT_GE(frame.get_alloc_bytes(), 3110400);
    // The frame's own reference: the source may be reused freely.
    EXPECT_NE(frame.get_avframe(), picture.get());
    // Equal buffers show that the pixels are shared by reference count and not copied.
    EXPECT_EQ(frame.get_avframe()->buf[0]->buffer, picture->buf[0]->buffer);
    frame.set_avframe(nullptr);
    EXPECT_EQ(frame.get_width(), 1920);
    EXPECT_EQ(frame.debug_string().left(61), "[Frame] 1920x1080 fmt=yuv420p | ls[Y:1920 U:960 V:960] | byte");

    frame.set_data(bytes, 4);
    // Storing bytes drops the picture but keeps the AVFrame struct, so a non-null get_avframe()
    // does not prove that a picture is there; buf[0] or the width does.
    ASSERT_NE(frame.get_avframe(), nullptr);
    EXPECT_EQ(frame.get_avframe()->buf[0], nullptr);
    EXPECT_EQ(frame.get_pix_fmt(), -1);
    EXPECT_EQ(frame.get_width(), -1);
    EXPECT_EQ(frame.get_height(), -1);
    EXPECT_EQ(frame.get_pixel_bytes(), 0);
    EXPECT_EQ(frame.get_real_bytes(), 0);
    EXPECT_EQ(frame.get_alloc_bytes(), 0);
    EXPECT_EQ(frame.get_linesize_y(), 0);
    EXPECT_EQ(frame.get_data()[3], 4);

    frame.set_data(bytes, 0);
    EXPECT_EQ(frame.get_data(), nullptr);
    EXPECT_EQ(frame.get_data_size(), 0);
    // A null pointer clears the bytes even when a size of 4 is claimed with it.
    frame.set_data(nullptr, 4);
    EXPECT_EQ(frame.get_data(), nullptr);
    EXPECT_EQ(frame.get_data_size(), 0);
}

TEST(Frame, TimestampKeepsAtMost128Characters)
{
    Frame frame;
    const std::string longText(200, '7');
    frame.set_timestamp(longText.c_str());
    ASSERT_NE(frame.get_timestamp(), nullptr);
    EXPECT_EQ(std::string(frame.get_timestamp()), longText.substr(0, 128));
    frame.set_timestamp("20240102030405006");
    EXPECT_STREQ(frame.get_timestamp(), "20240102030405006");
    frame.set_timestamp(nullptr);
    EXPECT_EQ(frame.get_timestamp(), nullptr);
}

TEST(Frame, PlaneBytesFollowLineSizesAndChromaRows)
{
    struct Row
    {
        const char *name;
        int height;
        int ls0, ls1, ls2;
        int64_t expected;
    };
    // In the odd-height row 721 luma lines need 361 chroma lines: 1384320 + 693120 = 2077440
    // bytes.
    const Row rows[] = {
        {"packed line sizes", 1080, 1920, 960, 960, 3110400},
        {"padded line sizes", 1080, 1984, 992, 992, 3214080},
        {"odd height rounds chroma rows up", 721, 1920, 960, 960, 1920 * 721 + 2 * 960 * 361},
        {"negative line size counts its magnitude", 1080, -1920, 960, 960, 3110400},
        {"missing chroma plane", 1080, 1920, 0, 960, 1920 * 1080 + 960 * 540},
    };
    uint8_t dummy[4] = {};
    for (const Row &row : rows) {
        AVFrame frame{};
        frame.format = AV_PIX_FMT_YUV420P;
        frame.width = 1920;
        frame.height = row.height;
        frame.data[0] = frame.data[1] = frame.data[2] = dummy;
        frame.linesize[0] = row.ls0;
        frame.linesize[1] = row.ls1;
        frame.linesize[2] = row.ls2;
        EXPECT_EQ(framePlaneBytes(&frame), row.expected) << row.name;
    }
    AVFrame empty{};
    empty.format = AV_PIX_FMT_YUV420P;
    EXPECT_EQ(framePlaneBytes(&empty), 0);
}

TEST(Frame, HandOverMovesOwnershipToTheConsumerQueue)
{
    FrameQueue queue;
    QMutex mutex;
    constexpr int kFrames = 200;
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (int i = 0; i < kFrames; ++i) {
            auto frame = std::make_unique<Frame>();
            frame->set_frame_id(i);
            frame->filled = true;
            handOverFrame(std::move(frame), queue, mutex);
        }
    }));
    producer->start();
    int expected = 0;
    while (expected < kFrames) {
        // An empty queue yields null at once instead of blocking, hence the yield and retry.
        std::unique_ptr<Frame> frame = takeFrontFrame(queue, mutex);
        if (!frame) {
            QThread::yieldCurrentThread();
            continue;
        }
        EXPECT_EQ(frame->get_frame_id(), expected++);
    }
    // The producer uses queue and mutex by reference, so it has to end before they go out of
    // scope.
    producer->wait();
    EXPECT_TRUE(queue.empty());
}
