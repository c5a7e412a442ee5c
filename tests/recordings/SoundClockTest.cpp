/*
 * Runs one clock through a script of publications, pauses and resumes at made-up wall times, and
 * checks the sound position it reports after each.
 */
#include "recordings/playback/SoundClock.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundClock, GoesOnBetweenPublicationsUpToALimitAndStandsWhilePaused)
{
    SoundClock clock;
    EXPECT_EQ(clock.at(0), 0); // nothing published yet
    clock.set(10'000, 1'000);
    const struct
    {
        const char *what;
        void (*action)(SoundClock &);
        qint64 now, expected;
    } steps[] = {
        {"80 ms after the publication", nullptr, 1'080, 10'080},
        {"no further than the limit", nullptr, 5'000, 10'000 + SoundClock::maxAheadMs},
        {"paused at 1100", [](SoundClock &c) { c.pause(1'100); }, 3'000, 10'100},
        {"resumed at 4000", [](SoundClock &c) { c.resume(4'000); }, 4'050, 10'150},
        {"a new publication", [](SoundClock &c) { c.set(20'000, 4'100); }, 4'110, 20'010},
        {"paused, then stepped",
         [](SoundClock &c) {
             c.pause(4'200);
             c.set(30'000, 4'300);
         },
         6'000, 30'000},
    };
    // The steps share the clock, so their order matters: the pause at 1100 holds 10'100, and
    // resuming at 4000 goes on from there, giving 10'150 at 4050.
    for (const auto &step : steps) {
        if (step.action)
            step.action(clock);
        EXPECT_EQ(clock.at(step.now), step.expected) << step.what;
    }
}

} // namespace
