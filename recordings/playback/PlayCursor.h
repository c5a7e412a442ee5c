#pragma once

#include "recordings/format/ZTFrame.h"

#include <QDateTime>
#include <QList>

namespace playback {

// First key frame from `from` towards `to` (either direction), -1 when none.
// strict: the key text begins with "1" (fast play and the steps); otherwise
// it contains "1" (the wait for a key frame, backward play at rate 1, the
// seek and the load).
int findKey(const QList<ZTFrame> &frames, int from, int to, bool strict);

// The first key frame (key text containing "1") at or after `wanted`; an
// unreadable time on either side counts as "at". -1 when none.
int firstKeyAtOrAfter(const QList<ZTFrame> &frames, const QDateTime &wanted);

// What one play tick or single step does, decided from the frame list alone.
struct Move
{
    enum class Cross {
        None,
        Next,              // play crossing into the next file
        Previous,          // play crossing into the previous file
        StepNext,          // step past the last entry
        StepPrevious,      // step before the first entry
        StepPreviousNoKey, // step back with no key frame before the target
        StepNoKeyInFile,   // step forward in a file without any key frame
    };
    Cross cross = Cross::None;
    int shown = -1;           // entry read for display; -1 none
    int fromKey = -1;         // >= 0: shown is the end of the run decoded from this key frame
    int position = -1;        // entry whose position is published; -1 none
    bool onlyIfShown = false; // the position is published only when the read showed the entry
    int next = -1;            // the next index afterwards; -1 unchanged
    bool endsWait = false;    // the wait for a key frame is over
};

// Where playback stands in the current file's frame list: the next index
// (the entry the next forward tick reads; in backward play the one last
// shown) and the wait for a key frame of forward play at rate 1. The plans
// are pure: the engine performs the reads and then applies the move.
//
// One thread (the playback engine's).
class PlayCursor
{
public:
    int next() const { return m_next; }
    void setNext(int next) { m_next = next; }
    bool waitsForKey() const { return m_waitForKey; }
    void setWaitForKey(bool wait) { m_waitForKey = wait; }
    void apply(const Move &move);

    Move forwardTick(const QList<ZTFrame> &frames, int rate) const;
    // skip: the frames backward play at rate 1 moves back (PlayTimer).
    Move backwardTick(const QList<ZTFrame> &frames, int rate, int skip) const;
    Move stepForward(const QList<ZTFrame> &frames, int lastRead) const;
    Move stepBackward(const QList<ZTFrame> &frames, int lastRead) const;

private:
    int m_next = 0;
    bool m_waitForKey = true;
};

} // namespace playback
