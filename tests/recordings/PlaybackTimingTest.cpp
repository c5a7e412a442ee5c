/*
 * Checks the playback timing helpers as plain functions, without an engine, a timer or real
 * waiting. Generated index entries go through the frame rate estimate, while tables of rates and
 * frame rates go through the timer divisor and interval. The last tests cover the step size when
 * playing backward and the two readings of the key text.
 */
#include "recordings/playback/PlaybackTiming.h"
#include "recordings/format/ZTFrame.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Entries at a steady rate from 10:00:00.000, as the server writes them.
QList<ZTFrame> framesAt(double fps, double seconds)
{
    // The count is cut to a whole number: 25 fps over 0.8 s gives 20 entries, the last at 760 ms,
    // and 0 seconds gives an empty list.
    QList<ZTFrame> frames;
    const QDateTime start(QDate(2024, 3, 15), QTime(10, 0));
    const int count = int(fps * seconds);
    for (int i = 0; i < count; ++i) {
        ZTFrame frame;
        // Each offset is computed from i instead of being summed up, so the cut to whole
        // milliseconds cannot accumulate. At 12.5 fps the second stamp is 20240315100000080.
        frame.set_timestamp(start.addMSecs(qint64(i * 1000.0 / fps)).toString("yyyyMMddHHmmsszzz"));
        frames.append(frame);
    }
    return frames;
}

struct FpsCase
{
    const char *name;
    double fps;
    double seconds;
    double expected;
    playback::FpsBasis basis;
};

class FrameRateEstimate : public ::testing::TestWithParam<FpsCase>
{
};

TEST_P(FrameRateEstimate, FromEntriesAndTheirSpan)
{
    const FpsCase &c = GetParam();
    // Ten seconds at 2 fps are 20 entries spanning 9.5 s. Dividing 20 by 9.5 would give about 2.1
    // and miss the 0.01 tolerance.
    const playback::FpsEstimate estimate = playback::estimateFrameRate(framesAt(c.fps, c.seconds));
    EXPECT_EQ(estimate.basis, c.basis);
    EXPECT_NEAR(estimate.fps, c.expected, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameRateEstimate,
                         ::testing::Values(FpsCase{"two_fps_minute", 2.0, 60, 2.0, playback::FpsBasis::Measured},
                                           FpsCase{"two_fps_ten_seconds", 2.0, 10, 2.0, playback::FpsBasis::Measured},
                                           FpsCase{"twelve_and_a_half", 12.5, 60, 12.5, playback::FpsBasis::Measured},
                                           FpsCase{"twenty_five", 25.0, 60, 25.0, playback::FpsBasis::Measured},
                                           FpsCase{"all_within_one_second", 25.0, 0.8, 25.0,
                                                   playback::FpsBasis::UnderOneSecond},
                                           FpsCase{"single_entry", 1.0, 1, 25.0, playback::FpsBasis::UnderOneSecond},
                                           FpsCase{"no_entries", 25.0, 0, 25.0, playback::FpsBasis::NoFrames}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FrameRateEstimate, UnreadableStampsAreLeftOut)
{
    QList<ZTFrame> frames = framesAt(12.5, 10);
    frames[3].set_timestamp("garbage");
    // One of 125 entries is lost, which moves the rate by about 0.1, so the tolerance is wider
    // than in the table.
    EXPECT_NEAR(playback::estimateFrameRate(frames).fps, 12.5, 0.2);
}

struct IntervalCase
{
    const char *name;
    int rate;
    double frameRate;
    int divisor;
    int interval;
};

class TimerInterval : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(TimerInterval, RealSpeedAtRateOneKeyFramesAbove)
{
    // Divisor and interval are checked apart because neither follows from the other: 12.5 fps has
    // divisor 13, but its interval is 1000 / 12.5 = 80 ms, not 1000 / 13.
    const IntervalCase &c = GetParam();
    EXPECT_EQ(playback::timerDivisor(c.rate, c.frameRate), c.divisor);
    EXPECT_EQ(playback::timerIntervalMs(c.rate, c.frameRate), c.interval);
}

// Beyond rate one the frame rate no longer counts and the divisor is twice the rate's size: rate 8
// gives 16, and 1000 / 16 is cut to 62.
INSTANTIATE_TEST_SUITE_P(
    Table, TimerInterval,
    ::testing::Values(IntervalCase{"rate1_25fps", 1, 25.0, 25, 40}, IntervalCase{"rate_minus1_25fps", -1, 25.0, 25, 40},
                      IntervalCase{"rate1_12_5fps", 1, 12.5, 13, 80}, IntervalCase{"rate1_2fps", 1, 2.0, 2, 500},
                      IntervalCase{"rate1_below_2fps", 1, 1.5, 2, 667}, IntervalCase{"rate1_0_5fps", 1, 0.5, 1, 2000},
                      IntervalCase{"rate1_not_estimated", 1, -1.0, 1, 1000}, IntervalCase{"rate2", 2, 25.0, 4, 250},
                      IntervalCase{"rate_minus4", -4, 12.5, 8, 125}, IntervalCase{"rate8_any_fps", 8, 2.0, 16, 62}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BackwardSkip, ElapsedIntervalsRoundedAndClampedToFive)
{
    EXPECT_EQ(playback::backwardSkip(0.0, 41), 0); // a second call at once: same frame again
    EXPECT_EQ(playback::backwardSkip(20.0, 41), 0);
    EXPECT_EQ(playback::backwardSkip(39.0, 41), 1); // a timer firing a little early still moves
    EXPECT_EQ(playback::backwardSkip(41.0, 41), 1);
    EXPECT_EQ(playback::backwardSkip(130.0, 41), 3);
    EXPECT_EQ(playback::backwardSkip(150.0, 41), 4);
    // 1e12 / 41 does not fit a 32-bit int, so the limit of five has to hold before any narrowing.
    EXPECT_EQ(playback::backwardSkip(1e12, 41), 5); // first tick after construction
    EXPECT_EQ(playback::backwardSkip(-10.0, 41), 0);
}

TEST(KeyFrameTests, BeginsWithVersusContains)
{
    EXPECT_TRUE(playback::keyBeginsWithOne("1"));
    EXPECT_FALSE(playback::keyBeginsWithOne("01"));
    EXPECT_TRUE(playback::keyContainsOne("01"));
    EXPECT_FALSE(playback::keyContainsOne("0"));
    EXPECT_FALSE(playback::keyContainsOne(""));
}

} // namespace
