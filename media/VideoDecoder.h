#pragma once

#include "media/FFmpegPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZTScaler;

// One FFmpeg decoder opened by codec name, fed one packet per call. With
// conversion on, pictures come out as BGRA at the requested size through the
// decoder's own scaler; otherwise as decoded.
//
// Not thread-safe: the owner calls it from one thread. A frame handed out
// belongs to the decoder (or its scaler) and stays valid until the next
// decode_frame, setup_scaler or the destruction of the decoder.
class VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Accepts "libx264", "h264", "h.264", "hevc", "h265", "h.265", "mpeg4",
    // "jpeg" and "mjpeg", exactly as written.
    bool open_codec(const std::string &codecName);
    // A packet fed again right after itself (a key frame decoded alone,
    // then as the first of its run) is decoded afresh: the decoder is
    // flushed before it, since HEVC refuses a CRA key frame it has just seen
    // ("Duplicate POC") and would give no picture.
    AVFrame *decode_frame(const uint8_t *bytes, int size, bool convert);
    // A picture decoded earlier (and kept by reference) converted as
    // decode_frame converts: BGRA at the requested size. Null when no codec
    // is open or the conversion fails.
    AVFrame *convert_frame(const AVFrame *decoded);

    std::string get_codec_name() const { return codec_name; }
    int get_width() const { return width; }
    int get_height() const { return height; }
    // The decoder's pixel format, -1 when none is open.
    int get_pix_fmt() const;
    AVFrame *get_avframe() const { return frame.get(); }
    bool is_keyframe() const { return key_frame; }

    // swscale flags for the next scaler set-up; -1 leaves them.
    void set_scaler_quality(int swsFlags);
    // A size below 1 stands for the source size in that dimension.
    void set_output_size(int outWidth, int outHeight, bool keepAspect);
    void setup_scaler(int srcWidth, int srcHeight, AVPixelFormat srcFormat);

    // Bytes kept of the last packet, to spot it being fed again.
    size_t kept_packet_bytes() const { return last_packet.capacity(); }
    // A packet up to this size is kept as a copy; a larger one only as its
    // length and digest, so that one huge packet leaves no lasting copy.
    static constexpr size_t kCopiedPacketBytes = 4 * 1024 * 1024;

    // Instance name for log lines and the scaler; the owner assigns it.
    std::string name;

    // Decoder id for a codec name, AV_CODEC_ID_NONE when refused.
    static AVCodecID codecIdForName(const std::string &codecName);

private:
    void closeCodec();
    AVFrame *handOutDecoded();
    AVFrame *handOutConverted(const AVFrame *source);
    int drain();
    bool is_last_packet(const uint8_t *bytes, int size) const;
    void remember_packet(const uint8_t *bytes, int size);

    bool closing = false;
    bool key_frame = false;
    int has_output = 0;
    int width = -1;
    int height = -1;
    ff::CodecContextPtr codec_ctx;
    ff::FramePtr frame;
    std::unique_ptr<ZTScaler> scaler;
    std::string codec_name;
    // The packet fed last: its length, and its bytes or (when larger than
    // kCopiedPacketBytes) their digest.
    size_t last_packet_size = 0;
    std::vector<uint8_t> last_packet;
    size_t last_packet_digest = 0;
    int quality = SWS_SPLINE;
    int out_width = 0;
    int out_height = 0;
    bool keep_aspect = false;
    bool scaler_dirty = false;
};
