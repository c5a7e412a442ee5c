// Where each play tick and single step goes in a frame list, from the key
// flags alone.
#include "recordings/playback/PlayCursor.h"

#include <gtest/gtest.h>

namespace {

using Cross = playback::Move::Cross;

// One entry per character: '1' a key frame, '0' none, 'x' a key text that
// contains "1" without beginning with it ("01"), '?' a key frame whose time
// stamp does not read. One entry a second from 10:00:00.
QList<ZTFrame> framesOf(const char *keys)
{
    QList<ZTFrame> frames;
    // The same base time as in at() below, so entry i carries the stamp of at(i). The two must
    // change together.
    const QDateTime start(QDate(2024, 3, 15), QTime(10, 0));
    for (int i = 0; keys[i]; ++i) {
        ZTFrame frame;
        const char c = keys[i];
        frame.set_keyframe(c == '1' || c == '?' ? "1" : c == 'x' ? "01" : "0");
        // Written without separators, entry 5 gets "20240315100005000".
        frame.set_timestamp(c == '?' ? QString("garbage") : start.addSecs(i).toString("yyyyMMddHHmmsszzz"));
        frames.append(frame);
    }
    return frames;
}

// Selects which of the four cursor calls a table row makes.
enum class Plan { Forward, Backward, StepForward, StepBackward };

// One row of the table: the starting state and the arguments first, then the expected move and the
// cursor after it. Rows are filled by position, so a field added or moved in the middle shifts the
// values of every row.
struct MoveCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *keys;
    Plan plan;
    // Passed to the two tick calls only; the step rows fill it with 1 to keep the positions.
    int rate;
    int next;
    bool wait;
    int arg; // backward: the skip; steps: the last read index
    Cross cross;
    // -1 when the tick shows nothing, either because it crosses to another file or because it
    // passes over a frame while waiting.
    int shown;
    // First entry of the run to decode up to the shown one, or -1 where the move names no run.
    int fromKey;
    int position;
    // The cursor's next after apply(): one past the shown entry going forward, the shown entry
    // itself going backward.
    int nextAfter;
    bool endsWait = false;
    bool onlyIfShown = false;
};

class PlayCursorMoves : public ::testing::TestWithParam<MoveCase>
{
};

// Each row sets up a fresh cursor, asks it for a move, compares the move and only then applies it.
// This checks the plan and its effect on the cursor separately.
TEST_P(PlayCursorMoves, FromTheKeyFlags)
{
    const MoveCase &c = GetParam();
    const QList<ZTFrame> frames = framesOf(c.keys);
    playback::PlayCursor cursor;
    cursor.setNext(c.next);
    cursor.setWaitForKey(c.wait);
    playback::Move move;
    switch (c.plan) {
    case Plan::Forward:
        move = cursor.forwardTick(frames, c.rate);
        break;
    case Plan::Backward:
        // The skip is the number of entries to go back, which the row gives directly, so no timer
        // is needed here.
        move = cursor.backwardTick(frames, c.rate, c.arg);
        break;
    case Plan::StepForward:
        // Steps count from the last read index, not from the cursor's next: with next at 0 and
        // index 6 read, the step goes to 7.
        move = cursor.stepForward(frames, c.arg);
        break;
    case Plan::StepBackward:
        move = cursor.stepBackward(frames, c.arg);
        break;
    }
    EXPECT_EQ(move.cross, c.cross);
    EXPECT_EQ(move.shown, c.shown);
    EXPECT_EQ(move.fromKey, c.fromKey);
    EXPECT_EQ(move.position, c.position);
    EXPECT_EQ(move.endsWait, c.endsWait);
    EXPECT_EQ(move.onlyIfShown, c.onlyIfShown);
    cursor.apply(move);
    EXPECT_EQ(cursor.next(), c.nextAfter);
    // The wait may be cleared only by a move that says so. A fast forward that lands on a key
    // frame leaves it set.
    EXPECT_EQ(cursor.waitsForKey(), c.wait && !c.endsWait);
}

// Key frames at 0 and 5 of ten entries.
constexpr const char *kTen = "1000010000";

// Backward at rate 1 goes to next minus skip and decodes from the key at or before it: 8 - 1 = 7
// from key 5, while 10 - 0 is held to 9. Fast backward wants a key strictly before next, so next 0
// crosses although entry 0 is a key. A step back from index 15 is first lowered to 9 and then goes
// to 8. The key text "01" ends a wait, but fast forward passes over it.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayCursorMoves,
    ::testing::Values(
        MoveCase{"forward_past_the_end_crosses", kTen, Plan::Forward, 1, 10, false, 0, Cross::Next, -1, -1, -1, 10},
        MoveCase{"forward_every_frame", kTen, Plan::Forward, 1, 3, false, 0, Cross::None, 3, -1, 3, 4},
        MoveCase{"waiting_passes_over_but_publishes", kTen, Plan::Forward, 1, 3, true, 0, Cross::None, -1, -1, 3, 4},
        MoveCase{"key_frame_ends_the_wait_at_rate_1", kTen, Plan::Forward, 1, 5, true, 0, Cross::None, 5, -1, 5, 6,
                 true},
        MoveCase{"forward_timer_at_rate_minus_1_keeps_waiting", kTen, Plan::Forward, -1, 5, true, 0, Cross::None, 5, -1,
                 5, 6},
        MoveCase{"wait_takes_a_key_text_containing_1", "x0001", Plan::Forward, 1, 0, true, 0, Cross::None, 0, -1, 0, 1,
                 true},
        MoveCase{"fast_forward_to_the_next_key", kTen, Plan::Forward, 4, 1, true, 0, Cross::None, 5, -1, 5, 6},
        MoveCase{"fast_forward_wants_a_key_text_beginning_with_1", "x0001", Plan::Forward, 2, 0, false, 0, Cross::None,
                 4, -1, 4, 5},
        MoveCase{"fast_forward_without_a_key_crosses", kTen, Plan::Forward, 8, 6, false, 0, Cross::Next, -1, -1, -1, 6},
        MoveCase{"fast_backward_to_the_preceding_key", kTen, Plan::Backward, -2, 7, false, 0, Cross::None, 5, -1, 5, 5,
                 false, true},
        MoveCase{"fast_backward_from_past_the_end", kTen, Plan::Backward, -4, 10, false, 0, Cross::None, 5, -1, 5, 5,
                 false, true},
        MoveCase{"fast_backward_before_the_first_key_crosses", kTen, Plan::Backward, -8, 0, false, 0, Cross::Previous,
                 -1, -1, -1, 0},
        MoveCase{"backward_decodes_the_run_to_the_target", kTen, Plan::Backward, -1, 8, false, 1, Cross::None, 7, 5, 7,
                 7},
        MoveCase{"backward_after_the_end_counts_from_one_past", kTen, Plan::Backward, -1, 10, false, 5, Cross::None, 5,
                 5, 5, 5},
        MoveCase{"an_early_tick_is_held_to_the_last_entry", kTen, Plan::Backward, -1, 10, false, 0, Cross::None, 9, 5,
                 9, 9},
        MoveCase{"backward_at_the_first_entry_crosses", kTen, Plan::Backward, -1, 0, false, 1, Cross::Previous, -1, -1,
                 -1, 0},
        MoveCase{"backward_skip_past_the_start_crosses", kTen, Plan::Backward, -1, 3, false, 5, Cross::Previous, -1, -1,
                 -1, 3},
        MoveCase{"backward_without_a_key_before_crosses", "0001", Plan::Backward, -1, 3, false, 1, Cross::Previous, -1,
                 -1, -1, 3},
        MoveCase{"step_forward_past_the_last_crosses", kTen, Plan::StepForward, 1, 9, false, 9, Cross::StepNext, -1, -1,
                 -1, 9},
        MoveCase{"step_forward_in_a_file_without_keys", "0000", Plan::StepForward, 1, 0, false, 0,
                 Cross::StepNoKeyInFile, -1, -1, -1, 0},
        MoveCase{"step_forward_before_the_first_key_goes_to_it", "0010", Plan::StepForward, 1, 0, false, -1,
                 Cross::None, 2, 2, 2, 3},
        MoveCase{"step_forward_decodes_from_the_preceding_key", kTen, Plan::StepForward, 1, 0, false, 6, Cross::None, 7,
                 5, 7, 8},
        MoveCase{"step_back_at_the_first_entry_crosses", kTen, Plan::StepBackward, 1, 4, false, 0, Cross::StepPrevious,
                 -1, -1, -1, 0},
        MoveCase{"step_back_before_any_read_crosses", kTen, Plan::StepBackward, 1, 4, false, -1, Cross::StepPrevious,
                 -1, -1, -1, 0},
        MoveCase{"step_back_lowers_a_read_past_the_end", kTen, Plan::StepBackward, 1, 10, false, 15, Cross::None, 8, 5,
                 8, 8},
        MoveCase{"step_back_without_a_key_before_the_target", "0010", Plan::StepBackward, 1, 0, false, 2,
                 Cross::StepPreviousNoKey, -1, -1, -1, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// One seek: the key flags, the wanted time and the index expected, -1 when no key frame qualifies.
struct SeekCase
{
    const char *name;
    const char *keys;
    QDateTime wanted;
    int expected;
};

class PlayCursorSeek : public ::testing::TestWithParam<SeekCase>
{
};

TEST_P(PlayCursorSeek, FirstKeyAtOrAfter)
{
    const SeekCase &c = GetParam();
    // A free function over the list, so no cursor state has to be set up.
    EXPECT_EQ(playback::firstKeyAtOrAfter(framesOf(c.keys), c.wanted), c.expected);
}

// The second is also the entry's index in framesOf(). QTime takes only 0 to 59 here, which is why
// the time before the first entry is made with addSecs(-30).
QDateTime at(int second)
{
    return QDateTime(QDate(2024, 3, 15), QTime(10, 0, second));
}

// With keys at 0 and 5, second 2 gives 5 and second 6 gives -1. In "0?001" the key at 1 has no
// readable stamp and is taken for second 3, ahead of the readable key at 4. An invalid wanted time
// gives the first key, and unlike fast forward the seek accepts the key text "01".
INSTANTIATE_TEST_SUITE_P(Table, PlayCursorSeek,
                         ::testing::Values(SeekCase{"between_keys_the_later", kTen, at(2), 5},
                                           SeekCase{"on_a_key", kTen, at(5), 5},
                                           SeekCase{"before_the_first", kTen, at(0).addSecs(-30), 0},
                                           SeekCase{"after_the_last_key", kTen, at(6), -1},
                                           SeekCase{"an_unreadable_wish_takes_the_first_key", kTen, QDateTime(), 0},
                                           SeekCase{"an_unreadable_stamp_counts_as_at", "0?001", at(3), 1},
                                           SeekCase{"a_key_text_containing_1", "00x00", at(1), 2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
