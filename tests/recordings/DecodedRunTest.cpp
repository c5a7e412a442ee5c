// The kept run of decoded pictures: which entries it answers for, and its
// bound.
#include "recordings/playback/DecodedRun.h"

#include <gtest/gtest.h>

namespace {

ff::FramePtr picture(int width, int height)
{
    ff::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

} // namespace

TEST(DecodedRun, AnswersForItsKeyAndTheEntriesKept)
{
    DecodedRun run;
    const ff::FramePtr p = picture(64, 36);
    run.start(10);
    run.keep(10, p.get());
    run.keep(11, nullptr); // nothing decoded: a gap
    run.keep(12, p.get());
    run.keep(20, p.get()); // not the next entry: ignored
    EXPECT_NE(run.picture(10, 10), nullptr);
    EXPECT_EQ(run.picture(10, 11), nullptr);
    EXPECT_NE(run.picture(10, 12), nullptr);
    EXPECT_EQ(run.picture(10, 13), nullptr);
    EXPECT_EQ(run.picture(10, 20), nullptr);
    EXPECT_EQ(run.picture(0, 12), nullptr) << "another run";
    EXPECT_NE(run.picture(10, 12), p.get()) << "a reference of its own";
    run.clear();
    EXPECT_EQ(run.picture(10, 10), nullptr);
    EXPECT_EQ(run.bytes(), 0);
}

// Past its bound the run lets its first pictures go: the end of the run,
// which backward play shows first, stays.
TEST(DecodedRun, KeepsTheEndOfALongRunWithinItsBound)
{
    const ff::FramePtr p = picture(320, 180);
    DecodedRun probe;
    probe.start(0);
    probe.keep(0, p.get());
    const qint64 one = probe.bytes();
    ASSERT_GT(one, 320 * 180);

    DecodedRun run(4 * one);
    run.start(0);
    for (int i = 0; i < 10; ++i)
        run.keep(i, p.get());
    EXPECT_LE(run.bytes(), 4 * one);
    EXPECT_EQ(run.peakBytes(), 4 * one);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(run.picture(0, i), nullptr) << i;
    for (int i = 6; i < 10; ++i)
        EXPECT_NE(run.picture(0, i), nullptr) << i;
}
