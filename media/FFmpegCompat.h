#pragma once

// The one place where FFmpeg 5.1 (the version this program builds against)
// and later releases spell things differently. Callers use these helpers
// instead of the fields or macros themselves.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <string>

namespace ff {

// Key-frame mark of a decoded picture: a field up to libavutil 58.6, the
// AV_FRAME_FLAG_KEY flag afterwards.
inline bool frameIsKey(const AVFrame *frame)
{
#ifdef AV_FRAME_FLAG_KEY
    return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame->key_frame != 0;
#endif
}

inline void setFrameKey(AVFrame *frame, bool key)
{
#ifdef AV_FRAME_FLAG_KEY
    if (key)
        frame->flags |= AV_FRAME_FLAG_KEY;
    else
        frame->flags &= ~AV_FRAME_FLAG_KEY;
#else
    frame->key_frame = key ? 1 : 0;
#endif
}

// Duration of a frame in its time base: pkt_duration until libavutil 58.2,
// duration afterwards.
inline int64_t frameDuration(const AVFrame *frame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 2, 100)
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

// Interlacing mark of a decoded picture.
inline bool frameIsInterlaced(const AVFrame *frame)
{
#ifdef AV_FRAME_FLAG_INTERLACED
    return (frame->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
    return frame->interlaced_frame != 0;
#endif
}

// Pixel formats an encoder accepts, ended by AV_PIX_FMT_NONE, or null when it
// does not say (AVCodec::pix_fmts became avcodec_get_supported_config in
// libavcodec 61.13).
inline const AVPixelFormat *codecPixelFormats(const AVCodec *codec)
{
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    const void *formats = nullptr;
    if (avcodec_get_supported_config(nullptr, codec, AV_CODEC_CONFIG_PIX_FORMAT, 0, &formats, nullptr) < 0)
        return nullptr;
    return static_cast<const AVPixelFormat *>(formats);
#else
    return codec->pix_fmts;
#endif
}

// Text of an FFmpeg error code (av_err2str is a C compound literal that C++
// cannot use).
inline std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace ff
