// The play timer's rates, intervals and backward skip, with a clock of the
// test's own.
#include "recordings/playback/PlayTimer.h"

#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RateCase
{
    const char *name;
    double fps;
    std::vector<double> rates; // given in this order
    bool signChanged;          // by the last one
    int interval;
    double effective;
};

class PlayTimerRates : public ::testing::TestWithParam<RateCase>
{
};

// The rate changes as the engine makes them: the forward timer for a
// positive effective rate, the backward one (with its -5.0 at rate -1)
// otherwise.
TEST_P(PlayTimerRates, IntervalAndEffectiveRate)
{
    const RateCase &c = GetParam();
    QObject owner;
    PlayTimer timer(&owner, [](bool) {});
    timer.setFrameRate(c.fps);
    bool changed = false;
    for (const double rate : c.rates)
        changed = timer.setRate(rate);
    EXPECT_EQ(changed, c.signChanged);
    const bool forward = timer.effectiveRate() > 0;
    if (forward) {
        timer.startForward();
    } else {
        timer.setBackwardEffectiveRate(c.rates.back());
        timer.startBackward();
        EXPECT_EQ(timer.backwardInterval(), c.interval);
    }
    EXPECT_EQ(timer.isBackward(), !forward);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), c.interval);
    EXPECT_DOUBLE_EQ(timer.effectiveRate(), c.effective);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayTimerRates,
                         ::testing::Values(RateCase{"rate_1_at_25_fps", 25.0, {1}, false, 40, 25.0},
                                           RateCase{"rate_1_at_12_5_fps_real_speed", 12.5, {1}, false, 80, 12.5},
                                           RateCase{"frame_rate_not_known", -1.0, {2, 1}, false, 1000, -1.0},
                                           RateCase{"rate_8_whatever_the_frame_rate", 5.0, {8}, false, 62, 40.0},
                                           RateCase{"rate_2_to_4_keeps_the_sign", 25.0, {2, 4}, false, 125, 100.0},
                                           RateCase{
                                               "rate_1_to_minus_1_hands_out_minus_5", 25.0, {1, -1}, true, 40, -5.0},
                                           RateCase{"minus_4_backward_on_key_frames", 25.0, {-4}, true, 125, -100.0},
                                           RateCase{"minus_2_to_2_changes_the_sign", 25.0, {-2, 2}, true, 250, 50.0},
                                           RateCase{"a_fraction_is_truncated", 25.0, {1.5}, false, 40, 37.5}),
                         [](const auto &info) { return std::string(info.param.name); });

// Backward play at rate 1 moves back by the intervals elapsed since the
// previous tick: rounded, 0 to 5, the first tick after a long time 5.
TEST(PlayTimerSkip, IntervalsElapsedSinceThePreviousTick)
{
    qint64 now = qint64(3600) * 1000000000;
    QObject owner;
    PlayTimer timer(
        &owner, [](bool) {}, [&now] { return now; });
    timer.setFrameRate(25.0);
    timer.setRate(-1);
    timer.startBackward();
    ASSERT_EQ(timer.backwardInterval(), 40);
    struct Tick
    {
        int advanceMs;
        int skip;
    };
    const Tick ticks[] = {{0, 5}, {40, 1}, {39, 1}, {10, 0}, {100, 3}, {90, 2}, {400, 5}};
    for (const Tick &tick : ticks) {
        now += qint64(tick.advanceMs) * 1000000;
        EXPECT_EQ(timer.backwardSkip(), tick.skip) << "after " << tick.advanceMs << " ms";
        EXPECT_EQ(timer.lastBackwardTick(), now);
    }
}

// A crossing at rate 1 takes the new file's interval; fast play keeps its
// own, which does not depend on the frame rate.
TEST(PlayTimerCrossing, FollowsTheNewFrameRateAtRateOne)
{
    QObject owner;
    PlayTimer timer(&owner, [](bool) {});
    timer.setFrameRate(25.0);
    timer.startForward();
    timer.setFrameRate(12.5);
    timer.followFrameRate();
    EXPECT_EQ(timer.interval(), 80);

    timer.setRate(-1);
    timer.startBackward();
    timer.setFrameRate(25.0);
    timer.followFrameRate();
    EXPECT_EQ(timer.interval(), 40);
    EXPECT_EQ(timer.backwardInterval(), 40);

    timer.setRate(-4);
    timer.startBackward();
    timer.setFrameRate(5.0);
    timer.followFrameRate();
    EXPECT_EQ(timer.interval(), 125);
}

// Pause keeps the timer, the end of the list lets it go: a later resume
// then has nothing to start.
TEST(PlayTimerLife, PausedKeptAndReleased)
{
    QObject owner;
    int ticks = 0;
    PlayTimer timer(&owner, [&ticks](bool) { ++ticks; });
    EXPECT_FALSE(timer.exists());
    EXPECT_EQ(timer.interval(), -1);
    timer.setFrameRate(25.0);
    timer.setPaused(true);
    timer.startForward();
    EXPECT_FALSE(timer.paused()) << "a timer start clears the pause";
    timer.stop();
    EXPECT_TRUE(timer.exists());
    EXPECT_FALSE(timer.isActive());
    timer.resume();
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.release());
    EXPECT_FALSE(timer.release());
    timer.resume();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(ticks, 0);
}

} // namespace
