/*
 * Feeds encoded packets one at a time to VideoDecoder and checks the picture returned, the getters
 * and the log. The packets come either from a generated recording, cut out of its data file by
 * packetsOf, or from a short sample that the fixture encodes. The pictures carry a number that can
 * be read back after decoding, so a test can tell which picture came out and not merely that one
 * did. A decoder needs open_codec before decode_frame, while the output size may be set before
 * opening or between packets. LogCapture objects are created before the action they watch, and in
 * the tests of the destructor they outlive the decoder.
 */
#include "media/VideoDecoder.h"

#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/media/EncodedSamples.h"
#include "tools/SampleMarker.h"

#include <QFile>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using mediatest::EncodedPacket;
using mediatest::SampleSpec;

namespace {

// The pointer leads into the packet's own byte array and is valid as long as the packet lives and
// is not changed.
const uint8_t *bytesOf(const EncodedPacket &packet)
{
    return reinterpret_cast<const uint8_t *>(packet.bytes.constData());
}

// Returns null when the packet yields no picture, which is normal while the decoder still holds
// pictures back. Callers here use the frame before the next decode and do not free it.
AVFrame *decode(VideoDecoder &decoder, const EncodedPacket &packet, bool convert)
{
    return decoder.decode_frame(bytesOf(packet), packet.bytes.size(), convert);
}

class VideoDecoderTest : public ::testing::Test
{
protected:
    std::vector<EncodedPacket> sample(const SampleSpec &setup)
    {
        std::vector<EncodedPacket> packets = mediatest::encodeSample(setup, dir.path());
        // A wrong count is reported but the packets are still returned, as ASSERT cannot be used
        // in a function with a return value. Tests that index into the result rely on this count.
        EXPECT_EQ(static_cast<int>(packets.size()), setup.frames) << setup.encoder.toStdString();
        return packets;
    }
    QTemporaryDir dir;
};

} // namespace

TEST(VideoDecoderNames, AcceptsTheTableAndRefusesTheRest)
{
    // The match is exact and case matters: "h264" opens while "H264" is refused below. The pixel
    // format stays unset until a picture has been decoded.
    for (const char *name : {"libx264", "h264", "h.264", "hevc", "h265", "h.265", "mpeg4", "jpeg", "mjpeg"}) {
        VideoDecoder decoder;
        EXPECT_TRUE(decoder.open_codec(name)) << name;
        EXPECT_EQ(decoder.get_pix_fmt(), AV_PIX_FMT_NONE) << name;
    }
    for (const char *name : {"aac", "H264", "", "MJPEG", "vp9"}) {
        testsupport::LogCapture log;
        VideoDecoder decoder;
        EXPECT_FALSE(decoder.open_codec(name)) << name;
        // The refused name is kept all the same, so the getter does not show whether opening
        // worked; the return value does.
        EXPECT_EQ(decoder.get_codec_name(), name);
        EXPECT_EQ(decoder.get_pix_fmt(), -1);
        EXPECT_TRUE(log.has("[ERROR] Video Decoder :: Codec decode NULL")) << name;
        // The content of this byte does not matter: without a codec context the call must return
        // null and log the reason, not crash.
        const uint8_t byte = 0;
        EXPECT_EQ(decoder.decode_frame(&byte, 1, false), nullptr);
        EXPECT_TRUE(log.has("[ERROR] Video Decoder :: decode frame :: codec context is NULL"));
    }
}

// Packets of a generated recording, read from its data file by the
// generator's own record of the entries.
std::vector<EncodedPacket> packetsOf(const testsupport::SampleRecording &recording, int count)
{
    std::vector<EncodedPacket> packets;
    QFile data(recording.video);
    // A file that cannot be opened gives an empty list, which callers notice by the packet count
    // or by the log lines that then fail to appear.
    if (!data.open(QIODevice::ReadOnly))
        return packets;
    for (const testsupport::SampleFrame &frame : recording.frames) {
        // Checked before reading, so the result has at most count packets, and fewer when the
        // recording is shorter.
        if (static_cast<int>(packets.size()) == count)
            break;
        // Each entry is read at its recorded offset, so the pictures need not follow one another
        // directly in the file.
        data.seek(frame.offset);
        packets.push_back({data.read(frame.size), frame.key});
    }
    return packets;
}

// Needs a picture converted to BGRA, as it reads the first plane as packed pixels. The line size
// is passed along because rows may be padded beyond width * 4 bytes. The result is empty if no
// marker can be read.
std::optional<samplemarker::Marker> markerOf(const AVFrame *bgra)
{
    return samplemarker::decodeBgra(bgra->data[0], bgra->width, bgra->height, bgra->linesize[0]);
}

// The reference points into ex, so ex must outlive it.
const testsupport::SampleRecording &firstRecording(const testsupport::SampleExport &ex)
{
    return ex.days.at(0).recordings.at(0);
}

// One picture per second and a key frame every 3 pictures: packets 0, 3 and 6 are key frames, 1
// and 2 are not. The codec test relies on this spacing.
QStringList oneMinute(const QString &codec, const QString &size)
{
    return {"--cameras", "1",     "--minutes", "1",     "--gaps", "",       "--no-audio", "--alarms", "0",  "--tags",
            "0",         "--fps", "1",         "--gop", "3",      "--size", size,         "--codec",  codec};
}

// Every recorded codec, from generated recordings: one picture per packet,
// the key flags of the index, the picture's marker after conversion at the
// native size and fitted into a smaller box, and the decoded picture as it
// is without conversion.
struct CodecRow
{
    // Handed to the generator as its --codec value, and also used as the name of the test
    // instance.
    const char *codec;
    const char *decoderName; // as the index's codec text maps to it
    // Expected both from get_pix_fmt and from an unconverted picture. JPEG has its own value here,
    // the full range variant of YUV420P.
    AVPixelFormat decodedFormat;
};

class VideoDecoderCodecs : public ::testing::TestWithParam<CodecRow>
{
};

TEST_P(VideoDecoderCodecs, DecodesGeneratedRecordings)
{
    {
        const CodecRow &row = GetParam();
        const testsupport::SampleExport &ex = testsupport::sharedSampleExport(oneMinute(row.codec, "1920x1080"));
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const testsupport::SampleRecording &recording = firstRecording(ex);
        const std::vector<EncodedPacket> packets = packetsOf(recording, 7);
        ASSERT_EQ(packets.size(), 7u);
        VideoDecoder decoder;
        ASSERT_TRUE(decoder.open_codec(row.decoderName));
        for (size_t i = 0; i < packets.size(); ++i) {
            // The seven packets go through the modes 0, 1, 2, 0, 1, 2, 0: native size, fitted into
            // 1280x720, and unconverted. Changing the mode between packets shows that a new output
            // size takes effect in the middle of a stream.
            const int mode = static_cast<int>(i % 3);
            // Needed from packet 3 on, to undo the 1280x720 box set two packets earlier.
            if (mode == 0)
                decoder.set_output_size(0, 0, false);
            if (mode == 1)
                decoder.set_output_size(1280, 720, true);
            AVFrame *out = decode(decoder, packets[i], mode != 2);
            ASSERT_NE(out, nullptr) << "packet " << i;
            EXPECT_EQ(decoder.is_keyframe(), packets[i].key) << "packet " << i;
            // The getters report the size and format of the stream, even when the returned picture
            // has been scaled to 1280x720 or converted to BGRA.
            EXPECT_EQ(decoder.get_width(), 1920);
            EXPECT_EQ(decoder.get_height(), 1080);
            EXPECT_EQ(decoder.get_pix_fmt(), row.decodedFormat);
            if (mode == 2) {
                EXPECT_EQ(out->format, row.decodedFormat);
                EXPECT_EQ(out->width, 1920);
                // The first plane of these YUV formats is the luma, so the marker can be read
                // without any conversion.
                const auto marker = samplemarker::decodeLuma(out->data[0], out->width, out->height, out->linesize[0]);
                ASSERT_TRUE(marker.has_value()) << "packet " << i;
                EXPECT_EQ(marker->frame, static_cast<int>(i));
                continue;
            }
            EXPECT_EQ(out->format, AV_PIX_FMT_BGRA);
            EXPECT_EQ(out->width, mode == 0 ? 1920 : 1280);
            EXPECT_EQ(out->height, mode == 0 ? 1080 : 720);
            const auto marker = markerOf(out);
            ASSERT_TRUE(marker.has_value()) << "packet " << i;
            EXPECT_EQ(marker->file, recording.fileNumber);
            EXPECT_EQ(marker->frame, static_cast<int>(i));
        }
        EXPECT_TRUE(packets[0].key);
        // In MJPEG each picture stands alone, so the key frame spacing says nothing there. The
        // QString makes this a comparison of text and not of two pointers.
        if (row.codec != QString("mjpeg")) {
            EXPECT_FALSE(packets[1].key);
            EXPECT_TRUE(packets[3].key);
        }
    }
}

// The last argument names each instance after its codec. Such names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderCodecs,
                         ::testing::Values(CodecRow{"h264", "libx264", AV_PIX_FMT_YUV420P},
                                           CodecRow{"hevc", "hevc", AV_PIX_FMT_YUV420P},
                                           CodecRow{"mpeg4", "mpeg4", AV_PIX_FMT_YUV420P},
                                           CodecRow{"mjpeg", "mjpeg", AV_PIX_FMT_YUVJ420P}),
                         [](const ::testing::TestParamInfo<CodecRow> &info) { return std::string(info.param.codec); });

TEST(VideoDecoderFit, FitsIntoTheDisplayBoxWithoutEnlarging)
{
    struct Row
    {
        const char *size;
        const char *setupLine;
        int outW, outH;
    };
    // For 1920x1080 the factor is min(1280/1920, 720/1080) = 2/3, which gives 1280x720. For
    // 704x576 it would be min(1.82, 1.25) = 1.25, but pictures are not enlarged, so the size stays
    // 704x576.
    const Row rows[] = {
        {"1920x1080", "[INFO]  Video Decoder :: setup_scaler :: 1920x1080 -> 1280x720 (aspect)", 1280, 720},
        {"704x576", "[INFO]  Video Decoder :: setup_scaler :: 704x576 -> 1280x720 (aspect)", 704, 576},
    };
    for (const Row &row : rows) {
        const testsupport::SampleExport &ex = testsupport::sharedSampleExport(oneMinute("h264", row.size));
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const std::vector<EncodedPacket> packets = packetsOf(firstRecording(ex), 4);
        testsupport::LogCapture log;
        VideoDecoder decoder;
        // Quality and box are set before the codec is opened, so this also shows that open_codec
        // does not reset them.
        decoder.set_scaler_quality(SWS_BICUBIC);
        decoder.set_output_size(1280, 720, true);
        ASSERT_TRUE(decoder.open_codec("libx264"));
        for (size_t i = 0; i < packets.size(); ++i) {
            AVFrame *out = decode(decoder, packets[i], true);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->width, row.outW);
            EXPECT_EQ(out->height, row.outH);
            const auto marker = markerOf(out);
            ASSERT_TRUE(marker.has_value());
            EXPECT_EQ(marker->frame, static_cast<int>(i));
        }
        // Four pictures of one size share a single scaler: setting it up again for each would
        // raise this count to 4.
        EXPECT_EQ(log.count(row.setupLine), 1);
        EXPECT_EQ(log.count("return first frame after scale"), 1);
    }
}

TEST_F(VideoDecoderTest, LogsTheFirstFrameOncePerOpen)
{
    SampleSpec setup;
    setup.encoder = "libx264";
    setup.frames = 4;
    // With an interval as long as the sample, packet 0 is the key frame that starts it, and packet
    // 2 cannot be decoded without what came before.
    setup.keyInterval = 4;
    const std::vector<EncodedPacket> packets = sample(setup);
    const QString firstFrame = "[INFO] Video Decoder :: decode frame :: decode success :: return first frame";
    testsupport::LogCapture log;
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.open_codec("libx264"));
    // A picture without its parameter sets yields nothing, silently.
    log.clear();
    EXPECT_EQ(decode(decoder, packets[2], false), nullptr);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    // Starts again at packet 0 on the same decoder: the failed attempt must not spoil the decoding
    // of the full sequence.
    for (const EncodedPacket &packet : packets)
        EXPECT_NE(decode(decoder, packet, false), nullptr);
    EXPECT_EQ(log.count(firstFrame), 1);

    ASSERT_TRUE(decoder.open_codec("libx264"));
    // Opening again on the same object rearms the message, so the total goes from 1 to 2.
    EXPECT_NE(decode(decoder, packets[0], false), nullptr);
    EXPECT_EQ(log.count(firstFrame), 2);
}

TEST_F(VideoDecoderTest, LogsNoDrainWithoutHeldPictures)
{
    SampleSpec setup;
    setup.encoder = "mpeg4";
    setup.frames = 3;
    const std::vector<EncodedPacket> packets = sample(setup);
    testsupport::LogCapture log;
    {
        // The inner scope destroys the decoder before the log is checked, because the drain
        // message would come from the destructor.
        auto decoder = std::make_unique<VideoDecoder>();
        ASSERT_TRUE(decoder->open_codec("mpeg4"));
        for (const EncodedPacket &packet : packets)
            decode(*decoder, packet, false);
    }
    EXPECT_FALSE(log.has("drained"));
}

// A stream that changes size while the decoder still holds pictures of the
// old size: those come out against the new context size and are dropped,
// the getters keep the last handed-out size, and the pictures still held at
// the end are drained by the destructor.
TEST_F(VideoDecoderTest, DropsPicturesOfTheOldSizeAfterASizeChange)
{
    SampleSpec small;
    small.encoder = "libx264";
    small.frames = 8;
    small.keyInterval = 8;
    // With B-frames the decoder has to hold pictures back to put them in display order; this is
    // what leaves old ones inside when the size changes.
    small.bFrames = 2;
    SampleSpec large = small;
    large.width = 640;
    large.height = 360;
    // The numbering goes on across the two samples: 0 to 7 are 320 wide, 8 to 15 are 640 wide, so
    // a marker alone tells the size to expect.
    large.firstNumber = 8;
    std::vector<EncodedPacket> packets = sample(small);
    for (const EncodedPacket &packet : sample(large))
        packets.push_back(packet);

    testsupport::LogCapture log;
    auto decoder = std::make_unique<VideoDecoder>();
    ASSERT_TRUE(decoder->open_codec("h264"));
    std::vector<int> shown;
    for (size_t i = 0; i < packets.size(); ++i) {
        AVFrame *out = decode(*decoder, packets[i], true);
        if (!out) {
            // Before the first picture there is no handed-out size to compare with, so nulls at
            // the start are let through unchecked.
            if (!shown.empty()) {
                EXPECT_EQ(decoder->get_width(), shown.back() < 8 ? 320 : 640) << "packet " << i;
            }
            continue;
        }
        const int marker = mediatest::readStripeMarker(out);
        shown.push_back(marker);
        EXPECT_EQ(out->width, marker < 8 ? 320 : 640) << "marker " << marker;
        EXPECT_EQ(decoder->get_width(), out->width);
    }
    // Pictures 6 and 7 were held when the new size arrived.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(log.count("setup_scaler :: 640x360 -> 640x360"), 1);
    // Destroyed by hand while the log is still capturing; the two drained pictures are 14 and 15.
    decoder.reset();
    EXPECT_EQ(log.count("[INFO] Video Decoder [] :: destruction :: drained 2 pending frames before free_context"), 1);
}

// An HEVC key frame fed again right after itself (the stream reader decodes
// a stream's first part twice) must give its picture again: the decoder
// recognises the repeat and decodes it afresh, whether it keeps a copy of
// the packet or, for one larger than it copies, only its length and digest
// (here a CRA key frame followed by zero bytes, which the decoder skips).
TEST_F(VideoDecoderTest, KeyFrameFedAgainRightAfterItselfGivesItsPictureAgain)
{
    SampleSpec setup;
    setup.encoder = "libx265";
    setup.frames = 4;
    // Four pictures with an interval of 3 make packet 3 the second key frame, one met in the
    // middle of a stream.
    setup.keyInterval = 3;
    const std::vector<EncodedPacket> packets = sample(setup);
    ASSERT_EQ(packets.size(), 4u);
    ASSERT_TRUE(packets[3].key);
    // The padding alone is as long as the copy limit, so together with the packet it is sure to
    // exceed it and takes the path of length and digest.
    const EncodedPacket padded{packets[3].bytes + QByteArray(int(VideoDecoder::kCopiedPacketBytes), '\0'), true};
    for (const EncodedPacket &key : {packets[3], padded}) {
        SCOPED_TRACE(key.bytes.size());
        VideoDecoder decoder;
        ASSERT_TRUE(decoder.open_codec("hevc"));
        // Pictures 0 to 2 come first, so that the key frame is met with earlier pictures already
        // decoded.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(decode(decoder, packets[i], false), nullptr) << "packet " << i;
        ASSERT_NE(decode(decoder, key, false), nullptr);
        EXPECT_NE(decode(decoder, key, false), nullptr) << "fed again";
        // Holds for both packets: the padded one, being over the limit, must not be kept whole.
        EXPECT_LE(decoder.kept_packet_bytes(), VideoDecoder::kCopiedPacketBytes);
    }
}
