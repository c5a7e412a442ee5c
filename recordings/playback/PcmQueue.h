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
    // Drops the queued sound from ms on (the next recording takes over
    // there).
    void cutFrom(qint64 ms);
    // Whether the queued line holds the sound around ms: it starts no later
    // than 200 ms after it and lasts to 200 ms after it at least.
    bool covers(qint64 ms) const;

    // Fills buffer[0..size) with the audio to be heard from heardMs on,
    // silence where there is none: blocks that ended more than 200 ms before
    // that time are dropped, a block more than 200 ms ahead waits, and a gap
    // of more than 200 ms between two blocks stops the copy. A line that
    // starts (after silence, a reset or a break between blocks) is placed on
    // its stamps; a line that goes on is never cut: a lag within the windows
    // is made up by playing up to 1 % faster or slower, so that no jump
    // clicks, and only a lag past the window is caught up at once. Always
    // returns size.
    qint64 pull(char *buffer, qint64 size, qint64 heardMs);

    // Time line position (ms since the epoch) that the last pull handed
    // over up to: where its sound ended, or the end of its silence when it
    // ended silent; -1 before any clock. What the output holds ends there.
    qint64 lastPullEnd() const;

private:
    static constexpr qint64 windowMs = 200;
    // Stamps within this of the line's end continue it.
    static constexpr qint64 joinToleranceMs = 2;
    // Lags below this are left alone.
    static constexpr double deadBandMs = 4.0;
    static constexpr double maxRateChange = 0.01;

    // Drops what has been played and what ended before `fromMs` - window.
    void dropStale(qint64 fromMs);
    // Starts a line at `heardMs`: skips into the oldest block up to that
    // time, or returns the bytes of silence to leave before it.
    qint64 place(qint64 heardMs);
    // Copies from the line into buffer[written..limit) at `step` input
    // frames per output frame; stops at the end of the queue, at a break
    // between blocks, or when the buffer is full. Returns the new written.
    qint64 copyLine(char *buffer, qint64 written, qint64 limit, double step);
    // The frame `ahead` frames after the read position, from the next block
    // when it joins; the last frame of the line when there is none.
    void frameAt(qint64 ahead, qint16 out[2]) const;
    bool joins(const PcmBlock &next, qint64 lineEnd) const;

    mutable QMutex m_mutex;
    std::deque<PcmBlock> m_blocks; // guarded by m_mutex
    qint64 m_readOffset = 0;       // guarded by m_mutex: bytes of the oldest block already played
    bool m_onLine = false; // guarded by m_mutex: the last pull ended in sound that the oldest block goes on with
    double m_phase = 0;    // guarded by m_mutex: fraction of a frame between the read position and the next one
    qint64 m_pullEnd = -1; // guarded by m_mutex
};
