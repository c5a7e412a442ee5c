/*
 * Drives the playback engine tick by tick over generated camera recordings and checks which
 * frames, clock values and audio tones come out. The fixture makes a three-minute recording, feeds
 * it to the engine and lets a consumer collect every frame shown, so a test loads a minute, seeks
 * or sets a rate, and compares frame numbers. Most tests call the read methods directly and pause
 * the engine's own timer first where a rate change has started it; a few let the timer run and
 * accept some jitter. Pending events have to be flushed before the collected frames are compared.
 * Bad input and the release of the audio player are tested with engines of their own.
 */
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "recordings/playback/AudioPullDevice.h"
#include "recordings/playback/ZTAudioFilePlayer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Three consecutive minutes at 5 fps with a key frame every 2 s (every 10th
// frame), from 10:00:00.
const QStringList kThreeMinutes{"--minutes", "3", "--gaps", "", "--fps", "5", "--gop", "10"};

// Both ends are included, and a negative step counts down: range(140, 120, -10) gives 140, 130,
// 120. The step must not be 0, because v would then never move past the end.
QList<int> range(int from, int to, int step = 1)
{
    QList<int> values;
    for (int v = from; step > 0 ? v <= to : v >= to; v += step)
        values.append(v);
    return values;
}

class PlaybackTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can index the three
    // files without checking again.
    void SetUp() override
    {
        day = cameraDay(kThreeMinutes);
        ASSERT_TRUE(day.ok);
        ASSERT_EQ(day.indexFiles.size(), 3);
    }

    // Every reference handed out was released exactly once.
    void TearDown() override
    {
        // Frames still waiting in the event queue are let through first, otherwise a late one
        // would be missing from the counts below.
        flushEvents();
        EXPECT_EQ(consumer.badReleases, 0);
        EXPECT_TRUE(consumer.held.isEmpty());
        EXPECT_EQ(consumer.unreadable, 0);
    }

    // Loads the index of one minute but passes the video files of the whole day, as the engine
    // picks the data file itself. Minute 0 is 10:00:00.
    bool load(int minute) { return engine.init_displayer_for_stream(day.indexFiles.at(minute), "1", day.videoFiles); }

    // Ticks directly, without the timer, so that the frames are known.
    void forwardTicks(int n)
    {
        for (int i = 0; i < n; ++i)
            engine.read_and_display_next_frame(false);
        flushEvents();
    }
    void backwardTicks(int n)
    {
        for (int i = 0; i < n; ++i)
            engine.read_and_display_previous_frame(false);
        flushEvents();
    }

    CameraDay day;
    ZTStreamReadAndControl engine;
    // Declared after the engine because it is built with the engine's address; members are
    // destroyed in reverse order, so it also goes first.
    FrameConsumer consumer{&engine};
};

// One minute at 5 fps gives 300 entries. Loading must leave the next index at 0 and show nothing,
// so that the first tick starts with frame 0.
TEST_F(PlaybackTest, LoadEstimatesTheRealFrameRateAndPrimesWithoutShowing)
{
    ASSERT_TRUE(load(0));
    flushEvents();
    EXPECT_NEAR(engine.frame_rate(), 5.0, 0.01);
    EXPECT_EQ(engine.frame_list().size(), 300);
    EXPECT_EQ(engine.next_index(), 0);
    EXPECT_TRUE(consumer.frames.isEmpty());
    EXPECT_EQ(engine.current_stream_id(), "1");
}

TEST_F(PlaybackTest, ForwardAtRateOneShowsEveryFrameInOrder)
{
    ASSERT_TRUE(load(0));
    QSignalSpy positions(&engine, &ZTStreamReadAndControl::slidervalue);
    forwardTicks(25);
    EXPECT_EQ(consumer.frameNumbers(), range(0, 24));
    EXPECT_EQ(positions.size(), 25);
    EXPECT_EQ(consumer.references, consumer.releases);
    EXPECT_TRUE(consumer.frames.first().key);
    EXPECT_FALSE(consumer.frames.at(1).key);
    // Frames are 200 ms apart, so frame 5 lies exactly one second after the start.
    EXPECT_EQ(consumer.frames.at(5).timestamp, "2024-03-15 10:00:01.000");
    for (const ShownFrame &f : consumer.frames) {
        EXPECT_EQ(f.frame, f.frameId);
        EXPECT_EQ(f.file, consumer.frames.first().file);
    }
}

class FastForward : public PlaybackTest, public ::testing::WithParamInterface<int>
{
};

// In fast play a tick jumps from key frame to key frame, so five ticks give 0, 10, 20, 30, 40. The
// timer interval is a whole number of milliseconds: 250 at rate 2, 125 at rate 4, and 62 at rate
// 8, where 62.5 is cut. The reported fps is the rate times the real 5 fps, for example 40 at rate
// 8.
TEST_P(FastForward, ShowsOnlyKeyFramesOnePerTick)
{
    ASSERT_TRUE(load(0));
    engine.change_rate(GetParam());
    EXPECT_EQ(engine.timer_interval(), 1000 / (2 * GetParam()));
    engine.toggle_pause(); // the ticks below are the test's own
    forwardTicks(5);
    EXPECT_EQ(consumer.frameNumbers(), range(0, 40, 10));
    for (const ShownFrame &f : consumer.frames) {
        EXPECT_TRUE(f.key);
        EXPECT_DOUBLE_EQ(f.fps, GetParam() * 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FastForward, ::testing::Values(2, 4, 8));

class FastBackward : public PlaybackTest, public ::testing::WithParamInterface<int>
{
};

// The seek shows frame 150 and leaves the next index there. The first backward tick must therefore
// look strictly before 150 and show 140, not the same key frame again.
TEST_P(FastBackward, ShowsThePrecedingKeyFrames)
{
    ASSERT_TRUE(load(0));
    engine.set_read_timestamp("20240315100030"); // key frame 150
    flushEvents();
    // Forgets frame 150, which the seek itself has shown, so that only the backward ticks are
    // compared.
    consumer.clear();
    engine.change_rate(-GetParam());
    engine.toggle_pause();
    backwardTicks(3);
    EXPECT_EQ(consumer.frameNumbers(), range(140, 120, -10));
    for (const ShownFrame &f : consumer.frames)
        EXPECT_TRUE(f.key);
}

INSTANTIATE_TEST_SUITE_P(Rates, FastBackward, ::testing::Values(2, 4, 8));

// Frame 145 is no key frame, so its picture can only be built by decoding from key frame 140
// onwards. Comparing the entry number with the number carried by the picture shows that decoding
// went on to the target and did not stop at the key frame.
TEST_F(PlaybackTest, BackwardAtRateOneDecodesFromThePreviousKeyFrame)
{
    ASSERT_TRUE(load(0));
    engine.set_read_timestamp("20240315100030");
    flushEvents();
    consumer.clear();
    engine.change_rate(-1);
    EXPECT_DOUBLE_EQ(engine.effective_rate(), -5.0);
    EXPECT_EQ(engine.timer_interval(), 200);
    // The engine's timer does the ticking here, which is why the steps below are checked against
    // limits and not as an exact list.
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.frames.size() >= 6; }));
    engine.toggle_pause();
    flushEvents();
    // The first tick moves back 5 frames; later ones one per interval
    // (more when a tick came late, none when it came early).
    ASSERT_FALSE(consumer.frames.isEmpty());
    EXPECT_EQ(consumer.frames.first().frame, 145);
    for (qsizetype i = 1; i < consumer.frames.size(); ++i) {
        const int step = consumer.frames.at(i - 1).frame - consumer.frames.at(i).frame;
        EXPECT_GE(step, 0);
        EXPECT_LE(step, 5);
    }
    // Steps of 0 are accepted above, so this is what proves that play really moved backward.
    EXPECT_LT(consumer.frames.last().frame, 145);
    for (const ShownFrame &f : consumer.frames) {
        EXPECT_EQ(f.frame, f.frameId); // the picture is the one of the target entry
        EXPECT_DOUBLE_EQ(f.fps, -5.0);
    }
}

// Forward play that reached the end leaves the next index one past the last
// entry; the first backward tick moves back 5 from there.
TEST_F(PlaybackTest, BackwardFromTheEndMovesBackFiveFrames)
{
    ASSERT_TRUE(load(0));
    engine.set_read_timestamp("20240315100058"); // key frame 290
    // Ten ticks show 290 to 299, the last entry of the minute.
    forwardTicks(10);
    ASSERT_EQ(consumer.frameNumbers().last(), 299);
    ASSERT_EQ(engine.next_index(), 300);
    consumer.clear();
    engine.change_rate(-1);
    engine.toggle_pause(); // the tick below is the test's own
    backwardTicks(1);
    EXPECT_EQ(consumer.frameNumbers(), QList<int>{295});
    // Going backward, the next index stays on the frame just shown; going forward, it stands one
    // past it.
    EXPECT_EQ(engine.next_index(), 295);
}

// A seek rounds up to a key frame: 31 s is entry 155, and the next key frame is 160 at 32 s. The
// time announced and the audio position are those of the key frame, not the requested ones, which
// keeps sound and picture together.
TEST_F(PlaybackTest, SeekGoesToTheNextKeyFrameAndSeeksTheAudio)
{
    ASSERT_TRUE(load(0));
    QSignalSpy times(&engine, &ZTStreamReadAndControl::setTime);
    testsupport::LogCapture log;

    engine.set_read_timestamp("20240315100031"); // between key frames 150 and 160
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), QList<int>{160});
    EXPECT_EQ(engine.next_index(), 160);
    ASSERT_EQ(times.size(), 1);
    EXPECT_EQ(times.first().first().toTime(), QTime(10, 0, 32));
    // The audio player logs its seek some time after the call returns, so the line has to be
    // waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("ZTAudioFilePlayer :: seek "); }));
    const qint64 expected = QDateTime(QDate(2024, 3, 15), QTime(10, 0, 32)).toMSecsSinceEpoch();
    EXPECT_TRUE(log.has(QString("ZTAudioFilePlayer :: seek %1 ms -> block ").arg(expected)));

    // The next tick reads the key frame again and goes on from there.
    forwardTicks(2);
    EXPECT_EQ(consumer.frameNumbers(), (QList<int>{160, 160, 161}));
}

// The requested time is one second before the recording starts, and the first key frame at or
// after it is entry 0.
TEST_F(PlaybackTest, SeekBeforeTheFirstKeyFrameShowsTheFirst)
{
    ASSERT_TRUE(load(0));
    engine.set_read_timestamp("20240315095959");
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), QList<int>{0});
}

// 10:00:59 is entry 295, with no key frame at or after it in this minute. Such a seek shows
// nothing and keeps the next index at 3, where the three ticks left it.
TEST_F(PlaybackTest, SeekAfterTheLastKeyFrameLeavesThePosition)
{
    ASSERT_TRUE(load(0));
    forwardTicks(3);
    consumer.clear();
    engine.set_read_timestamp("20240315100059"); // last key frame is 290 at 10:00:58
    flushEvents();
    EXPECT_TRUE(consumer.frames.isEmpty());
    EXPECT_EQ(engine.next_index(), 3);
}

// A single step differs from a tick after a seek: it goes to the neighbour of the shown frame,
// 161, and does not repeat 160. The last step back to 159 also crosses key frame 160, so its
// picture has to be decoded from key frame 150.
TEST_F(PlaybackTest, StepsForwardAndBackwardShowNeighbours)
{
    ASSERT_TRUE(load(0));
    engine.set_read_timestamp("20240315100031"); // shows 160
    flushEvents();
    consumer.clear();
    for (int i = 0; i < 2; ++i)
        engine.read_and_display_next_frame(true);
    for (int i = 0; i < 3; ++i)
        engine.read_and_display_previous_frame(true);
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), (QList<int>{161, 162, 161, 160, 159}));
    EXPECT_FALSE(engine.is_playing());
}

TEST_F(PlaybackTest, PauseStopsTheFramesAndResumeGoesOn)
{
    ASSERT_TRUE(load(0));
    engine.start_forward_timer();
    EXPECT_EQ(engine.timer_interval(), 200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.frames.size() >= 3; }));
    engine.toggle_pause();
    EXPECT_TRUE(engine.is_paused());
    flushEvents();
    const qsizetype shown = consumer.frames.size();
    // The condition is never true, so this simply lets 600 ms pass, enough for three timer
    // intervals of 200 ms if the timer were still running.
    testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(consumer.frames.size(), shown);
    engine.toggle_pause();
    EXPECT_FALSE(engine.is_paused());
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.frames.size() >= shown + 2; }));
    engine.toggle_pause();
    flushEvents();
    // An unbroken run from 0 shows that neither the pause nor the resume lost or repeated a frame.
    EXPECT_EQ(consumer.frameNumbers(), range(0, int(consumer.frames.size()) - 1));
}

// After a spell at rate 2 the decoder cannot go on in the middle of a group, so normal play holds
// back frames until a key frame. Ten ticks read entries 3 to 12: seven show nothing and three are
// shown.
TEST_F(PlaybackTest, RateChangesRestartTheTimerAndWaitForAKeyFrame)
{
    ASSERT_TRUE(load(0));
    forwardTicks(3); // 0, 1, 2
    engine.change_rate(2);
    engine.change_rate(1);
    EXPECT_EQ(engine.timer_interval(), 200); // one 5 fps frame interval
    engine.toggle_pause();
    consumer.clear();
    forwardTicks(10); // 3..9 wait, 10 is a key frame
    EXPECT_EQ(consumer.frameNumbers(), (QList<int>{10, 11, 12}));
    engine.stop_read();
    EXPECT_TRUE(engine.current_stream_id().isEmpty());
    EXPECT_TRUE(engine.seek_files().isEmpty());
}

// Four ticks put the clock at 0, 200, 400 and 600 ms after the start. The seek to frame 0 then
// moves it back by 600 ms, which shows that a backward move is signalled as well.
TEST_F(PlaybackTest, VideoClockMovesByMoreThan99ms)
{
    ASSERT_TRUE(load(0));
    QSignalSpy clock(&engine, &ZTStreamReadAndControl::video_clock_ms);
    forwardTicks(4); // 200 ms apart: every frame moves the clock
    ASSERT_EQ(clock.size(), 4);
    const qint64 start = QDateTime(QDate(2024, 3, 15), QTime(10, 0)).toMSecsSinceEpoch();
    EXPECT_EQ(clock.at(0).first().toLongLong(), start);
    EXPECT_EQ(clock.at(3).first().toLongLong(), start + 600);
    clock.clear();
    engine.set_read_timestamp("20240315100000"); // back to frame 0: moves by 600 ms
    EXPECT_EQ(clock.size(), 1);
}

// The tone of second s of a generated recording.
double toneOf(int second)
{
    // Neighbouring seconds differ by 50 Hz and the pattern repeats after 20 s: second 6 gives 600
    // Hz, second 10 gives 800 Hz, and second 26 gives 600 Hz again.
    return 300 + 50 * (second % 20);
}

// What the sink gets in one pull of 200 ms once the pump has filled the
// queue; a pull that finds only stale audio drops it and the pump refills.
double pulledTone(ZTAudioFilePlayer *player)
{
    AudioPullDevice device(player);
    device.open(QIODevice::ReadOnly);
    // Returns 0 when five pulls bring only silence; since the lowest tone is 300, this can never
    // pass for a match.
    for (int attempt = 0; attempt < 5; ++attempt) {
        waitForFullQueue(*player);
        const QByteArray pcm = device.read(200 * PcmBlock::bytesPerMs);
        // A pull of nothing but zero bytes is silence, and an empty one meets the same test, so
        // both lead to another attempt.
        if (pcm.count(char(0)) != pcm.size())
            return dominantFrequency(pcm);
    }
    return 0;
}

// Both seconds are even because key frames come every 2 s, so the seek lands exactly on them. For
// second 6 the ticks read frames 30, 31 and 32, and the clock ends at 6.400 s.
TEST_F(PlaybackTest, AudioPlaysTheSecondOfTheVideoClock)
{
    testsupport::LogCapture log;
    ASSERT_TRUE(load(0));
    ZTAudioFilePlayer *player = engine.audio_player();
    ASSERT_NE(player, nullptr);
    // Seek, then three ticks: the clock ends 400 ms into the second.
    for (const int second : {6, 10}) {
        // Counted before the seek, so that the second round does not take the first round's log
        // line for its own.
        const int seeks = log.count("ZTAudioFilePlayer :: seek ");
        engine.set_read_timestamp(QString("202403151000%1").arg(second, 2, 10, QChar('0')));
        forwardTicks(3);
        EXPECT_EQ(engine.video_clock(), QDateTime(QDate(2024, 3, 15), QTime(10, 0, second, 400)).toMSecsSinceEpoch());
        ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("ZTAudioFilePlayer :: seek ") > seeks; }));
        // The tolerance of 15 is well below the 50 between neighbouring seconds, so audio that is
        // off by one second fails.
        EXPECT_NEAR(pulledTone(player), toneOf(second), 15) << "second " << second;
    }
}

// Only the index and the video of the second minute are copied, so there is no audio file beside
// them. Loading must still succeed, without an audio player, and the frames must come as usual.
TEST_F(PlaybackTest, MissingAudioFilePlaysVideoSilently)
{
    QTemporaryDir copy;
    const QString folder = copy.path() + "/100100";
    QDir().mkpath(folder);
    for (const char *suffix : {".ztseek", ".ztvideo"}) {
        const QString name = day.indexFiles.at(1).completeBaseName() + suffix;
        ASSERT_TRUE(QFile::copy(day.indexFiles.at(1).absolutePath() + "/" + name, folder + "/" + name));
    }
    const QString index = folder + "/" + day.indexFiles.at(1).fileName();
    const QString video = QString(index).replace(".ztseek", ".ztvideo");
    ASSERT_TRUE(engine.init_displayer_for_stream(QFileInfo(index), "1", {QFileInfo(video)}));
    EXPECT_EQ(engine.audio_player(), nullptr);
    forwardTicks(3);
    EXPECT_EQ(consumer.frameNumbers(), range(0, 2));
}

// The recording is generated with short index lines and CRLF line ends. The entry count must stay
// at 300, as a bad line taken for a frame would shift all later numbers.
TEST(PlaybackBadInput, GarbageIndexLinesChangeNoFrame)
{
    const CameraDay day = cameraDay(QStringList(kThreeMinutes) << "--short-lines"
                                                               << "--crlf");
    ASSERT_TRUE(day.ok);
    ZTStreamReadAndControl engine;
    FrameConsumer consumer(&engine);
    ASSERT_TRUE(engine.init_displayer_for_stream(day.indexFiles.at(0), "1", day.videoFiles));
    EXPECT_EQ(engine.frame_list().size(), 300);
    for (int i = 0; i < 30; ++i)
        engine.read_and_display_next_frame(false);
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), range(0, 29));
    EXPECT_EQ(consumer.unreadable, 0);
}

// The index of the last minute lists more frames than its shortened data file holds. The frames
// shown must run from 0 without a hole and then stop, while the remaining ticks only log short
// reads.
TEST(PlaybackBadInput, TruncatedDataFilePlaysWhatIsReadable)
{
    const CameraDay day = cameraDay(QStringList(kThreeMinutes) << "--truncate");
    ASSERT_TRUE(day.ok);
    testsupport::LogCapture log;
    ZTStreamReadAndControl engine;
    FrameConsumer consumer(&engine);
    const int last = int(day.indexFiles.size()) - 1;
    ASSERT_TRUE(engine.init_displayer_for_stream(day.indexFiles.at(last), "1", day.videoFiles));
    const int n = int(engine.frame_list().size());
    for (int i = 0; i < n; ++i)
        engine.read_and_display_next_frame(false);
    flushEvents();
    EXPECT_TRUE(log.has("[WARN] read frame :: short read"));
    ASSERT_GT(consumer.frames.size(), 10);
    ASSERT_LT(consumer.frames.size(), n);
    EXPECT_EQ(consumer.frameNumbers(), range(0, int(consumer.frames.size()) - 1));

    // Fast backward from the end passes over the key frames it cannot read
    // and reaches the readable ones.
    consumer.clear();
    engine.change_rate(-8);
    engine.toggle_pause();
    // With a key frame every 10 entries, n / 10 ticks are enough to get from the end to entry 0;
    // for 300 entries that is 30 ticks, from 290 down to 0.
    for (int i = 0; i < n / 10; ++i)
        engine.read_and_display_previous_frame(false);
    flushEvents();
    ASSERT_FALSE(consumer.frames.isEmpty());
    EXPECT_EQ(consumer.frames.last().frame, 0);
    // Steps of exactly 10 show that no readable key frame was passed over.
    for (qsizetype i = 1; i < consumer.frames.size(); ++i)
        EXPECT_EQ(consumer.frames.at(i - 1).frame - consumer.frames.at(i).frame, 10);
}

} // namespace

// Stopping or destroying the engine lets its audio player go without waiting
// on this (the GUI) thread for the player's thread: the player is deleted
// once that thread has ended.
TEST(PlaybackAudioTeardown, EngineNeverWaitsForTheAudioThread)
{
    const CameraDay day = cameraDay(kThreeMinutes);
    ASSERT_TRUE(day.ok);
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "engine destroyed" : "engine stopped");
        auto engine = std::make_unique<ZTStreamReadAndControl>();
        ASSERT_TRUE(engine->init_displayer_for_stream(day.indexFiles.at(0), "1", day.videoFiles));
        // Becomes null by itself when the player is deleted, which lets the test watch for the
        // deletion without owning the player.
        QPointer<ZTAudioFilePlayer> player(engine->audio_player());
        ASSERT_TRUE(player);
        // The thread has to run before it can be held up by the blocking call queued below.
        ASSERT_TRUE(testsupport::waitUntil([&] { return player->player_thread()->isRunning(); }));

        // The player's thread stays busy until the engine has let it go (or
        // two seconds have passed).
        QSemaphore gate;
        QSemaphore letGo;
        std::atomic<bool> released{false};
        QMetaObject::invokeMethod(
            player, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
        std::thread opener([&] {
            letGo.tryAcquire(1, 2000);
            // Set before the gate opens, so an engine that had waited for the thread would return
            // with the flag already true. The time limit of 2 s turns such a wait into a failed
            // check instead of a hang.
            released = true;
            gate.release();
        });
        if (destroy)
            engine.reset();
        else
            engine->stop_read();
        // Must be read before letGo is released, because the opener then sets the flag itself.
        const bool waited = released.load();
        letGo.release();
        opener.join();
        EXPECT_FALSE(waited) << "the engine waited for the audio thread";
        if (!destroy) {
            EXPECT_EQ(engine->audio_player(), nullptr);
        }
        // Waiting for the deletion also keeps the gate alive until the player's thread has
        // finished with it, as the thread holds a reference to this local variable.
        EXPECT_TRUE(testsupport::waitUntil([&] { return player.isNull(); }));
    }
}
