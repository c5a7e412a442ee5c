#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace ff {

// Index of the first audio stream of an opened input, -1 when it has none.
inline int firstAudioStream(const AVFormatContext *ctx)
{
    for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace ff
