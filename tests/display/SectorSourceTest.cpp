// The unwrapped sector made from only the part of the decoded picture its
// samples fall in, against the same sector made from the whole picture
// converted to BGRA: both must agree to the byte, for pictures of several
// layouts (chroma halved both ways, one way, interleaved, none) and odd sizes.
#include "display/fisheye/FisheyeUnwrap.h"
#include "display/fisheye/SectorSource.h"
#include "media/ZTScaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <vector>

namespace {

// A decoded picture whose every byte differs from its neighbours, so that a
// shifted plane or chroma sample shows in the result.
ff::FramePtr patternFrame(AVPixelFormat format, int width, int height)
{
    ff::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane]; ++plane) {
        const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(x * 7 + y * 13 + plane * 101);
        }
    }
    return frame;
}

void usePointSampling(ZTScaler &scaler, const AVFrame *frame)
{
    scaler.set_video_quality(16);
    scaler.setup_scaler(frame->width, frame->height, frame->width, frame->height, false,
                        AVPixelFormat(frame->format), AV_PIX_FMT_BGRA);
}

TEST(SectorSource, ThePartConvertedUnwrapsLikeTheWholePicture)
{
    struct Case
    {
        AVPixelFormat format;
        int width, height;
        bool cutOut; // some sector is converted from less than the whole picture
    };
    // An odd size with halved chroma is converted whole.
    const Case cases[] = {{AV_PIX_FMT_YUV420P, 320, 242, true}, {AV_PIX_FMT_YUV420P, 321, 241, false},
                          {AV_PIX_FMT_YUVJ420P, 320, 240, true}, {AV_PIX_FMT_NV12, 322, 180, true},
                          {AV_PIX_FMT_YUV422P, 256, 201, true},  {AV_PIX_FMT_BGR24, 255, 255, true}};
    for (const Case &c : cases) {
        const ff::FramePtr frame = patternFrame(c.format, c.width, c.height);
        ASSERT_TRUE(frame) << av_get_pix_fmt_name(c.format);
        ZTScaler whole;
        usePointSampling(whole, frame.get());
        const AVFrame *all = whole.scale_frame(frame.get());
        ASSERT_TRUE(all && all->data[0]);
        ZTScaler partScaler;
        usePointSampling(partScaler, frame.get());
        bool cut = false;
        // The view's bounds (the codec size) may be smaller than the picture.
        for (const QSize bound : {QSize(c.width, c.height), QSize(c.width - 40, c.height - 31)}) {
            for (const float pan : {0.0f, 90.0f, 170.0f, 271.0f, 359.0f}) {
                const QString what = QStringLiteral("%1 %2x%3 bound %4x%5 pan %6")
                                         .arg(av_get_pix_fmt_name(c.format))
                                         .arg(c.width)
                                         .arg(c.height)
                                         .arg(bound.width())
                                         .arg(bound.height())
                                         .arg(pan);
                FisheyeUnwrap reference;
                reference.setSizes(c.width, c.height, 200, 120);
                reference.computeSector(pan, 40, 70);
                std::vector<uint8_t> expected(200 * 120 * 4, 0x55);
                reference.unwrap(all->data[0], all->linesize[0], bound.width(), bound.height(), expected.data(),
                                 200 * 4);

                FisheyeUnwrap unwrap;
                unwrap.setSizes(c.width, c.height, 200, 120);
                unwrap.computeSector(pan, 40, 70);
                const SectorSource::Converted part =
                    SectorSource::convert(unwrap, partScaler, frame.get(), bound.width(), bound.height());
                ASSERT_TRUE(part.bgra) << what.toStdString();
                EXPECT_TRUE(part.area.contains(unwrap.sampledArea(bound.width(), bound.height())))
                    << what.toStdString();
                cut = cut || part.area.width() * part.area.height() < c.width * c.height;
                std::vector<uint8_t> got(200 * 120 * 4, 0x55);
                unwrap.unwrapArea(part.bgra->data[0], part.bgra->linesize[0], part.area, bound.width(),
                                  bound.height(), got.data(), 200 * 4);
                EXPECT_EQ(got, expected) << what.toStdString();
            }
        }
        EXPECT_EQ(cut, c.cutOut) << av_get_pix_fmt_name(c.format) << " " << c.width << "x" << c.height;
    }
}

TEST(SectorSource, TheConvertedAreaStartsOnWholeChromaSamplesAndStaysInThePicture)
{
    struct Case
    {
        AVPixelFormat format;
        QRect sampled;
        QRect area;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, QRect(11, 7, 30, 20), QRect(10, 6, 64, 64)},
        {AV_PIX_FMT_YUV422P, QRect(11, 7, 30, 20), QRect(10, 7, 64, 64)},
        {AV_PIX_FMT_BGR24, QRect(11, 7, 30, 20), QRect(11, 7, 64, 64)},
        // Near the picture's right and bottom edges the size is cut there.
        {AV_PIX_FMT_YUV420P, QRect(281, 201, 30, 30), QRect(280, 200, 40, 40)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SectorSource::convertedArea(c.sampled, c.format, 320, 240), c.area) << av_get_pix_fmt_name(c.format);
    EXPECT_EQ(SectorSource::convertedArea(QRect(11, 7, 30, 20), AV_PIX_FMT_YUV420P, 321, 240), QRect(0, 0, 321, 240))
        << "half a chroma sample at the right edge: the whole picture";
    EXPECT_EQ(SectorSource::convertedArea(QRect(11, 7, 30, 20), AV_PIX_FMT_YUV422P, 320, 241), QRect(10, 7, 64, 65))
        << "an odd height keeps an odd height";
    EXPECT_TRUE(SectorSource::convertedArea(QRect(), AV_PIX_FMT_YUV420P, 320, 240).isEmpty());
}

} // namespace
