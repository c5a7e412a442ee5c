/*
 * Checks how the scaler sizes its output, when it keeps or rebuilds its conversion state, and
 * which colour range and matrix it applies. The tests feed flat pictures, so a single pixel is
 * enough to judge a conversion. setup_scaler prepares the output and scale_frame converts,
 * adapting first if the picture does not match the current source. Results come back in a frame
 * that the scaler owns, and captured log lines show when the colour settings were changed.
 */
#include "media/ZTScaler.h"

#include "tests/common/LogCapture.h"
#include "tests/media/EncodedSamples.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A flat grey picture with luma y and neutral chroma.
ff::FramePtr flatPicture(int width, int height, AVPixelFormat format, uint8_t y)
{
    ff::FramePtr frame = mediatest::allocPicture(width, height, format);
    if (!frame)
        return nullptr;
    // Rows start linesize bytes apart, which may exceed the width because of alignment padding, so
    // the plane is filled row by row.
    for (int row = 0; row < height; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], y, width);
    // Planes 1 and 2 are taken as half height, rounded up, so 5 luma rows need 3 chroma rows; this
    // suits 4:2:0 planar formats. 128 is the zero point of chroma.
    for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < (height + 1) / 2; ++row)
            std::memset(frame->data[plane] + row * frame->linesize[plane], 128, frame->linesize[plane]);
    }
    return frame;
}

// BGRA stores blue in byte 0 and green in byte 1. With neutral chroma the three colours come out
// equal, so green alone gives the grey level.
uint8_t firstGreen(const AVFrame *bgra)
{
    return bgra->data[0][1];
}

} // namespace

TEST(ZTScaler, FitsIntoTheBoxWithoutEnlarging)
{
    struct Row
    {
        const char *name;
        int srcW, srcH, boxW, boxH;
        bool aspect;
        int outW, outH;
    };
    // With aspect kept, the smaller of the two side ratios applies to both sides and is capped at
    // 1. For the square box that is 1000/1920, and 1080 times it is 562.5, cut to 562. For the
    // one-pixel box the height would be 0.56 and is raised to 1.
    const Row rows[] = {
        {"same proportions", 1920, 1080, 1280, 720, true, 1280, 720},
        {"square box", 1920, 1080, 1000, 1000, true, 1000, 562},
        {"truncated, not rounded", 1920, 1080, 1366, 768, true, 1365, 768},
        {"smaller source stays", 704, 576, 1280, 720, true, 704, 576},
        {"one-pixel box", 1920, 1080, 1, 1, true, 1, 1},
        {"without aspect the box is taken as it is", 704, 576, 1280, 720, false, 1280, 720},
        {"no box means source size", 640, 360, 0, 0, true, 640, 360},
    };
    for (const Row &row : rows) {
        // A new scaler for each row keeps the box of the previous row from influencing the result.
        ZTScaler scaler;
        scaler.setup_scaler(row.srcW, row.srcH, row.boxW, row.boxH, row.aspect, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        ASSERT_TRUE(scaler.is_configured()) << row.name;
        EXPECT_EQ(scaler.get_dst_width(), row.outW) << row.name;
        EXPECT_EQ(scaler.get_dst_height(), row.outH) << row.name;
        ASSERT_NE(scaler.get_output_frame(), nullptr);
        EXPECT_EQ(scaler.get_output_frame()->width, row.outW) << row.name;
    }
}

TEST(ZTScaler, ReusesItsContextAndSurvivesAnInvalidSetup)
{
    testsupport::LogCapture log;
    ZTScaler scaler;
    scaler.set_name("t");
    scaler.setup_scaler(320, 180, 160, 90, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    ASSERT_TRUE(scaler.is_configured());
    AVFrame *out = scaler.get_output_frame();
    // The first setup logs its colour settings; without clearing them the emptiness check below
    // would fail.
    log.clear();

    scaler.setup_scaler(320, 180, 160, 90, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    // A quality change between two equal setups must not replace the output frame, so a pointer
    // fetched earlier stays valid.
    scaler.set_video_quality(SWS_POINT);
    scaler.setup_scaler(320, 180, 160, 90, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    EXPECT_EQ(scaler.get_output_frame(), out);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();

    // The zero width is refused and leaves the scaler unconfigured, yet the next picture brings
    // its own size: 320x180 is fitted into 160x90 and conversion works again.
    scaler.setup_scaler(0, 180, 160, 90, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    EXPECT_TRUE(log.has("[WARN] ZTScaler [t] :: setup_scaler invalid src size"));
    EXPECT_FALSE(scaler.is_configured());
    ff::FramePtr picture = flatPicture(320, 180, AV_PIX_FMT_YUV420P, 100);
    AVFrame *converted = scaler.scale_frame(picture.get());
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->width, 160);
}

TEST(ZTScaler, ReconfiguresForAnotherSourceSizeWithTheStoredBox)
{
    ZTScaler scaler;
    // The output is 320x180 at this point, as nothing is enlarged. The larger picture must then be
    // fitted into the 1280x720 box, not into that earlier output size.
    scaler.setup_scaler(320, 180, 1280, 720, true, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    ff::FramePtr large = flatPicture(1920, 1080, AV_PIX_FMT_YUV420P, 100);
    AVFrame *out = scaler.scale_frame(large.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 1280);
    EXPECT_EQ(out->height, 720);
    EXPECT_EQ(scaler.get_src_width(), 1920);
    // The size is unchanged here, so the pixel format alone must trigger the reconfiguration.
    ff::FramePtr yuvj = flatPicture(1920, 1080, AV_PIX_FMT_YUVJ420P, 100);
    ASSERT_NE(scaler.scale_frame(yuvj.get()), nullptr);
    EXPECT_EQ(scaler.get_src_pix_fmt(), AV_PIX_FMT_YUVJ420P);
}

TEST(ZTScaler, NoConversionWithoutContext)
{
    ZTScaler scaler;
    ff::FramePtr picture = flatPicture(64, 32, AV_PIX_FMT_YUV420P, 100);
    // Unlike after a refused setup, no target was ever given, so even a valid picture cannot be
    // converted.
    EXPECT_EQ(scaler.scale_frame(picture.get()), nullptr);
    EXPECT_EQ(scaler.scale_frame(nullptr), nullptr);
}

// Luma 235 is white in limited range and a light grey in full range; the
// output tells which range the scaler applied.
TEST(ZTScaler, ColourRangeFollowsTheFrameOrItsFormat)
{
    struct Row
    {
        const char *name;
        AVPixelFormat format;
        AVColorRange range;
        bool full;
    };
    // A range marked on the frame wins over the one its format implies; the format decides when
    // the range is unspecified.
    const Row rows[] = {
        {"YUV420P unspecified is limited", AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, false},
        {"YUVJ420P unspecified is full", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, true},
        {"YUV420P marked JPEG is full", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true},
        {"YUVJ420P marked MPEG is limited", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG, false},
    };
    for (const Row &row : rows) {
        testsupport::LogCapture log;
        ZTScaler scaler;
        scaler.setup_scaler(64, 32, 0, 0, false, row.format, AV_PIX_FMT_BGRA);
        ff::FramePtr picture = flatPicture(64, 32, row.format, 235);
        picture->color_range = row.range;
        AVFrame *out = scaler.scale_frame(picture.get());
        ASSERT_NE(out, nullptr) << row.name;
        if (row.full) {
            // Full range leaves 235 as it is. Limited range stretches 16..235 to 0..255, so (235 -
            // 16) * 255 / 219 gives 255. The tolerances absorb rounding in the conversion.
            EXPECT_NEAR(firstGreen(out), 235, 2) << row.name;
            EXPECT_TRUE(log.has("colorspace set: src=full dst=limited cs=5")) << row.name;
        } else {
            EXPECT_GE(firstGreen(out), 253) << row.name;
        }
    }
}

TEST(ZTScaler, ColourSpaceIsSetOnlyWhenItChanges)
{
    testsupport::LogCapture log;
    ZTScaler scaler;
    scaler.set_name("cs");
    scaler.setup_scaler(64, 32, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    // Setup already applies colour settings, before a picture has been seen.
    EXPECT_EQ(log.count("colorspace set: src=limited dst=limited cs=5"), 1);
    ff::FramePtr picture = flatPicture(64, 32, AV_PIX_FMT_YUV420P, 100);

    picture->colorspace = AVCOL_SPC_BT709;
    ASSERT_NE(scaler.scale_frame(picture.get()), nullptr);
    EXPECT_EQ(log.count("[DEBUG] ZTScaler [cs] :: colorspace set: src=limited dst=limited cs=1"), 1);
    // An unspecified colour space must lead back to the default, not keep the BT.709 of the
    // previous picture.
    picture->colorspace = AVCOL_SPC_UNSPECIFIED;
    ASSERT_NE(scaler.scale_frame(picture.get()), nullptr);
    EXPECT_EQ(log.count("colorspace set: src=limited dst=limited cs=5"), 2);
    // Nothing changed since the last picture, so the total stays at three: setup, BT.709 and the
    // return to the default.
    ASSERT_NE(scaler.scale_frame(picture.get()), nullptr);
    EXPECT_EQ(log.count("colorspace set:"), 3);
}

TEST(ZTScaler, ReferencedOutputStaysUntouchedByTheNextConversion)
{
    ZTScaler scaler;
    scaler.setup_scaler(64, 32, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
    ff::FramePtr dark = flatPicture(64, 32, AV_PIX_FMT_YUV420P, 16);
    ff::FramePtr light = flatPicture(64, 32, AV_PIX_FMT_YUV420P, 235);
    AVFrame *out = scaler.scale_frame(dark.get());
    ASSERT_NE(out, nullptr);
    // The second reference makes the buffer shared, so the scaler has to write elsewhere. It also
    // keeps the old memory allocated, so a new buffer cannot land on the same address and the
    // comparison below is meaningful.
    AVBufferRef *held = av_buffer_ref(out->buf[0]);
    // Saved now because the next conversion points the same output frame at another buffer.
    const uint8_t *heldPixels = out->data[0];
    const uint8_t *bufferBefore = out->buf[0]->data;

    out = scaler.scale_frame(light.get());
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out->buf[0]->data, bufferBefore);
    EXPECT_LE(heldPixels[1], 2);
    EXPECT_GE(out->data[0][1], 253);
    // From here on heldPixels may dangle and must not be read.
    av_buffer_unref(&held);

    // Without a reference held elsewhere the buffer is reused.
    const uint8_t *reused = out->buf[0]->data;
    out = scaler.scale_frame(dark.get());
    EXPECT_EQ(out->buf[0]->data, reused);
}
