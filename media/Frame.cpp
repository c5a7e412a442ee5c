/*
 * Fills and measures frames and moves them between threads. Setting a picture drops stored packet
 * bytes and setting bytes drops the picture, while the cached format, sizes and line sizes follow
 * the picture: set_avframe reads them from the new reference and unref puts them back to their
 * unset values. A filled frame enters the consumer's queue as a raw pointer through handOverFrame,
 * and takeFrontFrame wraps it in an owner again, both under the mutex passed with the queue.
 */
#include "media/Frame.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

Frame::~Frame()
{
    free_timestamp();
    free_data();
    avframe.reset();
    drawoverlay.clear();
    frametag.clear();
}

void Frame::set_avframe(AVFrame *source)
{
    if (!source)
        return;
    // The bytes go before anything can fail, so a failed allocation or reference leaves no stale
    // content behind.
    free_data();
    if (!avframe) {
        avframe.reset(av_frame_alloc());
        if (!avframe)
            return;
    }
    // av_frame_ref expects an empty destination; the former picture's buffers would leak
    // otherwise.
    av_frame_unref(avframe.get());
    if (av_frame_ref(avframe.get(), source) < 0) {
        unref();
        return;
    }
    const AVFrame *f = avframe.get();
    pix_fmt = f->format;
    width = f->width;
    height = f->height;
    linesize_y = f->linesize[0];
    linesize_u = f->linesize[1];
    linesize_v = f->linesize[2];
    // Alignment 1 leaves out row padding: 1920x1080 in yuv420p gives 3110400. An error code is
    // stored as 0.
    const int packed = av_image_get_buffer_size(static_cast<AVPixelFormat>(f->format), f->width, f->height, 1);
    pixel_bytes = packed < 0 ? 0 : packed;
    real_bytes = framePlaneBytes(f);
    alloc_bytes = frameBufferBytes(f);
}

void Frame::set_data(const uint8_t *bytes, int count)
{
    // This also sets width, height and pix_fmt to -1, so a producer that sets them by hand must do
    // so after set_data.
    unref();
    free_data();
    if (!bytes || count <= 0)
        return;
    data.reset(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(count))));
    if (!data)
        return;
    std::memcpy(data.get(), bytes, static_cast<size_t>(count));
    data_size = count;
}

void Frame::set_timestamp(const char *text)
{
    free_timestamp();
    if (!text)
        return;
    // Reads no further than the limit: a text of 200 characters becomes 128 plus the terminator.
    const size_t length = strnlen(text, kMaxTimestampLength);
    timestamp.reset(static_cast<char *>(std::malloc(length + 1)));
    if (!timestamp)
        return;
    std::memcpy(timestamp.get(), text, length);
    timestamp.get()[length] = '\0';
}

void Frame::unref()
{
    if (avframe)
        av_frame_unref(avframe.get());
    pix_fmt = -1;
    width = -1;
    height = -1;
    pixel_bytes = 0;
    real_bytes = 0;
    alloc_bytes = 0;
    linesize_y = 0;
    linesize_u = 0;
    linesize_v = 0;
}

void Frame::free_data()
{
    data.reset();
    data_size = 0;
}

void Frame::free_timestamp()
{
    timestamp.reset();
}

QString Frame::debug_string() const
{
    if (!avframe)
        return QStringLiteral("[Frame] <null avframe>");
    const AVFrame *f = avframe.get();
    const char *fmtName = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
    return QStringLiteral("[Frame] %1x%2 fmt=%3 | ls[Y:%4 U:%5 V:%6] | bytes[pixel=%7 real=%8 alloc=%9]")
        .arg(f->width)
        .arg(f->height)
        .arg(QString::fromLatin1(fmtName ? fmtName : "unknown"))
        .arg(linesize_y)
        .arg(linesize_u)
        .arg(linesize_v)
        .arg(pixel_bytes)
        .arg(real_bytes)
        .arg(alloc_bytes);
}

int64_t framePlaneBytes(const AVFrame *frame)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        return 0;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!desc)
        return 0;
    // Marked per plane because components can share one: U and V of NV12 both lie in plane 1,
    // which must count once.
    bool used[AV_NUM_DATA_POINTERS] = {};
    for (int c = 0; c < desc->nb_components; ++c) {
        const int plane = desc->comp[c].plane;
        if (plane >= 0 && plane < AV_NUM_DATA_POINTERS)
            used[plane] = true;
    }
    // Rounded up, so a 4:2:0 picture 1081 rows high has 541 chroma rows.
    const int chromaRows = AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
    int64_t total = 0;
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
        if (!used[p] || !frame->data[p] || frame->linesize[p] == 0)
            continue;
        const int64_t rows = p == 0 ? frame->height : chromaRows;
        // Line sizes are negative for pictures stored bottom-up.
        total += static_cast<int64_t>(std::abs(frame->linesize[p])) * rows;
    }
    return total;
}

// Counts whole buffers, padding included; a buffer shared by several frames counts in full for
// each.
int64_t frameBufferBytes(const AVFrame *frame)
{
    if (!frame)
        return 0;
    int64_t total = 0;
    for (const AVBufferRef *buf : frame->buf) {
        if (buf)
            total += static_cast<int64_t>(buf->size);
    }
    for (int i = 0; i < frame->nb_extended_buf; ++i) {
        if (frame->extended_buf[i])
            total += static_cast<int64_t>(frame->extended_buf[i]->size);
    }
    return total;
}

void handOverFrame(std::unique_ptr<Frame> frame, FrameQueue &queue, QMutex &mutex)
{
    if (!frame)
        return;
    QMutexLocker lock(&mutex);
    queue.push_back(frame.release());
}

std::unique_ptr<Frame> takeFrontFrame(FrameQueue &queue, QMutex &mutex)
{
    QMutexLocker lock(&mutex);
    if (queue.empty())
        return nullptr;
    // Owned again before the pop, which removes just the pointer.
    std::unique_ptr<Frame> frame(queue.front());
    queue.pop_front();
    return frame;
}
