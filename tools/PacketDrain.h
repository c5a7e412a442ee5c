#pragma once

#include "media/FFmpegPtr.h"

#include <QByteArray>

namespace sampleexport {

// Takes every packet the encoder has ready; onPacket gets its bytes and key
// flag. False on an encoder error.
template <typename OnPacket> bool drainPackets(AVCodecContext *ctx, AVPacket *packet, OnPacket onPacket)
{
    for (;;) {
        const int rc = avcodec_receive_packet(ctx, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        onPacket(QByteArray(reinterpret_cast<const char *>(packet->data), packet->size),
                 (packet->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet);
    }
}

} // namespace sampleexport
