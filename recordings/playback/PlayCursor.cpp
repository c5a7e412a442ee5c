#include "recordings/playback/PlayCursor.h"

#include "recordings/playback/PlaybackTiming.h"

#include <algorithm>
#include <cstdlib>

namespace playback {

namespace {

const QString stampFormat = QStringLiteral("yyyyMMddHHmmsszzz");

Move crossing(Move::Cross cross, int next = -1)
{
    Move move;
    move.cross = cross;
    move.next = next;
    return move;
}

// Entry index read alone and shown.
Move showAlone(int index, int next)
{
    Move move;
    move.shown = index;
    move.position = index;
    move.next = next;
    return move;
}

// The run from `key` to `target` is decoded and `target` shown.
Move showRun(int key, int target, int next)
{
    Move move;
    move.shown = target;
    move.fromKey = key;
    move.position = target;
    move.next = next;
    return move;
}

} // namespace

int findKey(const QList<ZTFrame> &frames, int from, int to, bool strict)
{
    const int step = to >= from ? 1 : -1;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) {
        const QString key = frames.at(i).get_keyframe();
        if (strict ? keyBeginsWithOne(key) : keyContainsOne(key))
            return i;
    }
    return -1;
}

int firstKeyAtOrAfter(const QList<ZTFrame> &frames, const QDateTime &wanted)
{
    for (int i = 0; i < frames.size(); ++i) {
        const ZTFrame &entry = frames.at(i);
        // The key flag first: each time read as local time costs a
        // time-zone look-up, and only key frames qualify.
        if (!keyContainsOne(entry.get_keyframe()))
            continue;
        const QDateTime time = QDateTime::fromString(entry.get_timestamp(), stampFormat);
        const qint64 distance = (wanted.isValid() && time.isValid()) ? wanted.msecsTo(time) : 0;
        if (distance >= 0)
            return i;
    }
    return -1;
}

void PlayCursor::apply(const Move &move)
{
    if (move.next >= 0)
        m_next = move.next;
    if (move.endsWait)
        m_waitForKey = false;
}

Move PlayCursor::forwardTick(const QList<ZTFrame> &frames, int rate) const
{
    const int i = m_next;
    const int n = int(frames.size());
    if (i >= n)
        return crossing(Move::Cross::Next);
    if (std::abs(rate) > 1) {
        const int key = findKey(frames, i, n - 1, true);
        return key < 0 ? crossing(Move::Cross::Next) : showAlone(key, key + 1);
    }
    Move move;
    if (!m_waitForKey) {
        move.shown = i;
    } else if (keyContainsOne(frames.at(i).get_keyframe())) {
        move.shown = i;
        // At any other rate the wait stays: only rate 1 plays every frame.
        move.endsWait = rate == 1;
    }
    // Published also for an entry passed over while waiting for a key frame.
    move.position = i;
    move.next = i + 1;
    return move;
}

Move PlayCursor::backwardTick(const QList<ZTFrame> &frames, int rate, int skip) const
{
    const int n = int(frames.size());
    if (std::abs(rate) > 1) {
        const int from = std::min(m_next, n) - 1;
        const int key = from >= 0 ? findKey(frames, from, 0, true) : -1;
        if (key < 0)
            return crossing(Move::Cross::Previous);
        // A key frame that cannot be read is passed over (the position is
        // published only for a shown one): retrying it on every tick would
        // stall the backward play for good.
        Move move = showAlone(key, key);
        move.onlyIfShown = true;
        return move;
    }
    const int shown = m_next;
    if (shown <= 0)
        return crossing(Move::Cross::Previous);
    // After forward play reached the end, the next index lies one past the
    // last entry: the target counts back from there, and only a tick that
    // comes early (no skip) is held to the last entry.
    const int target = std::min(shown - skip, n - 1);
    if (target < 0)
        return crossing(Move::Cross::Previous);
    const int key = findKey(frames, target, 0, false);
    if (key < 0)
        return crossing(Move::Cross::Previous);
    return showRun(key, target, target);
}

Move PlayCursor::stepForward(const QList<ZTFrame> &frames, int lastRead) const
{
    const int n = int(frames.size());
    int target = lastRead + 1;
    if (target >= n)
        return crossing(Move::Cross::StepNext);
    const int firstKey = findKey(frames, 0, n - 1, true);
    if (firstKey < 0)
        return crossing(Move::Cross::StepNoKeyInFile);
    target = std::max(target, firstKey);
    return showRun(findKey(frames, target, 0, true), target, target + 1);
}

Move PlayCursor::stepBackward(const QList<ZTFrame> &frames, int lastRead) const
{
    const int n = int(frames.size());
    const int position = std::clamp(lastRead, 0, n - 1);
    if (position == 0)
        return crossing(Move::Cross::StepPrevious, position);
    const int target = position - 1;
    const int key = findKey(frames, target, 0, true);
    if (key < 0)
        return crossing(Move::Cross::StepPreviousNoKey, position);
    return showRun(key, target, target);
}

} // namespace playback
