#include "recordings/playback/AudioPullDevice.h"
#include "recordings/playback/ZTAudioFilePlayer.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Three consecutive minutes at 5 fps, key frame every 10th frame.
const QStringList kThreeMinutes{"--minutes", "3", "--gaps", "", "--fps", "5", "--gop", "10"};
// The same with the third minute slot left empty: 10:00, 10:01, 10:03.
const QStringList kWithGap{"--minutes", "3", "--gaps", "2", "--fps", "5", "--gop", "10"};

struct Shown
{
    int file;
    int frame;
    bool operator==(const Shown &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << "(" << s.file << "," << s.frame << ")";
}

// Copies camera 1's recordings into dir (one folder per minute) so that a
// test may delete some of them; the copies' data and index files.
void copyRecordings(const CameraDay &day, const QString &dir, bool withAudio, QList<QFileInfo> &videos,
                    QList<QFileInfo> &indexes)
{
    for (const testsupport::SampleRecording &r : std::as_const(day.recordings)) {
        const QString folder = dir + "/" + r.folderName;
        QDir().mkpath(folder);
        QStringList files{r.video, r.videoIndex};
        if (withAudio)
            files += {r.audio, r.audioIndex};
        for (const QString &file : std::as_const(files))
            QFile::copy(file, folder + "/" + QFileInfo(file).fileName());
        videos.append(QFileInfo(folder + "/" + QFileInfo(r.video).fileName()));
        indexes.append(QFileInfo(folder + "/" + QFileInfo(r.videoIndex).fileName()));
    }
}

class CrossingTest : public ::testing::Test
{
protected:
    void use(const QStringList &options)
    {
        day = cameraDay(options);
        ASSERT_TRUE(day.ok);
        for (const testsupport::SampleRecording &r : std::as_const(day.recordings))
            fileNumbers.append(r.fileNumber);
    }

    void TearDown() override
    {
        flushEvents();
        EXPECT_EQ(consumer.badReleases, 0);
        EXPECT_TRUE(consumer.held.isEmpty());
        EXPECT_EQ(consumer.unreadable, 0);
    }

    bool load(int minute, const QString &seek)
    {
        if (!engine.init_displayer_for_stream(day.indexFiles.at(minute), "1", day.videoFiles))
            return false;
        engine.set_read_timestamp(seek);
        flushEvents();
        consumer.clear();
        return true;
    }

    // One tick or step at a time, each followed by what it queued (the
    // crossings post the next tick to the engine itself).
    void ticks(int n, bool forward, bool step = false)
    {
        for (int i = 0; i < n; ++i) {
            if (forward)
                engine.read_and_display_next_frame(step);
            else
                engine.read_and_display_previous_frame(step);
            flushEvents();
        }
    }

    QList<Shown> shown() const
    {
        QList<Shown> list;
        for (const ShownFrame &f : consumer.frames)
            list.append({int(fileNumbers.indexOf(f.file)), f.frame});
        return list;
    }

    // Frames of minute m from `from` to `to` (either direction, step).
    static QList<Shown> run(int minute, int from, int to, int step = 1)
    {
        QList<Shown> list;
        for (int f = from; step > 0 ? f <= to : f >= to; f += step)
            list.append({minute, f});
        return list;
    }

    // The pictures of `frames` frames of a minute from the key frame a seek
    // gives, as forward play at rate 1 shows them, each decoded right after
    // the one before it: frame number to picture digest.
    QMap<int, QByteArray> forwardPictures(int minute, const QString &seek, int frames, QSize size = {}) const
    {
        ZTStreamReadAndControl reference;
        FrameConsumer seen(&reference);
        if (size.isValid())
            reference.set_display_size(size.width(), size.height(), true);
        EXPECT_TRUE(reference.init_displayer_for_stream(day.indexFiles.at(minute), "1", day.videoFiles));
        reference.set_read_timestamp(seek);
        flushEvents();
        seen.clear();
        for (int i = 0; i < frames; ++i)
            reference.read_and_display_next_frame(false);
        flushEvents();
        QMap<int, QByteArray> pictures;
        for (const ShownFrame &f : seen.frames)
            pictures.insert(f.frame, f.pixels);
        EXPECT_EQ(pictures.size(), frames);
        return pictures;
    }
    // Every shown frame's picture equals the reference's of the same frame.
    void expectPictures(const QList<ShownFrame> &frames, const QMap<int, QByteArray> &reference, int minute = -1) const
    {
        for (const ShownFrame &f : frames) {
            if (minute >= 0 && f.file != fileNumbers.at(minute))
                continue;
            ASSERT_TRUE(reference.contains(f.frame)) << f.frame;
            EXPECT_EQ(f.pixels, reference.value(f.frame)) << "frame " << f.frame;
        }
    }

    CameraDay day;
    QList<int> fileNumbers; // marker file number of each minute
    ZTStreamReadAndControl engine;
    FrameConsumer consumer{&engine};
};

TEST_F(CrossingTest, ForwardPlayCrossesBothBoundariesFromThePrefetch)
{
    use(kThreeMinutes);
    testsupport::LogCapture log;
    ASSERT_TRUE(load(0, "20240315100030")); // key frame 150
    ticks(150 + 300 + 10, true);
    EXPECT_EQ(shown(), run(0, 150, 299) + run(1, 0, 299) + run(2, 0, 9));
    EXPECT_EQ(log.count("next :: switching to next file (prefetched): "), 2);
    EXPECT_FALSE(log.has("synchronously loading"));
    EXPECT_EQ(engine.current_file(), day.indexFiles.at(2));
}

TEST_F(CrossingTest, BackwardPlayCrossesIntoThePreviousFile)
{
    use(kThreeMinutes);
    testsupport::LogCapture log;
    ASSERT_TRUE(load(1, "20240315100102")); // key frame 10 of minute 1
    engine.change_rate(-1);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !shown().isEmpty() && shown().last().file == 0 && shown().last().frame <= 295; },
        std::chrono::seconds(30)));
    engine.toggle_pause();
    flushEvents();
    // In reverse order across the boundary; a late tick may move back by
    // more than one frame, an early one shows the same frame again.
    const QList<Shown> list = shown();
    auto position = [](const Shown &s) { return s.file * 300 + s.frame; };
    for (qsizetype i = 1; i < list.size(); ++i) {
        const int back = position(list.at(i - 1)) - position(list.at(i));
        EXPECT_GE(back, 0) << list.at(i - 1) << " -> " << list.at(i);
        EXPECT_LE(back, 5) << list.at(i - 1) << " -> " << list.at(i);
    }
    // The crossing starts at the previous file's last frame; a late first tick
    // moves back from it as far as any late tick does.
    const auto first = std::find_if(list.begin(), list.end(), [](const Shown &s) { return s.file == 0; });
    ASSERT_NE(first, list.end());
    EXPECT_GE(first->frame, 299 - 5) << *first;
    EXPECT_TRUE(log.has("prev :: switching to previous file (prefetched): "));
    EXPECT_FALSE(log.has("synchronously loading"));
}

TEST_F(CrossingTest, FastPlayCrossesOnKeyFramesBothWays)
{
    use(kThreeMinutes);
    ASSERT_TRUE(load(0, "20240315100050")); // key frame 250
    engine.change_rate(8);
    engine.toggle_pause();
    ticks(9, true);
    EXPECT_EQ(shown(), run(0, 250, 290, 10) + run(1, 0, 30, 10));

    consumer.clear();
    engine.change_rate(-8);
    engine.toggle_pause();
    ticks(6, false);
    EXPECT_EQ(shown(), run(1, 30, 0, -10) + run(0, 290, 280, -10));
}

TEST_F(CrossingTest, StepsCrossBoundariesOnceTheNeighbourIsPrefetched)
{
    use(kThreeMinutes);
    testsupport::LogCapture log;
    ASSERT_TRUE(load(0, "20240315100058")); // key frame 290
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.prefetch_next_ready(); }, std::chrono::seconds(60)));
    ticks(10, true, true);
    EXPECT_EQ(shown(), run(0, 291, 299) + run(1, 0, 0));
    EXPECT_TRUE(log.has("[INFO] next step :: switched to next (prefetched): "));

    // Backwards the previous file was never prefetched: the first press
    // starts it, a later press crosses.
    consumer.clear();
    ticks(1, false, true);
    EXPECT_TRUE(consumer.frames.isEmpty());
    EXPECT_TRUE(log.has("[INFO] prev step :: prefetch restarted for expected prev: "));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ticks(1, false, true);
        return !consumer.frames.isEmpty();
    }));
    ticks(1, false, true);
    EXPECT_EQ(shown(), run(0, 299, 298, -1));
}

// The playing file's index deleted under it: its frames are in memory, and
// its place in the list is still known, so the steps go on into the next
// file.
TEST_F(CrossingTest, StepsCrossOutOfAFileDeletedWhileItPlays)
{
    use(kThreeMinutes);
    QTemporaryDir copy;
    QList<QFileInfo> videos, indexes;
    copyRecordings(day, copy.path(), false, videos, indexes);
    ASSERT_TRUE(engine.init_displayer_for_stream(indexes.at(0), "1", videos));
    engine.set_read_timestamp("20240315100058"); // key frame 290
    flushEvents();
    consumer.clear();
    ASSERT_TRUE(QFile::remove(indexes.at(0).filePath()));
    ticks(9, true, true);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ticks(1, true, true);
        return !consumer.frames.isEmpty() && consumer.frames.last().file == fileNumbers.at(1);
    }));
    EXPECT_EQ(shown(), run(0, 291, 299) + run(1, 0, 0));
}

TEST_F(CrossingTest, AGapInTheMinutesIsCrossedToTheNextFile)
{
    use(kWithGap);
    ASSERT_EQ(day.indexFiles.size(), 3);
    ASSERT_TRUE(load(1, "20240315100158")); // key frame 290 of 10:01
    ticks(12, true);
    EXPECT_EQ(shown(), run(1, 290, 299) + run(2, 0, 1));
    EXPECT_TRUE(engine.current_file().fileName().contains("_100300"));
}

TEST_F(CrossingTest, EndAndStartOfTheDayStopAndALaterPlayResumes)
{
    use(kThreeMinutes);
    testsupport::LogCapture log;
    ASSERT_TRUE(load(2, "20240315100258"));
    engine.start_forward_timer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("next :: end of list reached"); }));
    EXPECT_FALSE(engine.is_playing());
    EXPECT_EQ(engine.timer_interval(), -1); // no timer: a pause toggle does nothing
    engine.toggle_pause();
    EXPECT_FALSE(engine.is_playing());
    EXPECT_EQ(shown().last(), (Shown{2, 299}));

    ASSERT_TRUE(load(0, "20240315100000"));
    engine.change_rate(-8);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return log.has("prev :: no previous file available (start of list reached)"); }));
    EXPECT_FALSE(engine.is_playing());

    engine.set_read_timestamp("20240315100010");
    engine.change_rate(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown().size() >= 3; }));
    engine.toggle_pause();
    flushEvents();
    EXPECT_EQ(shown().mid(0, 3), (QList<Shown>{{0, 50}, {0, 50}, {0, 51}}));
}

TEST_F(CrossingTest, SoundFollowsTheCrossingIntoTheNewMinute)
{
    use(kThreeMinutes);
    testsupport::LogCapture log;
    ASSERT_TRUE(load(0, "20240315100058"));
    ZTAudioFilePlayer *player = engine.audio_player();
    ASSERT_NE(player, nullptr);
    ticks(10 + 3, true); // 290..299, then 0, 1, 2 of 10:01: clock 10:01:00.400
    ASSERT_EQ(shown().last(), (Shown{1, 2}));
    EXPECT_TRUE(log.has("set new audio file :: " + day.recordings.at(1).audio));
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("open reader :: " + day.recordings.at(1).audio); }));

    AudioPullDevice device(player);
    device.open(QIODevice::ReadOnly);
    double tone = 0;
    for (int attempt = 0; attempt < 5 && tone == 0; ++attempt) {
        waitForFullQueue(*player);
        tone = dominantFrequency(device.read(200 * PcmBlock::bytesPerMs));
    }
    EXPECT_NEAR(tone, 300, 15); // second 0 of the new minute
}

TEST_F(CrossingTest, ACrossingTakesTheNewFilesFrameRate)
{
    // 10:00 at 5 fps from one export, 10:01 at 12.5 fps from another.
    use(kThreeMinutes);
    const CameraDay faster = cameraDay({"--minutes", "3", "--gaps", "", "--fps", "12.5", "--gop", "25"});
    ASSERT_TRUE(faster.ok);
    const QList<QFileInfo> files{day.videoFiles.at(0), faster.videoFiles.at(1)};
    ASSERT_TRUE(engine.init_displayer_for_stream(day.indexFiles.at(0), "1", files));
    engine.set_read_timestamp("20240315100058");
    engine.start_forward_timer();
    EXPECT_EQ(engine.timer_interval(), 200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.current_file() == faster.indexFiles.at(1); }));
    EXPECT_NEAR(engine.frame_rate(), 12.5, 0.01);
    EXPECT_EQ(engine.timer_interval(), 80);
    engine.toggle_pause();
    flushEvents();
    ASSERT_FALSE(consumer.frames.isEmpty());
    EXPECT_EQ(consumer.frames.last().file, faster.recordings.at(1).fileNumber);
}

TEST_F(CrossingTest, AFileDeletedAfterItsPrefetchIsPassedOver)
{
    use(kThreeMinutes);
    QTemporaryDir copy;
    QList<QFileInfo> videos, indexes;
    copyRecordings(day, copy.path(), true, videos, indexes);
    ASSERT_TRUE(videos.at(2).exists());
    testsupport::LogCapture log;
    // Every index read announces its streams: the load's own read, then the
    // prefetch of 10:01 when it has its result (from a pool thread).
    int indexReads = 0;
    QObject::connect(
        &engine, &ZTStreamReadAndControl::send_available_videostream, &consumer, [&] { ++indexReads; },
        Qt::QueuedConnection);
    ASSERT_TRUE(engine.init_displayer_for_stream(indexes.at(0), "1", videos));
    engine.set_read_timestamp("20240315100058");
    ASSERT_TRUE(testsupport::waitUntil([&] { return indexReads >= 2; }));
    QFile::remove(videos.at(1).filePath());
    QFile::remove(indexes.at(1).filePath());
    consumer.clear();
    ticks(10 + 300 + 3, true);
    EXPECT_TRUE(log.has("[WARN] read frame :: cannot open data file "));
    EXPECT_EQ(shown().mid(0, 10), run(0, 290, 299));
    EXPECT_EQ(shown().mid(10), run(2, 0, 2));
}

TEST_F(CrossingTest, AMissingNeighbourIsSkippedBySynchronousLoading)
{
    use(kThreeMinutes);
    QTemporaryDir copy;
    QList<QFileInfo> videos, indexes;
    copyRecordings(day, copy.path(), false, videos, indexes);
    ASSERT_TRUE(videos.at(2).exists());
    QFile::remove(indexes.at(1).filePath()); // before anything reads it
    testsupport::LogCapture log;
    ASSERT_TRUE(engine.init_displayer_for_stream(indexes.at(0), "1", videos));
    engine.set_read_timestamp("20240315100058");
    flushEvents();
    consumer.clear();
    ticks(10 + 1 + 2, true); // the crossing tick posts the first of the new file
    EXPECT_EQ(shown(), run(0, 290, 299) + run(2, 0, 2));
    EXPECT_EQ(log.count("next :: synchronously loading: "), 2);
    EXPECT_TRUE(log.has("next :: switched to next file (sync): "));
}

TEST_F(CrossingTest, ContinueReadSwitchesToAnotherFileOfTheStream)
{
    use(kThreeMinutes);
    ASSERT_TRUE(load(0, "20240315100010"));
    EXPECT_FALSE(engine.continue_read(day.videoFiles.at(2).filePath(), "2", true, "next"));
    ASSERT_TRUE(engine.continue_read(day.videoFiles.at(2).filePath(), "1", true, "next"));
    EXPECT_EQ(engine.current_file(), day.indexFiles.at(2));
    EXPECT_TRUE(engine.is_playing());
    engine.toggle_pause();
    engine.set_read_timestamp("20240315100210");
    flushEvents();
    EXPECT_EQ(shown().last(), (Shown{2, 50}));
    EXPECT_EQ(engine.seek_files().size(), 3);

    // A file that is not in the seek list plays alone.
    QTemporaryDir copy;
    const testsupport::SampleRecording &r = day.recordings.at(1);
    for (const QString &file : {r.video, r.videoIndex})
        ASSERT_TRUE(QFile::copy(file, copy.path() + "/" + QFileInfo(file).fileName()));
    const QString alone = copy.path() + "/" + QFileInfo(r.video).fileName();
    ASSERT_TRUE(engine.continue_read(alone, "1", false, "previous"));
    EXPECT_EQ(engine.seek_files().size(), 1);
    EXPECT_EQ(engine.next_index(), 299);
}

} // namespace

// Backward steps take their pictures from the kept run of their key frame:
// the same pictures, in the same order, as forward play decodes them one
// after the other; a size change and a seek release the run, and the steps
// across into the previous file show that file's pictures likewise.
TEST_F(CrossingTest, BackwardStepsShowTheKeptRunsPicturesAsForwardPlayDoes)
{
    use(kThreeMinutes);
    const QMap<int, QByteArray> full = forwardPictures(1, "20240315100100", 25);
    const QMap<int, QByteArray> small = forwardPictures(1, "20240315100100", 25, QSize(160, 90));
    const QMap<int, QByteArray> previous = forwardPictures(0, "20240315100058", 10, QSize(160, 90));

    ASSERT_TRUE(load(1, "20240315100104")); // key frame 20
    ticks(6, false, true);                  // 19..14, from the run of key frame 10
    EXPECT_EQ(engine.decoded_run().key(), 10);
    expectPictures(consumer.frames, full);
    consumer.clear();
    engine.set_display_size(160, 90, true);
    EXPECT_EQ(engine.decoded_run().key(), -1) << "a size change releases the run";
    ticks(6, false, true); // 13..10 decoded again at the new size, then 9, 8
    EXPECT_EQ(engine.decoded_run().key(), 0);
    EXPECT_EQ(shown(), run(1, 13, 8, -1));
    expectPictures(consumer.frames, small);

    consumer.clear();
    engine.set_read_timestamp("20240315100102"); // key frame 10
    EXPECT_EQ(engine.decoded_run().key(), -1) << "a seek releases the run";
    ticks(3, false, true);
    EXPECT_EQ(shown(), run(1, 10, 7, -1));
    expectPictures(consumer.frames, small);

    // Into the previous file: the first press may start its prefetch, a
    // later one crosses and shows its last frames.
    ASSERT_TRUE(load(1, "20240315100100")); // key frame 0
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ticks(1, false, true);
        return !consumer.frames.isEmpty();
    }));
    ticks(3, false, true);
    EXPECT_EQ(shown(), run(0, 299, 296, -1));
    expectPictures(consumer.frames, previous);
    EXPECT_GT(engine.decoded_run().peakBytes(), 0);
    EXPECT_LE(engine.decoded_run().peakBytes(), DecodedRun::kMaxBytes);

    // Backward play decodes the run before the shown one ahead, in the spare
    // time of its ticks: those pictures too are forward play's.
    ASSERT_TRUE(load(1, "20240315100104")); // key frame 20
    engine.change_rate(-1);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return !shown().isEmpty() && shown().last() == Shown{1, 2};
        },
        std::chrono::seconds(30)));
    engine.toggle_pause();
    flushEvents();
    const QList<Shown> played = shown();
    auto shownIn = [&](int from, int to) {
        return std::any_of(played.cbegin(), played.cend(),
                           [&](const Shown &s) { return s.file == 1 && s.frame >= from && s.frame <= to; });
    };
    EXPECT_TRUE(shownIn(10, 19) && shownIn(3, 9)) << "both runs shown";
    expectPictures(consumer.frames, small, 1);
}
