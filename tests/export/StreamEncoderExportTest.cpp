// The stream encoder fed the way the encoded export feeds it: frames that
// the recording file reader decodes from a generated export, and the audio
// packets of the same recordings.
#include "tests/export/EncodeFromReader.h"

#include "media/VideoDecoder.h"
#include "media/ZTStreamEncoder.h"
#include "recordings/format/ZTFrameIndex.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/SampleExport.h"
#include "tools/SampleMarker.h"

#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using exporttest::EncodeRequest;
using exporttest::EncodeResult;

const testsupport::SampleRecording &firstRecording()
{
    static const testsupport::SampleRecording recording = [] {
        const auto &ex = testsupport::sharedSampleExport();
        EXPECT_TRUE(ex.ok) << ex.error.toStdString();
        return ex.ok ? ex.days[0].recordingsOf(1).first() : testsupport::SampleRecording{};
    }();
    return recording;
}

// Three seconds of the first recording: 10:00:00 up to and including the
// first picture of 10:00:03.
EncodeRequest threeSeconds(const QString &output)
{
    EncodeRequest request;
    request.videoFiles = {firstRecording().video};
    request.begin = "100000";
    request.end = "100003";
    request.output = output;
    return request;
}

double videoDuration(const testsupport::ProbedFile &info)
{
    const testsupport::ProbedStream *video = info.stream("video");
    return video && video->duration > 0 ? video->duration : info.duration;
}

} // namespace

// Every export format: the codec, the size, one picture per frame given,
// the duration of those pictures and the recording's sound in MP4 files.
TEST(StreamEncoderExport, EncodesGeneratedFramesIntoEveryFormat)
{
    struct Row
    {
        const char *codec;
        const char *extension;
        const char *probedCodec;
        bool audio;
    };
    const Row rows[] = {
        {"libx264", ".mp4", "h264", true}, {"libx264", ".mp4", "h264", false}, {"hevc", ".mp4", "hevc", true},
        {"mjpeg", ".avi", "mjpeg", false}, {"vp9", ".webm", "vp9", false},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        const QString name = QString("%1%2%3").arg(row.codec, row.audio ? "_audio" : "", row.extension);
        SCOPED_TRACE(name.toStdString());
        EncodeRequest request = threeSeconds(dir.path() + "/" + name);
        request.codec = row.codec;
        request.audio = row.audio;
        request.overlay = true;
        const EncodeResult result = exporttest::encodeFromReader(request);
        ASSERT_TRUE(result.initialised);
        EXPECT_TRUE(result.ended);
        EXPECT_TRUE(result.errors.isEmpty());
        EXPECT_EQ(result.framesEncoded, 3 * 25 + 1);
        // Without sound the pictures tick at the reader's measured rate;
        // with it they carry their recorded times.
        const double frameTime = row.audio ? 1 / 25.0 : 1.0 / result.fps;

        const auto info = testsupport::probeMedia(request.output);
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        const testsupport::ProbedStream *video = info.stream("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codec, row.probedCodec);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 180);
        EXPECT_EQ(video->frames, result.framesEncoded);
        EXPECT_NEAR(videoDuration(info), result.framesEncoded * frameTime, frameTime + 1e-6);
        EXPECT_EQ(info.count("audio"), row.audio ? 1 : 0);
        if (row.audio) {
            const testsupport::ProbedStream *sound = info.stream("audio");
            EXPECT_EQ(sound->codec, "aac");
            EXPECT_EQ(sound->sampleRate, 16000);
            EXPECT_EQ(sound->packets, result.audioPackets);
            // The sound ends with the last picture.
            EXPECT_NEAR(sound->duration, videoDuration(info), 0.2);
        }
    }
}

// A range that begins on an HEVC CRA key frame (an open-GOP recording)
// exports from that key frame on, not from the next one.
TEST(StreamEncoderExport, RangeStartingOnACraKeyFrameKeepsItsFirstSecond)
{
    const auto &ex = testsupport::sharedSampleExport({"--codec", "hevc", "--open-gop"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    QTemporaryDir dir;
    EncodeRequest request;
    request.videoFiles = {ex.days[0].recordingsOf(1).first().video};
    request.begin = "100001"; // key frame 25, a CRA picture
    request.end = "100004";
    request.output = dir.path() + "/cra.mp4";
    const EncodeResult result = exporttest::encodeFromReader(request);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.framesEncoded, 3 * 25 + 1);
    const auto info = testsupport::probeMedia(request.output);
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    EXPECT_EQ(info.stream("video")->frames, 3 * 25 + 1);
}

// The band replaces the top rows of the recorded pictures and leaves the
// rest as it was: the marker of the recording shows through without it.
TEST(StreamEncoderExport, BandCoversTheTopOfRecordedPictures)
{
    QTemporaryDir dir;
    EncodeRequest plain = threeSeconds(dir.path() + "/plain.avi");
    plain.codec = "mjpeg";
    EncodeRequest banded = plain;
    banded.output = dir.path() + "/band.avi";
    banded.overlay = true;
    banded.overlaySize = "extralarge";
    ASSERT_TRUE(exporttest::encodeFromReader(plain).ended);
    ASSERT_TRUE(exporttest::encodeFromReader(banded).ended);

    const QImage a = testsupport::decodePicture(plain.output, 30, dir.path());
    const QImage b = testsupport::decodePicture(banded.output, 30, dir.path());
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    b.save(QString(VZ_BINARY_DIR) + "/tests/export/recorded_band.png");
    const auto marker = samplemarker::decodeBgra(a.constBits(), a.width(), a.height(), int(a.bytesPerLine()));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->frame, 30);
    EXPECT_FALSE(samplemarker::decodeBgra(b.constBits(), b.width(), b.height(), int(b.bytesPerLine())).has_value());

    QFont font;
    font.setPointSize(26);
    const int bandRows = static_cast<int>(QFontMetrics(font).height() * 1.5);
    for (int y = 0; y < bandRows; ++y)
        EXPECT_GT(testsupport::rowDifference(a, b, y), 20) << "band row " << y;
    for (int y = bandRows + 16; y < a.height(); ++y)
        EXPECT_LT(testsupport::rowDifference(a, b, y), 3.0) << "row " << y;
}

// Raw mode: the data file holds the packets and the index one video line
// each, which the index rules read back with offsets that follow the sizes;
// every entry decodes to the recorded picture it came from.
TEST(StreamEncoderExport, RawModeIndexReadsBackThroughTheIndexRules)
{
    QTemporaryDir dir;
    const QString dataPath = dir.path() + "/raw.ztvideo";
    const QString indexPath = dir.path() + "/raw.ztseek";
    FILE *data = std::fopen(dataPath.toUtf8().constData(), "wb");
    FILE *index = std::fopen(indexPath.toUtf8().constData(), "wb");
    ASSERT_TRUE(data && index);
    QDateTime clock;
    EncodeRequest request = threeSeconds(dir.path() + "/container.avi");
    request.codec = "mjpeg";
    request.rawData = data;
    request.rawIndex = index;
    request.rawClock = &clock;
    request.setRawStart = true;
    const EncodeResult result = exporttest::encodeFromReader(request);
    std::fclose(data);
    std::fclose(index);
    ASSERT_TRUE(result.initialised);
    EXPECT_TRUE(result.ended);

    const auto content = ZTFrameIndex::read(dataPath, ZTFrameIndex::Options::playbackEngine());
    ASSERT_TRUE(content.opened);
    ASSERT_EQ(content.entries.size(), result.framesEncoded);
    EXPECT_EQ(content.streamIds, QStringList{"1"});
    QFile dataFile(dataPath);
    ASSERT_TRUE(dataFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = dataFile.readAll();
    const QDateTime start = ZTFrameIndex::parseStamp(firstRecording().start);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open_codec(content.entries.first().get_decoder_name().toStdString()));
    qint64 offset = 0;
    QDateTime previous;
    for (int k = 0; k < content.entries.size(); ++k) {
        SCOPED_TRACE(k);
        const ZTFrame &e = content.entries[k];
        EXPECT_EQ(e.get_size_text(), "320x180");
        EXPECT_EQ(e.get_keyframe(), "1");
        EXPECT_EQ(e.get_offset(), offset);
        // The raw clock follows the packets' times at the encoder's rate.
        const QDateTime stamp = ZTFrameIndex::parseStamp(e.get_timestamp());
        if (k == 0) {
            EXPECT_EQ(stamp, start);
        } else {
            const qint64 step = previous.msecsTo(stamp);
            EXPECT_GE(step, 1000 / result.fps - 1);
            EXPECT_LE(step, 1000 / result.fps + 1);
        }
        previous = stamp;
        offset += e.get_size();
        AVFrame *picture = decoder.decode_frame(reinterpret_cast<const uint8_t *>(bytes.constData()) + e.get_offset(),
                                                e.get_size(), true);
        ASSERT_NE(picture, nullptr);
        const auto marker =
            samplemarker::decodeBgra(picture->data[0], picture->width, picture->height, picture->linesize[0]);
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ(marker->frame, k);
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(clock, previous) << "the caller's clock ends at the last line's time";
}
