#pragma once

// Owners for FFmpeg objects: each alias is a std::unique_ptr whose deleter is
// the library's own free function, so error paths are plain returns.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace ff {

struct CodecContextDeleter
{
    void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
struct CodecParametersDeleter
{
    void operator()(AVCodecParameters *par) const { avcodec_parameters_free(&par); }
};
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
// Contexts opened with avformat_open_input.
struct InputFormatContextDeleter
{
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};
// Contexts made with avformat_alloc_output_context2. The AVIO context is
// closed here when the muxer opened it with avio_open; a caller that gives
// its own AVIO context sets AVFMT_FLAG_CUSTOM_IO and keeps owning it (see
// AvioContextPtr), declared before the format context so that it outlives it.
struct OutputFormatContextDeleter
{
    void operator()(AVFormatContext *ctx) const
    {
        if (!ctx)
            return;
        const bool ownsIo =
            ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE) && !(ctx->flags & AVFMT_FLAG_CUSTOM_IO);
        if (ownsIo)
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
struct SwsContextDeleter
{
    void operator()(SwsContext *ctx) const { sws_freeContext(ctx); }
};
struct SwrContextDeleter
{
    void operator()(SwrContext *ctx) const { swr_free(&ctx); }
};
struct DictDeleter
{
    void operator()(AVDictionary *dict) const { av_dict_free(&dict); }
};
// Custom AVIO contexts made with avio_alloc_context: the context's current
// buffer (FFmpeg may have replaced the one given) goes with it.
struct AvioContextDeleter
{
    void operator()(AVIOContext *ctx) const
    {
        if (!ctx)
            return;
        av_freep(&ctx->buffer);
        avio_context_free(&ctx);
    }
};
// Memory from av_malloc and friends.
struct AvFreeDeleter
{
    void operator()(void *ptr) const { av_free(ptr); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using InputFormatContextPtr = std::unique_ptr<AVFormatContext, InputFormatContextDeleter>;
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using DictPtr = std::unique_ptr<AVDictionary, DictDeleter>;
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextDeleter>;
template <typename T> using AvMemPtr = std::unique_ptr<T, AvFreeDeleter>;

// A dictionary that FFmpeg fills or consumes through AVDictionary**: the
// functions may free and replace it, so they work on a raw pointer that is
// handed back to the owner afterwards.
//   ff::DictPtr opts = ...;
//   AVDictionary *raw = opts.release();
//   avcodec_open2(ctx, codec, &raw);
//   opts.reset(raw);

} // namespace ff
