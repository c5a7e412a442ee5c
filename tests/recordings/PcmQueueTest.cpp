#include "recordings/playback/PcmQueue.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// A block of `ms` milliseconds whose every byte is `value`.
void pushBlock(PcmQueue &queue, qint64 start, int ms, char value)
{
    const QByteArray bytes(ms * PcmBlock::bytesPerMs, value);
    queue.push(start, bytes.constData(), bytes.size());
}

QByteArray pull(PcmQueue &queue, qint64 size, qint64 clock)
{
    QByteArray out(size, char(0x55));
    EXPECT_EQ(queue.pull(out.data(), size, clock), size);
    return out;
}

constexpr qint64 t0 = 1'700'000'000'000;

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
    QByteArray ramp(1000 * PcmBlock::bytesPerMs, 0);
    for (int ms = 0; ms < 1000; ++ms)
        ramp[ms * PcmBlock::bytesPerMs] = char(ms % 100 + 1);
    queue.push(t0, ramp.constData(), ramp.size());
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
