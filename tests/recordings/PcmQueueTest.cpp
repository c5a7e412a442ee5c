#include "recordings/playback/PcmQueue.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

constexpr qint64 t0 = 1'700'000'000'000;

// A block of `ms` milliseconds whose every byte is `value`.
void pushBlock(PcmQueue &queue, qint64 start, int ms, char value)
{
    const QByteArray bytes(ms * PcmBlock::bytesPerMs, value);
    queue.push(start, bytes.constData(), bytes.size());
}

// One second from t0 whose millisecond m starts with the byte m % 100 + 1.
void pushRamp(PcmQueue &queue)
{
    QByteArray ramp(1000 * PcmBlock::bytesPerMs, 0);
    for (int ms = 0; ms < 1000; ++ms)
        ramp[ms * PcmBlock::bytesPerMs] = char(ms % 100 + 1);
    queue.push(t0, ramp.constData(), ramp.size());
}

QByteArray pull(PcmQueue &queue, qint64 size, qint64 clock)
{
    QByteArray out(size, char(0x55));
    EXPECT_EQ(queue.pull(out.data(), size, clock), size);
    return out;
}

TEST(PcmQueue, SilenceBeforeAnyClockAndForTinyPulls)
{
    PcmQueue queue;
    pushBlock(queue, t0, 100, 1);
    EXPECT_EQ(pull(queue, 400, 0), QByteArray(400, 0));
    EXPECT_EQ(pull(queue, 3, t0), QByteArray(3, 0));
    EXPECT_EQ(queue.queuedMs(), 100);
}

TEST(PcmQueue, PlaysFromTheClockInsideABlock)
{
    PcmQueue queue;
    pushRamp(queue);
    const QByteArray out = pull(queue, 192, t0 + 250); // the clock jumped 250 ms into the block
    EXPECT_EQ(out.at(0), char(250 % 100 + 1));
}

TEST(PcmQueue, StaleBlocksDroppedRecentOnesKept)
{
    PcmQueue queue;
    pushBlock(queue, t0, 100, 1);       // ends at t0+100
    pushBlock(queue, t0 + 100, 100, 2); // ends at t0+200
    // Clock at t0+350: the first block ended 250 ms before (dropped), the
    // second 150 ms before (kept, but the catch-up reaches its end).
    const QByteArray out = pull(queue, 192, t0 + 350);
    EXPECT_EQ(out, QByteArray(192, 0));
    EXPECT_EQ(queue.queuedMs(), 0);
}

TEST(PcmQueue, BlockFarAheadWaitsForTheClock)
{
    PcmQueue queue;
    pushBlock(queue, t0 + 1000, 100, 7);
    EXPECT_EQ(pull(queue, 192, t0), QByteArray(192, 0));
    EXPECT_EQ(queue.queuedMs(), 100);
    // Within 200 ms now: placed on its stamp, silence before it.
    const QByteArray out = pull(queue, 200 * PcmBlock::bytesPerMs, t0 + 900);
    EXPECT_EQ(out.left(100 * PcmBlock::bytesPerMs), QByteArray(100 * PcmBlock::bytesPerMs, 0));
    EXPECT_EQ(out.mid(100 * PcmBlock::bytesPerMs), QByteArray(100 * PcmBlock::bytesPerMs, 7));
}

TEST(PcmQueue, GapBetweenBlocksStopsTheCopy)
{
    PcmQueue queue;
    pushBlock(queue, t0, 10, 1);
    pushBlock(queue, t0 + 500, 10, 2); // 490 ms after the first one ends
    const QByteArray out = pull(queue, 20 * PcmBlock::bytesPerMs, t0);
    EXPECT_EQ(out.left(10 * PcmBlock::bytesPerMs), QByteArray(10 * PcmBlock::bytesPerMs, 1));
    EXPECT_EQ(out.mid(10 * PcmBlock::bytesPerMs), QByteArray(10 * PcmBlock::bytesPerMs, 0));
}

TEST(PcmQueue, ContiguousBlocksPlayAsOneAndOddLengthsEndInSilence)
{
    PcmQueue queue;
    pushBlock(queue, t0, 1, 1);
    pushBlock(queue, t0 + 1, 1, 2);
    const QByteArray out = pull(queue, 2 * PcmBlock::bytesPerMs + 3, t0);
    EXPECT_EQ(out.left(192), QByteArray(192, 1));
    EXPECT_EQ(out.mid(192, 192), QByteArray(192, 2));
    EXPECT_EQ(out.right(3), QByteArray(3, 0));
}

TEST(PcmQueue, ClearEmptiesQueueAndOffset)
{
    PcmQueue queue;
    pushBlock(queue, t0, 100, 3);
    pull(queue, 192, t0);
    queue.clear();
    EXPECT_EQ(queue.queuedMs(), 0);
    pushBlock(queue, t0, 1, 4);
    EXPECT_EQ(pull(queue, 192, t0), QByteArray(192, 4));
}

} // namespace

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A 440 Hz tone of `ms` milliseconds in both channels.
QByteArray tone(int ms)
{
    QByteArray pcm(ms * PcmBlock::bytesPerMs, 0);
    for (int i = 0; i < ms * 48; ++i) {
        const qint16 v = qint16(std::lround(8000 * std::sin(kTwoPi * 440 * i / 48000.0)));
        std::memcpy(pcm.data() + i * 4, &v, 2);
        std::memcpy(pcm.data() + i * 4 + 2, &v, 2);
    }
    return pcm;
}

int largestSecondDifference(const QByteArray &pcm)
{
    int largest = 0;
    for (qsizetype i = 1; i + 1 < pcm.size() / 4; ++i) {
        qint16 a, b, c;
        std::memcpy(&a, pcm.constData() + (i - 1) * 4, 2);
        std::memcpy(&b, pcm.constData() + i * 4, 2);
        std::memcpy(&c, pcm.constData() + (i + 1) * 4, 2);
        largest = std::max(largest, std::abs(c - 2 * b + a));
    }
    return largest;
}

} // namespace

TEST(PcmQueue, ALagWithinTheWindowIsMadeUpWithoutAJump)
{
    // The line starts on time, then the time it is heard at moves 30 ms
    // ahead (or behind): the sound goes on unbroken and closes the lag a
    // little each pull.
    for (const int lag : {30, -30}) {
        PcmQueue queue;
        const QByteArray source = tone(6000);
        queue.push(t0, source.constData(), source.size());
        QByteArray heard = pull(queue, 20 * PcmBlock::bytesPerMs, t0);
        qint64 clock = t0 + 20 + lag;
        for (int i = 0; i < 500; ++i, clock += 10)
            heard += pull(queue, 10 * PcmBlock::bytesPerMs, clock);
        EXPECT_LE(largestSecondDifference(heard), 2 * largestSecondDifference(source)) << "lag " << lag;
        EXPECT_NEAR(queue.lastPullEnd(), clock, 6) << "lag " << lag;
    }
}

TEST(PcmQueue, ALagPastTheWindowIsCaughtUpAtOnce)
{
    PcmQueue queue;
    pushRamp(queue);
    pull(queue, 10 * PcmBlock::bytesPerMs, t0);
    const QByteArray out = pull(queue, 192, t0 + 510); // 500 ms behind
    EXPECT_EQ(out.at(0), char(510 % 100 + 1));
}

TEST(PcmQueue, ABreakBetweenBlocksIsPlacedOnTheNextBlocksStamp)
{
    const struct
    {
        qint64 secondStart; // the first block covers t0..t0+100
        int silenceMs;      // between the two in the output
        int skippedMs;      // of the second block
    } cases[] = {{90, 0, 10}, {130, 30, 0}, {100, 0, 0}};
    for (const auto &c : cases) {
        PcmQueue queue;
        pushBlock(queue, t0, 100, 1);
        pushBlock(queue, t0 + c.secondStart, 100, 2);
        const QByteArray out = pull(queue, 300 * PcmBlock::bytesPerMs, t0);
        const qsizetype ms = PcmBlock::bytesPerMs;
        EXPECT_EQ(out.left(100 * ms), QByteArray(100 * ms, 1)) << c.secondStart;
        EXPECT_EQ(out.mid(100 * ms, c.silenceMs * ms), QByteArray(c.silenceMs * ms, 0)) << c.secondStart;
        const int played = 100 - c.skippedMs;
        EXPECT_EQ(out.mid((100 + c.silenceMs) * ms, played * ms), QByteArray(played * ms, 2)) << c.secondStart;
        EXPECT_EQ(queue.lastPullEnd(), t0 + 300) << c.secondStart; // ends in silence
    }
}

TEST(PcmQueue, ACutLeavesTheSoundBeforeItAndTheNextLineJoinsThere)
{
    PcmQueue queue;
    pushBlock(queue, t0, 100, 1);
    pushBlock(queue, t0 + 100, 100, 1); // padding past the recording's end at t0 + 150
    queue.cutFrom(t0 + 150);
    pushBlock(queue, t0 + 150, 100, 2); // the next recording from its start
    const QByteArray out = pull(queue, 300 * PcmBlock::bytesPerMs, t0);
    const qsizetype ms = PcmBlock::bytesPerMs;
    EXPECT_EQ(out.left(150 * ms), QByteArray(150 * ms, 1));
    EXPECT_EQ(out.mid(150 * ms, 100 * ms), QByteArray(100 * ms, 2));
}
