/*
 * Turns compressed packets into pictures, either as decoded or converted to BGRA by the scaler.
 * open_codec has to succeed first; decode_frame then sends one packet, receives at most one
 * picture and passes it to handOutDecoded or handOutConverted. Both share width, height and
 * has_output, which record the size last handed out and whether there has been output since the
 * codec was opened. Changes to the output size are just noted and take effect when the next
 * picture is converted. The closing flag makes opening and decoding give up once destruction has
 * begun.
 */
#include "media/VideoDecoder.h"

#include "app/base/Logging.h"
#include "media/FFmpegCompat.h"
#include "media/ZTScaler.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

struct CodecName
{
    std::string_view name;
    AVCodecID id;
};

// Names are compared exactly and in lower case: "h.264" finds H.264, while "H264" finds nothing
// and makes open_codec fail.
constexpr std::array<CodecName, 9> kCodecNames{{
    {"libx264", AV_CODEC_ID_H264},
    {"h264", AV_CODEC_ID_H264},
    {"h.264", AV_CODEC_ID_H264},
    {"hevc", AV_CODEC_ID_HEVC},
    {"h265", AV_CODEC_ID_HEVC},
    {"h.265", AV_CODEC_ID_HEVC},
    {"mpeg4", AV_CODEC_ID_MPEG4},
    {"jpeg", AV_CODEC_ID_MJPEG},
    {"mjpeg", AV_CODEC_ID_MJPEG},
}};

} // namespace

VideoDecoder::VideoDecoder() : scaler(std::make_unique<ZTScaler>()) {}

VideoDecoder::~VideoDecoder()
{
    // Set before the codec is touched, because open_codec and decode_frame test it.
    closing = true;
    if (codec_ctx) {
        const int drained = drain();
        if (drained > 0) {
            logMessage(QStringLiteral("[INFO] Video Decoder [%1] :: destruction :: drained %2 pending frames before free_context")
                           .arg(QString::fromStdString(name))
                           .arg(drained));
        }
        codec_ctx.reset();
    }
    frame.reset();
    scaler.reset();
}

// Frames the decoder still holds; they are counted and dropped.
int VideoDecoder::drain()
{
    int count = 0;
    // A null packet puts the decoder into draining mode, in which it gives out its delayed
    // pictures until it reports the end. The flush below ends that mode.
    if (avcodec_send_packet(codec_ctx.get(), nullptr) >= 0) {
        ff::FramePtr pending(av_frame_alloc());
        while (pending && avcodec_receive_frame(codec_ctx.get(), pending.get()) >= 0) {
            ++count;
            av_frame_unref(pending.get());
        }
    }
    avcodec_flush_buffers(codec_ctx.get());
    return count;
}

AVCodecID VideoDecoder::codecIdForName(const std::string &codecName)
{
    for (const CodecName &entry : kCodecNames) {
        if (entry.name == codecName)
            return entry.id;
    }
    return AV_CODEC_ID_NONE;
}

bool VideoDecoder::is_last_packet(const uint8_t *bytes, int size) const
{
    // An empty packet is never a repeat, though it would match the initial or reset size of 0.
    // Equal sizes also ensure that both packets were remembered in the same form, as a copy or as
    // a digest.
    if (size <= 0 || size_t(size) != last_packet_size)
        return false;
    if (size_t(size) > kCopiedPacketBytes)
        return qHashBits(bytes, size_t(size)) == last_packet_digest;
    return std::equal(bytes, bytes + size, last_packet.begin());
}

void VideoDecoder::remember_packet(const uint8_t *bytes, int size)
{
    last_packet_size = size_t(std::max(size, 0));
    // Large packets are remembered by size and hash, which spares copying each of them.
    if (last_packet_size > kCopiedPacketBytes) {
        last_packet = {};
        last_packet_digest = qHashBits(bytes, last_packet_size);
        return;
    }
    last_packet.assign(bytes, bytes + last_packet_size);
}

void VideoDecoder::closeCodec()
{
    last_packet = {};
    // Without this the first packet after reopening could pass for a repeat of one sent to the
    // former codec.
    last_packet_size = 0;
    frame.reset();
    codec_ctx.reset();
}

bool VideoDecoder::open_codec(const std::string &codecName)
{
    codec_name = codecName;
    AVDictionary *rawOptions = nullptr;
    av_dict_set(&rawOptions, "discardcorrupt", "1", 0);
    // Owns the dictionary through the early returns below.
    ff::DictPtr options(rawOptions);
    if (closing)
        return false;
    closeCodec();

    const AVCodecID id = codecIdForName(codecName);
    const AVCodec *codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) {
        logText("[ERROR] Video Decoder :: Codec decode NULL");
        return false;
    }
    codec_ctx.reset(avcodec_alloc_context3(codec));
    if (!codec_ctx) {
        logText("[ERROR] Video Decoder :: avcodec_alloc_context3 failed");
        return false;
    }
    codec_ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    codec_ctx->time_base = AVRational{1, 25};
    // Frame threading delays output by one picture for each extra thread; a single thread adds no
    // such delay.
    codec_ctx->thread_count = 1;
    codec_ctx->thread_type = FF_THREAD_FRAME;

    // avcodec_open2 replaces the dictionary with the entries it did not use, so ownership is given
    // up first and whatever comes back is freed by hand.
    rawOptions = options.release();
    const int ret = avcodec_open2(codec_ctx.get(), codec, &rawOptions);
    av_dict_free(&rawOptions);
    if (ret < 0) {
        logMessage(QStringLiteral("[ERROR] Video Decoder :: Could not open ") + QString::fromStdString(name));
        closeCodec();
        return false;
    }
    frame.reset(av_frame_alloc());
    if (!frame) {
        logText("[ERROR] Video Decoder :: av_frame_alloc failed");
        closeCodec();
        return false;
    }
    // Makes the next converted picture set up the scaler again, even if its size equals that of
    // the former stream.
    has_output = 0;
    return true;
}

AVFrame *VideoDecoder::decode_frame(const uint8_t *bytes, int size, bool convert)
{
    if (!codec_ctx) {
        logText("[ERROR] Video Decoder :: decode frame :: codec context is NULL");
        return nullptr;
    }
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        logText("[ERROR] Video Decoder :: decode frame :: av_packet_alloc failed");
        return nullptr;
    }
    if (!bytes) {
        logText("[ERROR] Video Decoder :: decode frame :: buffer image is NULL");
        return nullptr;
    }
    // No buffer of its own: the decoder copies what it keeps, the caller keeps
    // its bytes.
    packet->data = const_cast<uint8_t *>(bytes);
    packet->size = size;
    if (closing)
        return nullptr;
    // A repeated packet is decoded from a flushed state, not as a continuation of itself. It needs
    // no remembering, since the stored copy or digest already matches.
    if (is_last_packet(bytes, size))
        avcodec_flush_buffers(codec_ctx.get());
    else
        remember_packet(bytes, size);
    if (avcodec_send_packet(codec_ctx.get(), packet.get()) < 0)
        return nullptr;
    // A decoder that needs more input fails here, so null does not have to mean an error; the
    // picture can come with a later packet.
    if (avcodec_receive_frame(codec_ctx.get(), frame.get()) < 0)
        return nullptr;
    if (closing)
        return nullptr;
    // A picture of another size than the context's is a decoder transition
    // the owners cannot show; it is dropped silently.
    if (frame->width != codec_ctx->width || frame->height != codec_ctx->height)
        return nullptr;
    // Reached by accepted pictures only; after a dropped one the flag still describes the picture
    // before.
    key_frame = ff::frameIsKey(frame.get());
    return convert ? handOutConverted(frame.get()) : handOutDecoded();
}

// The result stays the decoder's own frame, and the next receive overwrites it. A caller that
// keeps the picture needs its own reference, such as Frame::set_avframe takes.
AVFrame *VideoDecoder::handOutDecoded()
{
    if (has_output == 1 && codec_ctx->width == width && codec_ctx->height == height)
        return frame.get();
    width = codec_ctx->width;
    height = codec_ctx->height;
    if (has_output == 0)
        logText("[INFO] Video Decoder :: decode frame :: decode success :: return first frame");
    has_output = 1;
    return frame.get();
}

// Converts a picture that was decoded earlier without conversion. Its size must still match the
// context's, because the scaler is set up from the context's size.
AVFrame *VideoDecoder::convert_frame(const AVFrame *decoded)
{
    if (!codec_ctx || !decoded || decoded->width != codec_ctx->width || decoded->height != codec_ctx->height)
        return nullptr;
    return handOutConverted(decoded);
}

AVFrame *VideoDecoder::handOutConverted(const AVFrame *source)
{
    if (!scaler) {
        logText("[WARN] Video Decoder :: decode frame :: scaler is NULL");
        return nullptr;
    }
    // The setup is kept from picture to picture and redone for a new stream, a new source size or
    // a changed output size.
    const bool resetup = !scaler->is_configured() || has_output == 0 || scaler_dirty || codec_ctx->width != width ||
                         codec_ctx->height != height;
    if (resetup) {
        setup_scaler(codec_ctx->width, codec_ctx->height, static_cast<AVPixelFormat>(source->format));
        width = codec_ctx->width;
        height = codec_ctx->height;
    }
    AVFrame *out = scaler->scale_frame(source);
    if (!out) {
        logText("[WARN] Video Decoder :: decode frame :: failed to scale frame");
        return nullptr;
    }
    if (has_output == 0)
        logText("[INFO] Video Decoder :: decode frame :: decode success :: return first frame after scale");
    has_output = 1;
    return out;
}

int VideoDecoder::get_pix_fmt() const
{
    // -1 is also the value of AV_PIX_FMT_NONE, so no codec and a format not yet known look the
    // same.
    return codec_ctx ? static_cast<int>(codec_ctx->pix_fmt) : -1;
}

void VideoDecoder::set_scaler_quality(int swsFlags)
{
    // -1 keeps the current quality. A new value reaches the scaler with its next setup.
    if (swsFlags != -1)
        quality = swsFlags;
}

void VideoDecoder::set_output_size(int outWidth, int outHeight, bool keepAspect)
{
    if (outWidth < 0 || outHeight < 0)
        return;
    if (outWidth == out_width && outHeight == out_height && keepAspect == keep_aspect)
        return;
    out_width = outWidth;
    out_height = outHeight;
    keep_aspect = keepAspect;
    // The source size may not be known yet, so the setup waits for the next converted picture.
    scaler_dirty = true;
}

void VideoDecoder::setup_scaler(int srcWidth, int srcHeight, AVPixelFormat srcFormat)
{
    if (srcWidth < 1 || srcHeight < 1)
        return;
    // Each side falls back to the source by itself: 1920x1080 with an output of 640x0 gives
    // 640x1080. The aspect is kept only when both sides are given.
    const int outW = out_width > 0 ? out_width : srcWidth;
    const int outH = out_height > 0 ? out_height : srcHeight;
    const bool keepAspect = out_width > 0 && out_height > 0 && keep_aspect;
    logMessage(QStringLiteral("[INFO]  Video Decoder :: setup_scaler :: %1x%2 -> %3x%4%5")
                   .arg(srcWidth)
                   .arg(srcHeight)
                   .arg(outW)
                   .arg(outH)
                   .arg(keepAspect ? QStringLiteral(" (aspect)") : QString()));
    if (!scaler)
        return;
    scaler_dirty = false;
    scaler->set_name(QString::fromStdString(name));
    scaler->set_video_quality(quality);
    scaler->setup_scaler(srcWidth, srcHeight, outW, outH, keepAspect, srcFormat, AV_PIX_FMT_BGRA);
}
