/*
 * Runs ZTStreamEncoder on generated pictures and judges the outcome by probing the finished file,
 * by its error signal and by the log. The calls have a fixed order: init_encoder opens the file
 * and fixes size, format and overlay, encode_frame takes one picture with its time stamp and
 * number, and end_encoding drains what the codec still holds and finishes the file. encodePictures
 * wraps this order for tests that want a whole file, while the failure tests make the calls
 * themselves. The table tests at the top need no file, only static functions.
 */
#include "media/ZTStreamEncoder.h"

#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// A planar picture whose content moves with n; noisy pictures code badly,
// so that a few of them fill a file quickly.
ff::FramePtr makePicture(int width, int height, int n, AVPixelFormat format = AV_PIX_FMT_YUV420P, bool noisy = false)
{
    ff::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // The seed depends on n alone, so picture n is identical in every run and for every encoder,
    // which the comparison of two exports relies on.
    uint32_t seed = 12345u + static_cast<uint32_t>(n);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, and the generator needs that;
            // the noise is taken from the top eight bits.
            seed = seed * 1664525u + 1013904223u;
            // Lines may be longer than the width, so a row starts at y * linesize, not at y *
            // width. The plain pattern lies between 60 and 60 + 63 + 63 = 186 and shifts by three
            // columns per picture.
            frame->data[0][y * frame->linesize[0] + x] =
                noisy ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>(60 + ((x + 3 * n) % 64) + (y % 64));
        }
    }
    // NV12 interleaves both chroma components in one plane, the planar format has two. Chroma rows
    // are rounded up, so 5 luma rows need 3, and the value 128 is neutral: the pictures are grey.
    const int chromaPlanes = format == AV_PIX_FMT_NV12 ? 1 : 2;
    for (int p = 1; p <= chromaPlanes; ++p) {
        const int bytes = frame->linesize[p] * ((height + 1) / 2);
        memset(frame->data[p], 128, static_cast<size_t>(bytes));
    }
    return frame;
}

const QString kStamp = QStringLiteral("20240315100000000");

QString stampAt(int n, int fps)
{
    // Multiplying before dividing keeps rounding from adding up: at 30 fps picture 3 is at 100 ms,
    // where three steps of 33 would give 99. At 25 fps it is at 120 ms.
    return QDateTime::fromString(kStamp, "yyyyMMddHHmmsszzz").addMSecs(n * 1000 / fps).toString("yyyyMMddHHmmsszzz");
}

struct EncodeSpec
{
    QString codec = "libx264";
    int fps = 25;
    int width = 320;
    int height = 180;
    bool overlay = false;
    QString overlaySize = "normal";
};

// Initialises, encodes count generated pictures and ends; the result of
// end_encoding, or false when a step before failed.
bool encodePictures(ZTStreamEncoder &encoder, const QString &path, const EncodeSpec &setup, int count)
{
    if (!encoder.init_encoder(path, setup.codec, 2048, setup.fps, setup.width, setup.height, setup.overlay, setup.overlaySize,
                              AV_PIX_FMT_YUV420P, nullptr, 16))
        return false;
    for (int n = 0; n < count; ++n) {
        // The picture is freed at the end of each turn although the codec may not have written it
        // yet, so the encoder cannot count on the caller's picture once encode_frame has returned.
        ff::FramePtr picture = makePicture(setup.width, setup.height, n);
        if (!encoder.encode_frame(picture.get(), setup.width, setup.height, stampAt(n, setup.fps), "Entrée", n))
            return false;
    }
    return encoder.end_encoding();
}

class StreamEncoderTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

} // namespace

TEST(StreamEncoderTables, CodecTableOverlaySizesAndTexts)
{
    struct CodecRow
    {
        const char *name;
        AVCodecID id;
        const char *fallback;
        const char *rawField;
    };
    // Names are matched letter for letter, so "LIBX264" and "h264" are no codecs. "raw" is a known
    // codec but has no muxer to fall back on.
    const CodecRow codecs[] = {
        {"mjpeg", AV_CODEC_ID_MJPEG, "mjpeg", "frame/jpeg"},
        {"libx264", AV_CODEC_ID_H264, "h264", "frame/h264"},
        {"mpeg4", AV_CODEC_ID_MPEG4, "m4v", "frame/mpeg4"},
        {"hevc", AV_CODEC_ID_HEVC, "hevc", "frame/h265"},
        {"av1", AV_CODEC_ID_AV1, "av1", "frame/av1"},
        {"vp9", AV_CODEC_ID_VP9, "vp9", "frame/vp9"},
        {"raw", AV_CODEC_ID_RAWVIDEO, nullptr, ""},
        {"LIBX264", AV_CODEC_ID_NONE, nullptr, ""},
        {"h264", AV_CODEC_ID_NONE, nullptr, ""},
    };
    for (const CodecRow &row : codecs) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZTStreamEncoder::codecIdFor(row.name), row.id);
        // EXPECT_STREQ treats two null pointers as equal, which the rows without a fallback need.
        EXPECT_STREQ(ZTStreamEncoder::fallbackMuxerFor(row.name), row.fallback);
        EXPECT_EQ(ZTStreamEncoder::rawCodecFieldFor(row.name), row.rawField);
    }

    // Minus one stands for an unknown size name; upper and lower case count here too.
    const QList<QPair<QString, int>> sizes{{"small", 12},      {"normal", 16}, {"large", 20},
                                           {"extralarge", 26}, {"Moyen", -1},  {"Large", -1}};
    for (const auto &[name, points] : sizes)
        EXPECT_EQ(ZTStreamEncoder::overlayPointSize(name), points) << name.toStdString();

    struct BandRow
    {
        const char *stamp, *prefix, *text;
    };
    // A stamp that is no valid date is shown as it came instead of being dropped. Seventeen digits
    // are not enough for that: month 13 fails as a date and stays unformatted.
    const BandRow bands[] = {
        {"20251231235959123", "", "2025-12-31 23:59:59:123"},
        {"20251231235959123", "Entrée", "Entrée | 2025-12-31 23:59:59:123"},
        {"2025-12-31 bad", "", "2025-12-31 bad"},
        {"20251331235959123", "Quai", "Quai | 20251331235959123"}, // month 13
    };
    for (const BandRow &row : bands)
        EXPECT_EQ(ZTStreamEncoder::bandText(row.stamp, row.prefix), QString(row.text)) << row.stamp;
}

TEST(StreamEncoderTables, RawClockAdvancesByWholeSecondsAndThreeFractionDigits)
{
    // Digits past the third are cut: 1.23456789 s is about 1234.57 ms and gives 1234, not 1235. A
    // step back in time keeps its sign.
    const QList<QPair<double, qint64>> rows{
        {0.0, 0},           {0.04, 40},  {1.5, 1500},
        {2.0, 2000},        {0.12, 120}, {0.0399999, 40} /* six significant digits first */,
        {1.23456789, 1234}, {0.0004, 0}, {-0.04, -40},
    };
    for (const auto &[elapsed, ms] : rows)
        EXPECT_EQ(ZTStreamEncoder::rawClockAdvanceMs(elapsed), ms) << elapsed;

    const QDateTime clock = QDateTime::fromString("20240315100000040", "yyyyMMddHHmmsszzz");
    EXPECT_EQ(ZTStreamEncoder::rawIndexLine(clock, "frame/h264", 320, 180, true, 4567),
              QByteArray("20240315100000040:video1:frame/h264:320x180:1:4567\n"));
    // An invalid clock leaves the first field empty but keeps its colon, so the later fields do
    // not change their place in the line. The key flag is written as 1 or 0.
    EXPECT_EQ(ZTStreamEncoder::rawIndexLine(QDateTime(), "frame/jpeg", 64, 48, false, 9),
              QByteArray(":video1:frame/jpeg:64x48:0:9\n"));
}

// Set-ups that must fail, each with its code (or none) and no file that
// looks like an export.
TEST_F(StreamEncoderTest, RefusedSetUpsReportTheirCode)
{
    // A plain file that the last row uses as if it were a folder.
    QFile plain(path("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Row
    {
        const char *what;
        QString file;
        const char *codec;
        int code; // 0: no signal
        const char *logLine;
    };
    // Three kinds of failure: an unknown codec name is only logged, a container that cannot be
    // chosen or cannot hold video gives -8, and a file that cannot be opened gives -9. The -9 rows
    // name only the beginning of the log text.
    const Row rows[] = {
        {"codec name in upper case", path("a.mp4"), "LIBX264", 0,
         "[ERROR] ZTStream Encoder :: init encoder :: Failed to set video codec LIBX264"},
        {"raw codec without a container", path("noext"), "raw", -8,
         "[ERROR] ZTStream Encoder :: init encoder :: Output format allocation error"},
        {"container without a video codec", path("sound.wav"), "libx264", -8,
         "[ERROR] ZTStream Encoder :: init encoder :: Output format has no video codec: wav"},
        {"folder that does not exist", path("missing/out.mp4"), "libx264", -9,
         "[ERROR] ZTStream Encoder :: Could not open "},
        {"folder that is a file", path("plain.txt/out.mp4"), "mjpeg", -9,
         "[ERROR] ZTStream Encoder :: Could not open "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::LogCapture log;
        ZTStreamEncoder encoder;
        QSignalSpy errors(&encoder, &ZTStreamEncoder::error);
        EXPECT_FALSE(encoder.init_encoder(row.file, row.codec, 2048, 25, 320, 180, false, "large", AV_PIX_FMT_YUV420P,
                                          nullptr, 16));
        if (row.code == 0) {
            EXPECT_EQ(errors.count(), 0);
        } else {
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.at(0).at(0).toInt(), row.code);
        }
        EXPECT_TRUE(log.has(row.logLine)) << log.lines().join("\n").toStdString();
        // After a failed init the other calls must fail as well, so a caller who missed the first
        // result never gets a success for an export that was not set up.
        ff::FramePtr picture = makePicture(320, 180, 0);
        EXPECT_FALSE(encoder.encode_frame(picture.get(), 320, 180, kStamp, {}, 0));
        EXPECT_FALSE(encoder.end_encoding());
    }
    EXPECT_FALSE(QFile::exists(path("missing/out.mp4")));
}

// A name without a known extension falls back to the codec's elementary
// stream muxer.
TEST_F(StreamEncoderTest, UnknownExtensionWritesAnElementaryStream)
{
    ZTStreamEncoder encoder;
    EncodeSpec setup;
    setup.codec = "mpeg4";
    // "xyz" belongs to no muxer, so the fallback for "mpeg4" decides, and the table test above
    // gives it as m4v.
    ASSERT_TRUE(encodePictures(encoder, path("clip.xyz"), setup, 10));
    const auto info = testsupport::probeMedia(path("clip.xyz"));
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    EXPECT_EQ(info.format, "m4v");
    ASSERT_NE(info.stream("video"), nullptr);
    EXPECT_EQ(info.stream("video")->codec, "mpeg4");
    EXPECT_EQ(info.stream("video")->frames, 10);
}

// libx264 with its default look-ahead and B-frames holds pictures back: the
// end drains them, with or without audio.
TEST_F(StreamEncoderTest, VideoOnlyFileKeepsEveryPicture)
{
    for (const char *codec : {"libx264", "vp9"}) {
        SCOPED_TRACE(codec);
        ZTStreamEncoder encoder;
        QSignalSpy errors(&encoder, &ZTStreamEncoder::error);
        EncodeSpec setup;
        setup.codec = codec;
        // WebM takes VP9 but not H.264, so the container has to follow the codec.
        const QString file = path(QString(codec) + (setup.codec == "vp9" ? ".webm" : ".mp4"));
        ASSERT_TRUE(encodePictures(encoder, file, setup, 37));
        EXPECT_EQ(errors.count(), 0);
        const auto info = testsupport::probeMedia(file);
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        ASSERT_NE(info.stream("video"), nullptr);
        // Pictures left in the codec at the end would be missing from this count. 37 pictures at
        // 25 fps last 1.48 s, and the duration may be off by one picture, 0.04 s.
        EXPECT_EQ(info.stream("video")->frames, 37);
        EXPECT_NEAR(info.duration, 37 / 25.0, 1 / 25.0 + 1e-6);
        EXPECT_EQ(info.count("audio"), 0);
    }
}

// Names that FFmpeg would take for a protocol are plain files in the folder.
TEST_F(StreamEncoderTest, ProtocolNamesStayLocalFiles)
{
    // The names have to be relative, because a folder in front would hide the "pipe:" or "concat:"
    // prefix under test. The working directory belongs to the whole process, hence the return to
    // the previous one at the end.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const char *name : {"pipe:1.mp4", "concat:cam.mp4", "file:cam.mp4"}) {
        SCOPED_TRACE(name);
        ZTStreamEncoder encoder;
        EXPECT_TRUE(encodePictures(encoder, name, EncodeSpec{}, 5));
        const QString onDisk = dir.path() + "/" + name;
        ASSERT_TRUE(QFile::exists(onDisk));
        // The explicit "file:" keeps the probe as well from reading the colon in the name as a
        // protocol.
        const auto info = testsupport::probeMedia("file:" + onDisk);
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        EXPECT_EQ(info.stream("video")->frames, 5);
    }
    QDir::setCurrent(previous);
}

// Pictures that differ from the set-up would be read past their planes:
// they are refused, and the pictures around them still make a whole file.
TEST_F(StreamEncoderTest, PictureUnlikeTheSetUpIsRefused)
{
    ZTStreamEncoder encoder;
    QSignalSpy errors(&encoder, &ZTStreamEncoder::error);
    ASSERT_TRUE(encoder.init_encoder(path("mixed.mp4"), "libx264", 2048, 25, 320, 180, true, "small",
                                     AV_PIX_FMT_YUV420P, nullptr, 16));
    ff::FramePtr good = makePicture(320, 180, 0);
    ASSERT_TRUE(encoder.encode_frame(good.get(), 320, 180, kStamp, "A", 0));

    ff::FramePtr smaller = makePicture(160, 90, 1);
    ff::FramePtr nv12 = makePicture(320, 180, 2, AV_PIX_FMT_NV12);
    // Format and size stay unset in this frame, so only its lines, made for 160 pixels, show that
    // it cannot supply 320. It borrows the planes without a reference: smaller has to outlive its
    // use, and freeing bare frees no pixels.
    ff::FramePtr bare(av_frame_alloc()); // plane pointers and line sizes only
    bare->data[0] = smaller->data[0];
    bare->linesize[0] = smaller->linesize[0];
    bare->data[1] = smaller->data[1];
    bare->linesize[1] = smaller->linesize[1];
    bare->data[2] = smaller->data[2];
    bare->linesize[2] = smaller->linesize[2];
    struct Row
    {
        const char *what;
        const AVFrame *picture;
        int width, height;
    };
    // The second row claims the right size in the arguments while the picture says otherwise, so
    // checking the arguments alone is not enough; the first row has both agree with each other but
    // not with the set-up.
    const Row rows[] = {
        {"smaller picture, its own size given", smaller.get(), 160, 90},
        {"smaller picture, set-up size claimed", smaller.get(), 320, 180},
        {"other pixel format", nv12.get(), 320, 180},
        {"bare planes too narrow", bare.get(), 320, 180},
        {"no picture", nullptr, 320, 180},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Without clearing, the count below would include the signals of earlier rows.
        errors.clear();
        EXPECT_FALSE(encoder.encode_frame(row.picture, row.width, row.height, kStamp, "A", 1));
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), ZTStreamEncoder::kPictureMismatch);
    }
    ff::FramePtr next = makePicture(320, 180, 3);
    // The refused pictures also carried number 1. It is still free for the next good one, which
    // shows that a refusal uses up no place in the stream; the file then holds exactly two
    // pictures.
    EXPECT_TRUE(encoder.encode_frame(next.get(), 320, 180, stampAt(1, 25), "A", 1));
    EXPECT_TRUE(encoder.end_encoding());
    const auto info = testsupport::probeMedia(path("mixed.mp4"));
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    EXPECT_EQ(info.stream("video")->frames, 2);
}

using testsupport::FileSizeLimit;

// A file system that fills up during the export (a file size limit, and
// /dev/full which refuses every byte) ends in the write error, never in a
// file reported whole.
TEST_F(StreamEncoderTest, FullFileSystemEndsInAnError)
{
    struct Row
    {
        const char *what;
        QString file;
        const char *codec;
    };
    const Row rows[] = {
        {"file size limit, AVI", path("limited.avi"), "mjpeg"},
        {"file size limit, MP4", path("limited.mp4"), "libx264"},
        {"device without space", "/dev/full", "libx264"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::LogCapture log;
        // 256 KiB, 262144 bytes, which noisy 640x360 pictures soon exceed. For /dev/full the limit
        // does not matter, since writing there fails for lack of space anyway.
        FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.active);
        ZTStreamEncoder encoder;
        QSignalSpy errors(&encoder, &ZTStreamEncoder::error);
        // The first failed write may already happen during the set-up. Then the loop is skipped,
        // so the test does not prescribe which call notices it.
        bool allAccepted = encoder.init_encoder(row.file, row.codec, 2048, 25, 640, 360, false, "large",
                                                AV_PIX_FMT_YUV420P, nullptr, 16);
        // Buffered output can hide a failed write for a while, so pictures are sent until one is
        // refused or 120 have gone in.
        for (int n = 0; allAccepted && n < 120; ++n) {
            ff::FramePtr picture = makePicture(640, 360, n, AV_PIX_FMT_YUV420P, true);
            allAccepted = encoder.encode_frame(picture.get(), 640, 360, stampAt(n, 25), {}, n);
        }
        // Called even after a refusal, since this is the result a caller takes for the fate of the
        // file: it has to be false whichever step failed first.
        const bool ended = encoder.end_encoding();
        EXPECT_FALSE(allAccepted && ended);
        EXPECT_FALSE(ended);
        ASSERT_GE(errors.count(), 1);
        // One failure gives one signal, although the refused picture and the end both return
        // false.
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), ZTStreamEncoder::kWriteFailed);
        EXPECT_TRUE(log.has("[ERROR] ZTStream Encoder :: write :: ")) << log.lines().join("\n").toStdString();
    }
}

// The band covers the top of the picture and nothing else: the same
// pictures with and without it differ in the band only.
TEST_F(StreamEncoderTest, TimeStampBandChangesTheBandOnly)
{
    EncodeSpec plain;
    // Motion JPEG codes each picture on its own, so a difference between the two files comes from
    // the same picture's band and is not carried over from another picture.
    plain.codec = "mjpeg";
    EncodeSpec banded = plain;
    banded.overlay = true;
    banded.overlaySize = "normal";
    ZTStreamEncoder withoutBand;
    ZTStreamEncoder withBand;
    ASSERT_TRUE(encodePictures(withoutBand, path("plain.avi"), plain, 4));
    ASSERT_TRUE(encodePictures(withBand, path("band.avi"), banded, 4));

    const QImage a = testsupport::decodePicture(path("plain.avi"), 2, dir.path());
    const QImage b = testsupport::decodePicture(path("band.avi"), 2, dir.path());
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    // Saved for a person to look at; the test does not depend on the result.
    b.save(QString(VZ_BINARY_DIR) + "/tests/media/encoder_band.png");

    QFont font;
    font.setPointSize(16);
    // Repeats the encoder's own measure for "normal": 16 points, and a band one and a half times
    // the font height. A font 20 rows high gives 30 rows.
    const int bandRows = static_cast<int>(QFontMetrics(font).height() * 1.5);
    ASSERT_GT(bandRows, 4);
    // Makes sure that rows remain below the band, or the last loop would pass without comparing
    // any.
    ASSERT_LT(bandRows + 16, a.height());
    auto rowDifference = [&](int y) { return testsupport::rowDifference(a, b, y); };
    int brightInBand = 0;
    for (int y = 0; y < bandRows; ++y) {
        EXPECT_GT(rowDifference(y), 20) << "band row " << y;
        for (int x = 0; x < b.width(); ++x)
            brightInBand += qGray(b.pixel(x, y)) > 200;
    }
    EXPECT_GT(brightInBand, 50) << "the white text of the band";
    // Below the band, past the 16-row blocks the band edge shares.
    for (int y = bandRows + 16; y < a.height(); ++y)
        EXPECT_LT(rowDifference(y), 2.0) << "row " << y;
}

TEST_F(StreamEncoderTest, AudioPacketWithoutAudioStreamIsRefused)
{
    ZTStreamEncoder encoder;
    ASSERT_TRUE(encoder.init_encoder(path("silent.mp4"), "libx264", 2048, 25, 320, 180, false, "large",
                                     AV_PIX_FMT_YUV420P, nullptr, 16));
    ff::PacketPtr packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), 8), 0);
    EXPECT_FALSE(encoder.write_audio_packet(packet.get(), 0));
    // A packet taken over by FFmpeg's interleaved writing is left blank, so the unchanged size
    // shows that it still belongs to the caller.
    EXPECT_EQ(packet->size, 8) << "nothing was written";
    EXPECT_FALSE(encoder.write_audio_packet(nullptr, 0));
    // Refused audio does not spoil the export: the end still succeeds, here even without a single
    // picture.
    EXPECT_TRUE(encoder.end_encoding());
}
