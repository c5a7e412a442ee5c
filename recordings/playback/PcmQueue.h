#pragma once

#include "recordings/playback/PcmBlock.h"

#include <QMutex>

#include <deque>

// The PCM waiting to be played, oldest first, and how much of the oldest
// block has been played. The decode pump pushes on the player's thread; the
// audio back end pulls on a thread of its own. Every operation takes the
// mutex; a pull holds it for the whole copy and allocates nothing.
class PcmQueue
{
public:
    // Queues a copy of the bytes (nothing for empty input).
    void push(qint64 startMs, const char *data, qsizetype size);
    // Sum of the queued durations in milliseconds.
    qint64 queuedMs() const;
    // Empties the queue and the read offset.
    void clear();

    // Fills buffer[0..size) with the audio around clockMs, silence where
    // there is none: blocks that ended more than 200 ms before the clock are
    // dropped, a block more than 200 ms ahead waits, and a gap of more than
    // 200 ms between two blocks stops the copy. Always returns size.
    qint64 pull(char *buffer, qint64 size, qint64 clockMs);

private:
    static constexpr qint64 windowMs = 200;

    mutable QMutex m_mutex;
    std::deque<PcmBlock> m_blocks; // guarded by m_mutex
    qint64 m_readOffset = 0;       // guarded by m_mutex: bytes of the oldest block already played
};
