// Recordings whose key frames (after each file's first) are HEVC CRA
// pictures, as libx265 writes open-GOP streams by default. A key frame fed
// twice in a row (alone, then as the first of its run) must give its picture
// both times.
#include "recordings/reading/ZTAudioVideoFileReader.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SampleExport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Three minutes at 5 fps, a key frame every 2 s (every 10th frame).
const QStringList kCraMinutes{"--minutes", "3", "--gaps", "", "--fps", "5", "--gop", "10", "--codec", "hevc",
                              "--open-gop"};

class CraPlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        day = cameraDay(kCraMinutes);
        ASSERT_TRUE(day.ok);
        ASSERT_TRUE(engine.init_displayer_for_stream(day.indexFiles.at(0), "1", day.videoFiles));
        flushEvents();
    }
    void TearDown() override
    {
        flushEvents();
        EXPECT_EQ(consumer.unreadable, 0);
        EXPECT_TRUE(consumer.held.isEmpty());
    }

    CameraDay day;
    ZTStreamReadAndControl engine;
    FrameConsumer consumer{&engine};
};

// NAL unit types of an HEVC Annex B stream, in order.
QList<int> nalTypes(const QByteArray &stream)
{
    QList<int> types;
    for (qsizetype i = stream.indexOf(QByteArray("\0\0\1", 3)); i >= 0 && i + 3 < stream.size();
         i = stream.indexOf(QByteArray("\0\0\1", 3), i + 3))
        types.append((uchar(stream.at(i + 3)) >> 1) & 0x3f);
    return types;
}

} // namespace

// The generator's variant is what it claims: one IDR picture (types 19, 20)
// at the start of each file, CRA pictures (type 21) for the later key frames.
TEST(CraRecording, KeyFramesAfterTheFirstAreCraPictures)
{
    const CameraDay day = cameraDay(kCraMinutes);
    ASSERT_TRUE(day.ok);
    QFile data(day.videoFiles.at(0).filePath());
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QList<int> types = nalTypes(data.readAll());
    EXPECT_EQ(types.count(19) + types.count(20), 1);
    EXPECT_EQ(types.count(21), 300 / 10 - 1);
}

// The seek shows the key frame, the first tick after it shows the same key
// frame again (fed a second time), then play goes on frame by frame.
TEST_F(CraPlayback, FirstTickAfterASeekShowsTheKeyFrame)
{
    engine.set_read_timestamp("20240315100030"); // key frame 150, a CRA picture
    for (int i = 0; i < 3; ++i)
        engine.read_and_display_next_frame(false);
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), (QList<int>{150, 150, 151, 152}));
}

// Steps decode a run from its key frame, which is fed alone first.
TEST_F(CraPlayback, StepsShowEveryFrame)
{
    engine.set_read_timestamp("20240315100030");
    flushEvents();
    consumer.clear();
    engine.read_and_display_previous_frame(true);
    engine.read_and_display_previous_frame(true);
    engine.read_and_display_next_frame(true);
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), (QList<int>{149, 148, 149}));
}

TEST_F(CraPlayback, BackwardPlayShowsTheKeyFrameOfARun)
{
    engine.set_read_timestamp("20240315100030");
    flushEvents();
    consumer.clear();
    engine.change_rate(-1);
    engine.toggle_pause(); // the ticks below are the test's own
    engine.read_and_display_previous_frame(false); // back 5: 145, from key 140
    flushEvents();
    EXPECT_EQ(consumer.frameNumbers(), QList<int>{145});
}

// The reader of the export: a range that begins on a CRA key frame gives its
// first picture too.
TEST(CraReader, RangeStartingOnACraKeyFrameGivesEveryPicture)
{
    const CameraDay day = cameraDay(kCraMinutes);
    ASSERT_TRUE(day.ok);
    ZTAudioVideoFileReader reader(day.videoFiles, "1", "100030", "100040");
    FrameQueue queue;
    QMutex mutex;
    reader.setOutputQueue(&queue);
    reader.outputMutex = &mutex;
    reader.setMaxQueueSize(1000);
    reader.start();
    ASSERT_TRUE(reader.wait(60000));
    QList<int> pictures;
    while (std::unique_ptr<Frame> frame = takeFrontFrame(queue, mutex))
        pictures.append(frame->get_frame_id());
    EXPECT_EQ(pictures.size(), 51);
}
