#include "display/fisheye/SectorSource.h"

#include "display/fisheye/FisheyeUnwrap.h"
#include "media/ZTScaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace {

int roundedUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

bool cuttable(const AVPixFmtDescriptor *desc)
{
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
}

} // namespace

QRect SectorSource::convertedArea(QRect sampled, int format, int width, int height)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!desc || sampled.isEmpty())
        return {};
    const int stepX = 1 << desc->log2_chroma_w;
    const int stepY = 1 << desc->log2_chroma_h;
    // A picture that ends on part of a chroma sample is converted with
    // chroma positions that depend on its size: it is converted whole.
    if (width % stepX != 0 || height % stepY != 0)
        return QRect(0, 0, width, height);
    const int left = std::max(0, sampled.left() / stepX * stepX);
    int top = std::max(0, sampled.top() / stepY * stepY);
    const int areaWidth = std::min(roundedUp(sampled.right() + 1 - left, kSizeStep), width - left);
    int areaHeight = std::min(roundedUp(sampled.bottom() + 1 - top, kSizeStep), height - top);
    // swscale takes another road (with other rounding) for a picture of an
    // odd height: the part keeps the whole picture's parity, so that both
    // convert alike. With chroma rows of two or more lines the part can
    // always grow down by one; with whole chroma rows it grows up when it
    // ends on the last row.
    if ((areaHeight & 1) != (height & 1)) {
        if (top + areaHeight < height)
            ++areaHeight;
        else if (stepY == 1 && top > 0) {
            --top;
            ++areaHeight;
        }
    }
    return QRect(left, top, areaWidth, areaHeight);
}

ff::FramePtr SectorSource::cutOut(const AVFrame *frame, QRect area)
{
    if (!frame || !cuttable(av_pix_fmt_desc_get(AVPixelFormat(frame->format))))
        return {};
    if (area.left() < 0 || area.top() < 0 || area.right() >= frame->width || area.bottom() >= frame->height)
        return {};
    ff::FramePtr part(av_frame_alloc());
    if (!part || av_frame_ref(part.get(), frame) < 0)
        return {};
    part->crop_left = size_t(area.left());
    part->crop_top = size_t(area.top());
    part->crop_right = size_t(frame->width - 1 - area.right());
    part->crop_bottom = size_t(frame->height - 1 - area.bottom());
    // The area's corners lie on whole chroma samples already: no rounding.
    if (av_frame_apply_cropping(part.get(), AV_FRAME_CROP_UNALIGNED) < 0)
        return {};
    return part;
}

SectorSource::Converted SectorSource::convert(FisheyeUnwrap &unwrap, ZTScaler &scaler, const AVFrame *frame,
                                              int boundWidth, int boundHeight)
{
    if (!frame || frame->width < 1 || frame->height < 1)
        return {};
    const QRect sampled = unwrap.sampledArea(boundWidth, boundHeight);
    if (sampled.isEmpty())
        return {};
    QRect area = convertedArea(sampled, frame->format, frame->width, frame->height);
    ff::FramePtr part = cutOut(frame, area);
    if (!part)
        area = QRect(0, 0, frame->width, frame->height);
    const AVFrame *source = part ? part.get() : frame;
    scaler.setup_scaler(source->width, source->height, source->width, source->height, false,
                        AVPixelFormat(source->format), AV_PIX_FMT_BGRA);
    const AVFrame *bgra = scaler.scale_frame(source);
    if (!bgra || !bgra->data[0] || bgra->width != area.width() || bgra->height != area.height())
        return {};
    return {bgra, area};
}
