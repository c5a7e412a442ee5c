/*
 * Draws numbered test pictures straight into YUV planes. The constructor paints the camera's
 * background once; paint() copies it, then adds the moving bar and last the marker cells that
 * encode file and frame number. image() runs the same paint() on a temporary frame and converts
 * the result to RGB, so stills and video frames come from the same drawing code.
 */
#include "tools/FramePainter.h"

#include "tools/SampleMarker.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <cstring>

namespace sampleexport {

namespace {

// White and black of limited-range 8-bit video, not 255 and 0.
constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;

void copyPlanes(const AVFrame *from, AVFrame *to, int width, int height)
{
    av_image_copy(to->data, to->linesize, const_cast<const uint8_t **>(from->data), from->linesize,
                  AVPixelFormat(to->format), width, height);
}

} // namespace

FramePainter::FramePainter(int width, int height, int camera)
    : width_(width), height_(height), camera_(camera), background_(av_frame_alloc())
{
    background_->format = AV_PIX_FMT_YUV420P;
    background_->width = width;
    background_->height = height;
    av_frame_get_buffer(background_.get(), 0);
    paintBackground(background_.get());
}

void FramePainter::paintBackground(AVFrame *f) const
{
    // Mid-range luma only, so that nothing but the marker is near black or
    // white; the chroma tint tells the cameras apart.
    const int base = 70 + 25 * ((camera_ - 1) % 4);
    // Camera 1 runs from 70 at the top to 119, camera 4 from 145 to 194, so the bar's 200 stays
    // brighter than the background.
    for (int y = 0; y < height_; ++y)
        std::memset(f->data[0] + y * f->linesize[0], base + y * 50 / height_, size_t(width_));
    const uint8_t u = uint8_t(96 + 32 * (camera_ % 3));
    const uint8_t v = uint8_t(160 - 24 * (camera_ % 4));
    // Chroma planes have half the width and height, rounded down here, so the picture size should
    // be even.
    for (int y = 0; y < height_ / 2; ++y) {
        std::memset(f->data[1] + y * f->linesize[1], u, size_t(width_ / 2));
        std::memset(f->data[2] + y * f->linesize[2], v, size_t(width_ / 2));
    }
}

void FramePainter::paint(AVFrame *f, int file, int frame) const
{
    // Copying the whole background first also wipes what the frame held before, so a target can be
    // reused.
    copyPlanes(background_.get(), f, width_, height_);
    const int band = samplemarker::bandHeight(height_);
    // A moving bar below the band gives the encoder motion to code.
    const int barW = std::max(2, width_ / 16) & ~1;
    // The bar moves 4 pixels per picture and wraps before the right edge: at width 640 it is 40
    // wide and is back at 0 in picture 150. Both values are kept even.
    const int barX = ((frame * 4) % (width_ - barW)) & ~1;
    for (int y = band + 2; y < height_; ++y)
        std::memset(f->data[0] + y * f->linesize[0] + barX, 200, size_t(barW));
    const auto cells = samplemarker::encode(file, frame);
    for (int i = 0; i < samplemarker::kCells; ++i) {
        const int x0 = samplemarker::cellBegin(i, width_);
        const int x1 = samplemarker::cellEnd(i, width_);
        const uint8_t value = cells[i] ? kWhite : kBlack;
        for (int y = 0; y < band; ++y)
            std::memset(f->data[0] + y * f->linesize[0] + x0, value, size_t(x1 - x0));
    }
    // Neutral chroma removes the camera tint from the marker. Rounding up covers an odd band: 9
    // luma rows need 5 chroma rows.
    for (int y = 0; y < (band + 1) / 2; ++y) {
        std::memset(f->data[1] + y * f->linesize[1], 128, size_t(width_ / 2));
        std::memset(f->data[2] + y * f->linesize[2], 128, size_t(width_ / 2));
    }
}

QImage FramePainter::image(int file, int frame) const
{
    ff::FramePtr yuv(av_frame_alloc());
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = width_;
    yuv->height = height_;
    av_frame_get_buffer(yuv.get(), 0);
    paint(yuv.get(), file, frame);
    QImage out(width_, height_, QImage::Format_RGB888);
    ff::SwsContextPtr sws(sws_getContext(width_, height_, AV_PIX_FMT_YUV420P, width_, height_, AV_PIX_FMT_RGB24,
                                         SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    uint8_t *dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    // QImage pads its rows to 4 bytes, so the stride comes from the image and not from width times
    // 3.
    int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), yuv->data, yuv->linesize, 0, height_, dst, dstStride);
    return out;
}

} // namespace sampleexport
