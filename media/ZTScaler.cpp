/*
 * Turns pictures of one size and pixel format into another through swscale. setup_scaler builds
 * the context and the output frame; the scale calls all end in convert, which rebuilds both when
 * the source differs from the set-up, sets the colour details and writes into the one output
 * frame. A set-up has to succeed first, since convert gives null while there is no context. The
 * mutex is not recursive, so the public methods that take it must not be called with it held.
 */
#include "media/ZTScaler.h"

#include "app/base/Logging.h"

#include <algorithm>

namespace {

constexpr int kRangeUnset = -1;
// Colour range passed to sws_setColorspaceDetails for an AVFrame range.
int rangeOfFrame(const AVFrame *frame, int srcFormat)
{
    if (frame->color_range == AVCOL_RANGE_JPEG)
        return 1;
    if (frame->color_range == AVCOL_RANGE_MPEG)
        return 0;
    // A frame that states neither range is judged by its pixel format: YUVJ420P gives 1, plain
    // YUV420P gives 0.
    return ZTScaler::isFullRangeFormat(srcFormat) ? 1 : 0;
}

struct FittedSize
{
    int width;
    int height;
};

// Needs source and box sizes of at least 1, which setup_scaler ensures before the divisions.
// Without keepAspect the box is taken as it is, so the picture may be stretched or enlarged.
FittedSize fitIntoBox(int srcWidth, int srcHeight, int width, int height, bool keepAspect)
{
    if (!keepAspect)
        return {width, height};
    const double srcRatio = static_cast<double>(srcWidth) / srcHeight;
    const double boxRatio = static_cast<double>(width) / height;
    // The tighter side sets the scale: 1920x1080 into 960x960 has the wider ratio, so s is 960 /
    // 1920 = 0.5 and the result 960x540.
    double s = srcRatio > boxRatio ? static_cast<double>(width) / srcWidth : static_cast<double>(height) / srcHeight;
    // Caps the scale at 1: 320x240 into 1920x1080 stays 320x240. The max below keeps a very flat
    // or narrow picture from being cut to a side of 0.
    s = std::min(s, 1.0);
    return {std::max(1, static_cast<int>(s * srcWidth)), std::max(1, static_cast<int>(s * srcHeight))};
}

} // namespace

ZTScaler::ZTScaler(QObject *parent) : QObject(parent) {}

ZTScaler::~ZTScaler()
{
    // Cleared before the mutex is taken, so new calls to convert are refused while a conversion
    // holding the mutex is still waited for.
    alive.store(false);
    QMutexLocker lock(&mutex);
    release();
    configured.store(false);
}

// Tells the range from the format alone. BGRA is not in the list, so a BGRA target counts as
// limited here.
bool ZTScaler::isFullRangeFormat(int format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P;
}

int ZTScaler::swsColorspaceFor(int colorspace)
{
    switch (colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // An unspecified colour space lands here too and gets swscale's default, the BT.601
        // coefficients.
        return SWS_CS_DEFAULT;
    }
}

void ZTScaler::setup_scaler(int srcWidth, int srcHeight, int boxWidth, int boxHeight, bool keepAspect,
                            AVPixelFormat srcFormat, AVPixelFormat dstFormat)
{
    QMutexLocker lock(&mutex);
    // Remembered as requested, before any fitting, so that convert can fit a source of another
    // size into the same box later.
    req_width = boxWidth;
    req_height = boxHeight;
    keep_aspect = keepAspect;
    if (srcWidth < 1 || srcHeight < 1) {
        logMessage(QStringLiteral("[WARN] ZTScaler [%1] :: setup_scaler invalid src size").arg(name));
        configured.store(false);
        return;
    }
    // A box side below 1 takes the source's side. Source 1280x720 with box 640x0 gives 640x720,
    // which keepAspect then fits to 640x360.
    const int width = boxWidth > 0 ? boxWidth : srcWidth;
    const int height = boxHeight > 0 ? boxHeight : srcHeight;
    const FittedSize out = fitIntoBox(srcWidth, srcHeight, width, height, keepAspect);

    // A repeated set-up keeps the context and the frame already handed out. The swscale flags are
    // not part of the comparison.
    const bool same = sws_ctx && out_frame && srcWidth == src_width && srcHeight == src_height &&
                      out.width == dst_width && out.height == dst_height && srcFormat == src_fmt &&
                      dstFormat == dst_fmt;
    if (same)
        return;

    // Has to come before the assignments below, because release sets the sizes to 0.
    release();
    src_fmt = srcFormat;
    dst_fmt = dstFormat;
    src_width = srcWidth;
    src_height = srcHeight;
    dst_width = out.width;
    dst_height = out.height;
    sws_ctx.reset(sws_getContext(srcWidth, srcHeight, srcFormat, out.width, out.height, dstFormat, flags, nullptr,
                                 nullptr, nullptr));
    if (!sws_ctx) {
        logMessage(QStringLiteral("[ERROR] ZTScaler [%1] :: sws_getContext failed").arg(name));
        fail();
        return;
    }
    // A first setting from the formats alone; convert replaces it when a frame states another
    // range or colour space.
    apply_colorspace(isFullRangeFormat(srcFormat), isFullRangeFormat(dstFormat), SWS_CS_DEFAULT);

    out_frame.reset(av_frame_alloc());
    if (!out_frame) {
        logMessage(QStringLiteral("[ERROR] ZTScaler [%1] :: av_frame_alloc failed").arg(name));
        fail();
        return;
    }
    // av_frame_get_buffer reads format, width and height to size the planes, so they are set
    // first.
    out_frame->format = dstFormat;
    out_frame->width = out.width;
    out_frame->height = out.height;
    // With 32-byte alignment a row may be longer than its pixels, so readers step by linesize and
    // not by width.
    const int ret = av_frame_get_buffer(out_frame.get(), 32);
    if (ret < 0) {
        logMessage(QStringLiteral("[ERROR] ZTScaler [%1] :: av_frame_get_buffer failed: %2").arg(name).arg(ret));
        fail();
        return;
    }
    logMessage(QStringLiteral("[DEBUG] ZTScaler [%1] :: setup OK: dst=%2x%3 data0=%4 ls0=%5")
                   .arg(name)
                   .arg(out_frame->width)
                   .arg(out_frame->height)
                   .arg(reinterpret_cast<quintptr>(out_frame->data[0]))
                   .arg(out_frame->linesize[0]));
    configured.store(true);
}

// Leaves no context or frame, so convert gives null until a later setup_scaler succeeds. The
// requested box survives.
void ZTScaler::fail()
{
    release();
    configured.store(false);
}

AVFrame *ZTScaler::scale_frame(const AVFrame *source)
{
    if (!source)
        return nullptr;
    return convert(source->data, source->linesize, source->width, source->height,
                   static_cast<AVPixelFormat>(source->format), rangeOfFrame(source, source->format),
                   swsColorspaceFor(source->colorspace));
}

AVFrame *ZTScaler::scale_data(const uint8_t *const planes[], const int lineSizes[], int srcWidth, int srcHeight,
                              AVPixelFormat srcFormat)
{
    return convert(planes, lineSizes, srcWidth, srcHeight, srcFormat, kRangeUnset, SWS_CS_DEFAULT);
}

// Takes the source format from the last set-up. The lock ends with the inner block because convert
// locks the same mutex again.
AVFrame *ZTScaler::scale_data(const uint8_t *const planes[], const int lineSizes[], int srcWidth, int srcHeight)
{
    AVPixelFormat format;
    {
        QMutexLocker lock(&mutex);
        format = static_cast<AVPixelFormat>(src_fmt);
    }
    return scale_data(planes, lineSizes, srcWidth, srcHeight, format);
}

// srcRange is 1 (full), 0 (limited) or kRangeUnset to decide by the format.
AVFrame *ZTScaler::convert(const uint8_t *const planes[], const int lineSizes[], int srcWidth, int srcHeight,
                           AVPixelFormat srcFormat, int srcRange, int colorspace)
{
    QMutexLocker lock(&mutex);
    if (!alive.load() || !planes || !planes[0] || !sws_ctx || !out_frame)
        return nullptr;
    // The source changed in mid-stream: set up again for it with the same box, aspect choice and
    // target format.
    if (srcWidth != src_width || srcHeight != src_height || srcFormat != src_fmt) {
        const int boxWidth = req_width;
        const int boxHeight = req_height;
        const bool keepAspect = keep_aspect;
        const auto dstFormat = static_cast<AVPixelFormat>(dst_fmt);
        // setup_scaler takes the mutex itself and would deadlock if it were still held. The
        // settings it needs were copied under the lock.
        lock.unlock();
        setup_scaler(srcWidth, srcHeight, boxWidth, boxHeight, keepAspect, srcFormat, dstFormat);
        lock.relock();
        // The new set-up may have failed and left neither context nor frame.
        if (!sws_ctx || !out_frame)
            return nullptr;
    }
    // Counted before av_frame_make_writable, which gives the frame a buffer of its own and so
    // hides that the old one was shared.
    if (!av_frame_is_writable(out_frame.get()))
        fresh_buffers.fetch_add(1);
    // A caller may have kept a reference to the last picture; writing into that buffer would
    // change the picture it holds.
    const int ret = av_frame_make_writable(out_frame.get());
    if (ret < 0) {
        logMessage(QStringLiteral("[WARN] ZTScaler [%1] :: av_frame_make_writable failed: %2").arg(name).arg(ret));
        return nullptr;
    }
    const bool fullIn = srcRange == kRangeUnset ? isFullRangeFormat(srcFormat) : srcRange == 1;
    apply_colorspace(fullIn, isFullRangeFormat(dst_fmt), colorspace);
    const int rows = sws_scale(sws_ctx.get(), planes, lineSizes, 0, srcHeight, out_frame->data, out_frame->linesize);
    if (rows < 1)
        return nullptr;
    return out_frame.get();
}

void ZTScaler::apply_colorspace(bool srcFull, bool dstFull, int colorspace)
{
    if (!sws_ctx)
        return;
    const int srcRange = srcFull ? 1 : 0;
    const int dstRange = dstFull ? 1 : 0;
    // convert calls this for each picture, so unchanged settings return early.
    if (srcRange == last_src_range && dstRange == last_dst_range && colorspace == last_colorspace)
        return;
    const int *table = sws_getCoefficients(colorspace);
    // Neutral picture settings: brightness 0, contrast and saturation 1 << 16, which is 1.0 in
    // 16.16 fixed point.
    const int ret = sws_setColorspaceDetails(sws_ctx.get(), table, srcRange, table, dstRange, 0, 1 << 16, 1 << 16);
    if (ret < 0) {
        logMessage(QStringLiteral("[WARN] ZTScaler [%1] :: sws_setColorspaceDetails failed: %2").arg(name).arg(ret));
        return;
    }
    // Stored only after success, so a refused setting is tried again with the next picture.
    last_src_range = srcRange;
    last_dst_range = dstRange;
    last_colorspace = colorspace;
    logMessage(QStringLiteral("[DEBUG] ZTScaler [%1] :: colorspace set: src=%2 dst=%3 cs=%4")
                   .arg(name, srcFull ? QStringLiteral("full") : QStringLiteral("limited"),
                        dstFull ? QStringLiteral("full") : QStringLiteral("limited"))
                   .arg(colorspace));
}

void ZTScaler::release()
{
    out_frame.reset();
    sws_ctx.reset();
    src_width = 0;
    src_height = 0;
    dst_width = 0;
    dst_height = 0;
    // -1 equals neither range value, so a new context gets its colour details even when the colour
    // space is the same as before.
    last_src_range = -1;
    last_dst_range = -1;
}

void ZTScaler::set_video_quality(int swsFlags)
{
    if (!alive.load()) {
        logMessage(QStringLiteral("[WARN] ZTScaler :: set video quality called after destructor!"));
        return;
    }
    QMutexLocker lock(&mutex);
    // Read when setup_scaler creates a context; the present one keeps the flags it was built with.
    flags = swsFlags;
}

void ZTScaler::set_name(const QString &value)
{
    QMutexLocker lock(&mutex);
    name = value;
}

// The size getters return 0 before the first set-up and after a failed one.
int ZTScaler::get_src_width()
{
    QMutexLocker lock(&mutex);
    return src_width;
}

int ZTScaler::get_src_height()
{
    QMutexLocker lock(&mutex);
    return src_height;
}

int ZTScaler::get_dst_width()
{
    QMutexLocker lock(&mutex);
    return dst_width;
}

int ZTScaler::get_dst_height()
{
    QMutexLocker lock(&mutex);
    return dst_height;
}

int ZTScaler::get_src_pix_fmt()
{
    QMutexLocker lock(&mutex);
    return src_fmt;
}

int ZTScaler::get_dst_pix_fmt()
{
    QMutexLocker lock(&mutex);
    return dst_fmt;
}

AVFrame *ZTScaler::get_output_frame()
{
    QMutexLocker lock(&mutex);
    return out_frame.get();
}
