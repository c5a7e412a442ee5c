/*
 * Turns painted frames into coded pictures through libavcodec. open() configures the encoder
 * context, then allocates one frame and one packet that are reused for the whole recording. For
 * each picture the caller paints what frame() returns and passes its index to encode(), which
 * derives the timestamp and the key-frame request from that index. flush() ends the stream and
 * must come last. Both encode() and flush() finish in drain(), which appends the packets to the
 * caller's list.
 */
#include "tools/VideoStreamEncoder.h"

#include "tools/PacketDrain.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace sampleexport {

namespace {

const char *encoderName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
        return "libx264";
    case VideoCodec::Hevc:
        return "libx265";
    case VideoCodec::Mjpeg:
        return "mjpeg";
    case VideoCodec::Mpeg4:
        return "mpeg4";
    }
    return "";
}

// Runs between allocating the context and avcodec_open2, because the private options are read when
// the encoder opens.
void setCodecOptions(VideoCodec codec, AVCodecContext *c, int gop, bool openGop)
{
    switch (codec) {
    case VideoCodec::H264:
        // Without the global-header flag libx264 repeats SPS/PPS before every
        // IDR picture; one thread keeps the output the same from run to run.
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "crf", "26", 0);
        av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
        // With scene-cut detection off, a change of picture content does not add key frames
        // between the fixed ones.
        av_opt_set(c->priv_data, "x264-params", "scenecut=0:rc-lookahead=0:sync-lookahead=0", 0);
        break;
    case VideoCodec::Hevc: {
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "crf", "28", 0);
        // An open GOP needs this off, or each key picture requested by encode() would be forced
        // back to IDR.
        av_opt_set_int(c->priv_data, "forced-idr", openGop ? 0 : 1, 0);
        // One arg(gop) fills both %1 markers, so a gop of 25 gives keyint=25 and min-keyint=25 and
        // the interval can be neither shorter nor longer. %2 becomes the open-GOP suffix or
        // nothing.
        const QByteArray params = QString("log-level=error:repeat-headers=1:bframes=0:scenecut=0:keyint=%1:"
                                          "min-keyint=%1:pools=none:frame-threads=1:rc-lookahead=0:lookahead-slices=0%2")
                                      .arg(gop)
                                      .arg(openGop ? ":open-gop=1" : "")
                                      .toLatin1();
        av_opt_set(c->priv_data, "x265-params", params.constData(), 0);
        break;
    }
    case VideoCodec::Mjpeg:
    case VideoCodec::Mpeg4:
        // Selects a constant quantiser instead of a bit rate. The quality is given in lambda
        // units: 4 * 118 = 472 for quantiser 4.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 4;
        break;
    }
}

} // namespace

bool VideoStreamEncoder::open(VideoCodec codec, int width, int height, double fps, int gop, QString *error)
{
    const AVCodec *enc = avcodec_find_encoder_by_name(encoderName(codec));
    if (!enc) {
        *error = QString("encoder %1 not available").arg(encoderName(codec));
        return false;
    }
    ctx_.reset(avcodec_alloc_context3(enc));
    gop_ = gop;
    AVCodecContext *c = ctx_.get();
    c->width = width;
    c->height = height;
    // Timestamps count milliseconds, and encode() computes pts in this unit.
    c->time_base = AVRational{1, 1000};
    c->framerate = av_d2q(fps, 1000);
    c->gop_size = gop;
    c->keyint_min = gop;
    c->max_b_frames = 0;
    // A fixed thread count keeps the output the same on every machine; big
    // pictures get a few frame threads for the benchmark exports.
    c->thread_count = codec == VideoCodec::H264 && width * height >= 1280 * 720 ? 4 : 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    c->pix_fmt = codec == VideoCodec::Mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    setCodecOptions(codec, c, gop, openGop_);
    if (avcodec_open2(c, enc, nullptr) < 0) {
        *error = QString("cannot open encoder %1").arg(encoderName(codec));
        return false;
    }
    frame_.reset(av_frame_alloc());
    frame_->format = c->pix_fmt;
    frame_->width = width;
    frame_->height = height;
    packet_.reset(av_packet_alloc());
    // The buffer is sized from the format, width and height, so these must be set first.
    if (av_frame_get_buffer(frame_.get(), 0) < 0) {
        *error = "cannot allocate a frame";
        return false;
    }
    return true;
}

AVFrame *VideoStreamEncoder::frame()
{
    // The encoder may still hold a reference to the last picture's buffer. In that case the frame
    // gets its own copy, so painting does not alter a picture already sent.
    av_frame_make_writable(frame_.get());
    return frame_.get();
}

bool VideoStreamEncoder::encode(int index, QList<CodedPicture> *out)
{
    AVFrame *f = frame_.get();
    const double fps = av_q2d(ctx_->framerate);
    // Computed from the index, not by adding steps, so rounding does not build up: at 30 fps,
    // indexes 1, 2 and 3 give 33, 66 and 100.
    f->pts = int64_t(index * 1000.0 / fps);
    f->pict_type = index % gop_ == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(ctx_.get(), f) < 0)
        return false;
    return drain(out);
}

bool VideoStreamEncoder::flush(QList<CodedPicture> *out)
{
    // A null frame marks the end of the stream: the encoder gives out what it still holds and
    // takes no more frames.
    if (avcodec_send_frame(ctx_.get(), nullptr) < 0)
        return false;
    return drain(out);
}

bool VideoStreamEncoder::drain(QList<CodedPicture> *out)
{
    return drainPackets(ctx_.get(), packet_.get(), [out](const QByteArray &data, bool key) {
        out->append({data, key});
    });
}

} // namespace sampleexport
