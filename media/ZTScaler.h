#pragma once

#include "media/FFmpegPtr.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// Converts decoded pictures to the format and size a display needs. It keeps
// one swscale context and one output frame for as long as geometry and
// formats stay the same, fits pictures into the requested box without
// enlarging them, and follows the source's colour range and colour space.
//
// Every operation except is_configured takes the scaler's mutex. The output
// frame handed out stays valid until the next conversion, set-up or the
// destruction of this scaler; a caller that keeps the picture longer takes
// its own reference to buf[0].
class ZTScaler : public QObject
{
    Q_OBJECT
public:
    explicit ZTScaler(QObject *parent = nullptr);
    ~ZTScaler() override;

    void setup_scaler(int srcWidth, int srcHeight, int boxWidth, int boxHeight, bool keepAspect,
                      AVPixelFormat srcFormat, AVPixelFormat dstFormat);
    AVFrame *scale_frame(const AVFrame *source);
    AVFrame *scale_data(const uint8_t *const planes[], const int lineSizes[], int srcWidth, int srcHeight,
                        AVPixelFormat srcFormat);
    AVFrame *scale_data(const uint8_t *const planes[], const int lineSizes[], int srcWidth, int srcHeight);

    void set_video_quality(int swsFlags);
    void set_name(const QString &value);

    int get_src_width();
    int get_src_height();
    int get_dst_width();
    int get_dst_height();
    int get_src_pix_fmt();
    int get_dst_pix_fmt();
    AVFrame *get_output_frame();
    bool is_configured() const { return configured.load(); }
    // Conversions that found the output picture still referenced elsewhere
    // and so converted into a fresh buffer (allocated, and the old picture
    // copied into it by av_frame_make_writable). For the benchmarks.
    uint64_t fresh_buffer_count() const { return fresh_buffers.load(); }

    static bool isFullRangeFormat(int format);
    // swscale colour-space constant for an AVColorSpace.
    static int swsColorspaceFor(int colorspace);

private:
    // Caller holds mutex.
    void release();
    void apply_colorspace(bool srcFull, bool dstFull, int colorspace);
    void fail();
    AVFrame *convert(const uint8_t *const planes[], const int lineSizes[], int srcWidth, int srcHeight,
                     AVPixelFormat srcFormat, int srcRange, int colorspace);

    // Guards every member below except alive and configured.
    QMutex mutex;
    ff::SwsContextPtr sws_ctx;
    ff::FramePtr out_frame;
    QString name;
    int flags = SWS_SPLINE;
    int src_fmt = 0;
    int dst_fmt = AV_PIX_FMT_BGRA;
    int src_width = 0;
    int src_height = 0;
    int dst_width = 0;
    int dst_height = 0;
    int last_src_range = -1;
    int last_dst_range = -1;
    int last_colorspace = -1;
    int req_width = 0;
    int req_height = 0;
    bool keep_aspect = true;

    // False from the start of destruction.
    std::atomic<bool> alive{true};
    // The last set-up succeeded: a context and an output frame exist.
    std::atomic<bool> configured{false};
    std::atomic<uint64_t> fresh_buffers{0};
};
