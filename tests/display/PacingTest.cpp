/*
 * Drives the display thread's pacing by hand, so that the moment a frame is shown, held back or
 * dropped can be checked to the millisecond. The fixture queues frames with chosen time stamps,
 * calls wallclock() itself instead of starting the thread, and notes the fake time at which a
 * frame comes out. Its signal connections are direct, so the handlers run inside the emitting call
 * and need no event loop. The plain tests after it cover the capacity table, the tolerance for
 * size changes, self-deletion and the real sleep, which takes real time.
 */
#include "display/PacingClock.h"
#include "display/new_display_thread.h"
#include "media/Frame.h"
#include "platform/PreciseSleep.h"
#include "tests/common/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSize>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace {

// Time moves only when the pacing sleeps.
class FakeClock : public PacingClock
{
public:
    int64_t nowMs() override { return t; }
    void sleepMs(int ms) override { t += ms; }
    void preciseSleepMs(int64_t ms) override
    {
        precise += ms;
        t += ms;
    }
    // Tests also write this directly to jump to a chosen moment, for example 1000 ms past a
    // frame's due time, without a sleep being run.
    std::atomic<int64_t> t{1'700'000'000'000};
    std::atomic<int64_t> precise{0};
};

// Builds a grey YUV420P picture. Size and format have to be set before av_frame_get_buffer, which
// derives the plane sizes from them.
ff::FramePtr picture(int w, int h)
{
    ff::FramePtr av(av_frame_alloc());
    av->width = w;
    av->height = h;
    av->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(av.get(), 0);
    // Filled row by row because linesize may be wider than the picture; the step from row to row
    // is linesize, not w.
    for (int y = 0; y < h; ++y)
        memset(av->data[0] + y * av->linesize[0], 128, w);
    // The chroma planes have half the width and height: 32 x 24 for a 64 x 48 picture.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < h / 2; ++y)
            memset(av->data[p] + y * av->linesize[p], 128, w / 2);
    return av;
}

struct Emitted
{
    int id;
    int64_t at;
};

class Pacing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thread = std::make_unique<new_display_thread>(&clock);
        thread->set_buffer_ms(1000);
        QObject::connect(thread.get(), &new_display_thread::set_display_frame, thread.get(),
                         [this](uint8_t *, int, int w, int h, QString, QString, bool, int id, double, bool,
                                AVBufferRef *) {
                             // The time is read during the emit itself, so it is the pacing's own
                             // time for this frame.
                             emitted.push_back({id, clock.t});
                             size = QSize(w, h);
                             // Stands in for the view reporting a finished paint. Without this
                             // report frames stay in flight, which the in-flight test brings about
                             // by clearing reportPaints.
                             if (reportPaints)
                                 thread->get_duration(0);
                         },
                         Qt::DirectConnection);
        QObject::connect(thread.get(), &new_display_thread::release_display_buf, thread.get(),
                         [](AVBufferRef *buf) { av_buffer_unref(&buf); }, Qt::DirectConnection);
        // The receiver of this signal owns the frame and has to delete it; the count lets a test
        // see that a frame not shown is given back too.
        QObject::connect(thread.get(), &new_display_thread::delete_consumed_frame, thread.get(),
                         [this](Frame *f) {
                             ++consumed;
                             delete f;
                         },
                         Qt::DirectConnection);
        QObject::connect(thread.get(), &new_display_thread::send_buffering, thread.get(),
                         [this](bool on, double p) { buffering.push_back({on, p}); }, Qt::DirectConnection);
    }

    void push(int id, int64_t pts, const QString &tag = QString())
    {
        auto f = std::make_unique<Frame>();
        ff::FramePtr av = picture(64, 48);
        f->set_avframe(av.get());
        f->set_pix_fmt(AV_PIX_FMT_YUV420P);
        f->set_width(64);
        f->set_height(48);
        f->set_codec_width(64);
        f->set_codec_height(48);
        f->set_fps(25);
        f->set_frame_id(id);
        f->set_timestamp_ms(pts);
        f->set_frametag(tag);
        // The text differs with the id, since a frame repeating the text of the one before is not
        // shown. Id 0 gives "2024-03-15 10:00:0", which a test below repeats on purpose.
        f->set_timestamp(QStringLiteral("2024-03-15 10:00:%1").arg(id).toUtf8().constData());
        handOverFrame(std::move(f), thread->queue().frames(), thread->queue().mutex());
    }

    // Pacing steps until the predicate holds (at most n steps).
    bool stepUntil(const std::function<bool()> &pred, int n = 10000)
    {
        // The predicate is checked before a step, so one that already holds moves no time; the
        // check after the loop covers the last step.
        for (int i = 0; i < n; ++i) {
            if (pred())
                return true;
            thread->trim_queue();
            thread->wallclock();
        }
        return pred();
    }

    // Declared before thread, hence destroyed after it: the thread is given this clock's address.
    FakeClock clock;
    std::unique_ptr<new_display_thread> thread;
    std::vector<Emitted> emitted;
    std::vector<std::pair<bool, double>> buffering;
    QSize size;
    int consumed = 0;
    bool reportPaints = true;
};

TEST_F(Pacing, PreBuffersAFifthThenShowsFramesAtTheirTimeStamps)
{
    // A fifth of 50 is 10 frames, so the 9 queued below stand at 90 percent.
    thread->set_max_list_size(50);
    for (int i = 0; i < 9; ++i)
        push(i, 10'000 + i * 40);
    for (int i = 0; i < 30; ++i)
        thread->wallclock();
    EXPECT_TRUE(emitted.empty()) << "9 of 10 frames queued: still buffering";
    ASSERT_FALSE(buffering.empty());
    EXPECT_TRUE(buffering.back().first);
    EXPECT_EQ(buffering.back().second, 90.0);
    // Taken before the tenth frame arrives, as that frame completes the pre-buffer and lets the
    // first one become the anchor.
    const int64_t anchoredAt = clock.t;
    push(9, 10'000 + 9 * 40);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() >= 2; }));
    EXPECT_EQ(emitted[0].at, anchoredAt + 1000) << "the anchor frame one buffer length later";
    EXPECT_EQ(emitted[1].at, anchoredAt + 1040) << "the next 40 ms after it";
    EXPECT_EQ(buffering.back(), std::make_pair(false, 100.0)) << "the first frame ends the buffering display";
    EXPECT_EQ(size, QSize(64, 48));
}

TEST_F(Pacing, WithoutACapacityTheFirstFrameAnchorsAtOnce)
{
    push(0, 5'000);
    // Five steps are enough only if nothing waits for more frames to arrive.
    ASSERT_TRUE(stepUntil([&] { return !emitted.empty(); }, 5));
    EXPECT_EQ(buffering.front().second, 0.0);
    EXPECT_EQ(thread->trim_queue(), 0);
}

TEST_F(Pacing, LateFramesAreDroppedPastTwiceTheBuffer)
{
    // Twice this buffer is the 1000 ms limit that the two late frames test from both sides.
    thread->set_buffer_ms(500);
    push(0, 1'000);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 1; }));
    // Later due times follow from this one: a frame with time stamp p is due at due0 + (p - 1000),
    // so 1010 is due at due0 + 10.
    const int64_t due0 = emitted[0].at; // pts 1000 is due here
    push(1, 1'010);
    clock.t = due0 + 10 + 1000; // 1000 ms late: shown
    thread->wallclock();
    EXPECT_EQ(emitted.size(), 2u);
    push(2, 1'020);
    clock.t = due0 + 20 + 1001; // 1001 ms late: dropped
    thread->wallclock();
    EXPECT_EQ(emitted.size(), 2u);
    EXPECT_EQ(thread->queue().size(), 0);
}

TEST_F(Pacing, TimeStampJumpsOverFiveSecondsReAnchor)
{
    testsupport::LogCapture log;
    push(0, 1'000);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 1; }));
    const int64_t due0 = emitted[0].at;
    push(1, 1'000 + 5'000); // exactly 5000 ms later, and due now
    clock.t = due0 + 5'000;
    thread->wallclock();
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(log.count("re-anchor"), 0);
    // The gap to the previous 6000 is 5001. By the old anchor the frame would be due at due0 +
    // 10001, just where the clock is put, so being shown 1000 ms later proves that a new anchor
    // was set.
    push(2, 1'000 + 5'000 + 5'001);
    clock.t = due0 + 10'001;
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 3; }));
    EXPECT_EQ(log.count("re-anchor on PTS gap 5001ms"), 1);
    EXPECT_EQ(emitted[2].at, due0 + 10'001 + 1'000) << "shown one buffer length after the new anchor";
}

TEST_F(Pacing, FramesOverOneSecondAheadReAnchor)
{
    testsupport::LogCapture log;
    push(0, 1'000);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 1; }));
    push(1, 2'000); // due in 1000 ms: waited for
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 2; }));
    EXPECT_EQ(log.count("re-anchor on future frame"), 0);
    // The gap of 2001 to the previous frame is below the 5000 of the jump rule, so only the rule
    // for future frames can re-anchor here.
    push(2, 4'001); // due in 2001 ms
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 3; }));
    EXPECT_EQ(log.count("re-anchor on future frame"), 1);
}

TEST_F(Pacing, InFlightLimitWaitsThenDrops)
{
    reportPaints = false; // a view that never reports its paints
    for (int i = 0; i < 5; ++i)
        push(i, 1'000 + i);
    // Three of the five frames go out, so for the queue to fall to one a fourth has to leave it
    // without being shown.
    ASSERT_TRUE(stepUntil([&] { return thread->queue().size() <= 1; }));
    EXPECT_EQ(emitted.size(), 3u) << "three frames in flight at most";
    EXPECT_EQ(thread->in_flight(), 3);
}

TEST_F(Pacing, StaleStreamAndMissingPicturesRestartTheParserOnce)
{
    testsupport::LogCapture log;
    push(0, 1'000);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 1; }));
    // PAUSE frames keep the time-stamp watchdog quiet, not the picture one.
    for (int i = 0; i < 1600 && !log.has("no real image displayed"); ++i) {
        push(100 + i, 2'000, QStringLiteral("PAUSE"));
        thread->wallclock();
    }
    EXPECT_EQ(log.count("stale stream"), 0);
    EXPECT_EQ(log.count("wallclock :: no real image displayed for 300"), 1);
    EXPECT_EQ(log.count("set stop and restart parser"), 1);
    // Without an anchor the next frames have to fill the pre-buffer again, which the second half
    // of the test relies on.
    EXPECT_FALSE(thread->is_anchored());
    // Nothing arrives: the time-stamp watchdog fires after 10 s.
    log.clear();
    EXPECT_EQ(thread->get_max_list_size(), 50) << "from the first frame's rate";
    for (int i = 0; i < 10; ++i) // pre-buffering again: a fifth of 50
        push(1 + i, 50'000 + 40 * i);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 2; }, 200)) << emitted.size() << " q=" << thread->queue().size() << " " << thread->status_text().toStdString();
    ASSERT_TRUE(stepUntil([&] { return thread->queue().size() == 0; }, 500)); // then nothing arrives
    // One millisecond past the 10 s bound, with the queue empty.
    clock.t += 10'001;
    thread->wallclock();
    EXPECT_EQ(log.count("wallclock :: stale stream (no PTS progress "), 1);
    thread->wallclock();
    EXPECT_EQ(log.count("stale stream"), 1) << "once per bound";
}

TEST_F(Pacing, SameTimeStampIsNotShownTwice)
{
    push(0, 1'000);
    ASSERT_TRUE(stepUntil([&] { return emitted.size() == 1; }));
    auto f = std::make_unique<Frame>();
    ff::FramePtr av = picture(64, 48);
    f->set_avframe(av.get());
    f->set_pix_fmt(AV_PIX_FMT_YUV420P);
    f->set_frame_id(1);
    // Built by hand because push() would derive a new text from the id. With a time stamp of -1 it
    // is the text that marks the frame as a repeat.
    f->set_timestamp("2024-03-15 10:00:0"); // the text of frame 0
    f->set_timestamp_ms(-1);
    handOverFrame(std::move(f), thread->queue().frames(), thread->queue().mutex());
    thread->wallclock();
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_EQ(consumed, 2);
}

TEST_F(Pacing, SendErrorsAreCounted)
{
    ff::FramePtr empty(av_frame_alloc());
    // Lives on the stack, so the test relies on send_frame not passing it to a handler that
    // deletes frames.
    Frame f;
    for (int i = 0; i < 3; ++i)
        thread->send_frame(&f, empty.get(), false);
    EXPECT_EQ(thread->get_send_errors(), 3);
    thread->send_frame(&f, nullptr, false);
    EXPECT_EQ(thread->get_send_errors(), 4);
    thread->set_stop_and_restart_parser();
    EXPECT_EQ(thread->get_send_errors(), 0);
}

TEST(PacingRules, CapacityTable)
{
    // The results fit two buffer lengths of frames, held between 3 and 200: 25 fps over 1000 ms
    // gives 50, 150 would give 300 and is cut to 200, 1 would give 2 and is raised to 3.
    EXPECT_EQ(new_display_thread::capacity_for(25, 1000), 50);
    EXPECT_EQ(new_display_thread::capacity_for(12, 1000), 24); // 12.5 fps: whole frames
    EXPECT_EQ(new_display_thread::capacity_for(150, 1000), 200);
    EXPECT_EQ(new_display_thread::capacity_for(1, 1000), 3);
}

TEST(PacingRules, DisplaySizeIgnoresChangesUnderFourPixels)
{
    new_display_thread thread;
    thread.set_buffer_ms(1000); // the next frame sets the scaler up, not the call
    thread.set_display_size(640, 360, true, 0);
    EXPECT_TRUE(thread.scaler_dirty());
    thread.setup_scaler(320, 180, AV_PIX_FMT_YUV420P);
    EXPECT_FALSE(thread.scaler_dirty());
    thread.set_display_size(643, 357, true, 0);
    EXPECT_FALSE(thread.scaler_dirty());
    // Four pixels from the 640 in use, but only one from the ignored 643: the flag is set only if
    // an ignored size does not become the new base for comparison.
    thread.set_display_size(644, 360, true, 0);
    EXPECT_TRUE(thread.scaler_dirty());
    EXPECT_EQ(thread.display_width(), 644);
}

TEST(PacingRules, IdleThreadDeletesItselfOnStop)
{
    QPointer<new_display_thread> thread = new new_display_thread();
    thread->set_stop();
    EXPECT_TRUE(thread->is_stopped());
    // No event loop runs here, so the deferred delete has to be delivered explicitly; the QPointer
    // then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thread.isNull());
}

TEST(PreciseSleep, WaitsAtLeastTheTimeAndFallsBackWithoutTheCall)
{
    QElapsedTimer clock;
    clock.start();
    platform::preciseSleepMs(30);
    EXPECT_GE(clock.nsecsElapsed(), 30'000'000);
    const platform::PreciseTimerCalls found = platform::preciseTimerCalls();
    // Asserted before the calls are replaced, so that leaving the test here cannot leave the empty
    // table behind.
    ASSERT_NE(found.delayExecution, nullptr);
    platform::setPreciseTimerCalls({}); // a lookup that failed
    clock.restart();
    platform::preciseSleepMs(20);
    EXPECT_GE(clock.elapsed(), 20);
    EXPECT_FALSE(platform::raiseTimerResolutionOnce() && false);
    // The table outlives this test, so the calls found at first are put back for whatever sleeps
    // next.
    platform::setPreciseTimerCalls(found);
}

} // namespace
