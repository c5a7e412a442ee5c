#pragma once

#include "media/FFmpegPtr.h"

#include <QMutex>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

// One video frame on its way from a producer thread to a consumer: either a
// decoded picture (the frame's own reference to it) or the undecoded bytes
// of a packet, never both. Frames travel by pointer and are never copied;
// whoever holds the pointer owns the frame.
class Frame
{
public:
    Frame() = default;
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    // Takes a new reference to the source's picture; null changes nothing.
    void set_avframe(AVFrame *source);
    // Keeps a copy of the bytes and releases any picture.
    void set_data(const uint8_t *bytes, int count);
    // Keeps a copy of at most 128 characters; null clears it.
    void set_timestamp(const char *text);
    // Releases the picture's buffers; the AVFrame shell stays.
    void unref();
    void free_data();
    void free_timestamp();
    QString debug_string() const;

    AVFrame *get_avframe() const { return avframe.get(); }
    const uint8_t *get_data() const { return data.get(); }
    int get_data_size() const { return data_size; }
    const char *get_timestamp() const { return timestamp.get(); }
    int get_linesize_y() const { return linesize_y; }
    int get_linesize_u() const { return linesize_u; }
    int get_linesize_v() const { return linesize_v; }
    int64_t get_pixel_bytes() const { return pixel_bytes; }
    int64_t get_real_bytes() const { return real_bytes; }
    int64_t get_alloc_bytes() const { return alloc_bytes; }

    double get_fps() const { return fps; }
    void set_fps(double value) { fps = value; }
    int get_frame_id() const { return frame_id; }
    void set_frame_id(int value) { frame_id = value; }
    QString get_frametag() const { return frametag; }
    void set_frametag(const QString &value) { frametag = value; }
    QString get_drawoverlay() const { return drawoverlay; }
    void set_drawoverlay(const QString &value) { drawoverlay = value; }
    bool get_is_keyframe() const { return is_keyframe; }
    void set_is_keyframe(bool value) { is_keyframe = value; }
    int64_t get_timestamp_ms() const { return timestamp_ms; }
    void set_timestamp_ms(int64_t value) { timestamp_ms = value; }
    int get_codec_width() const { return codec_width; }
    void set_codec_width(int value) { codec_width = value; }
    int get_codec_height() const { return codec_height; }
    void set_codec_height(int value) { codec_height = value; }
    int get_width() const { return width; }
    void set_width(int value) { width = value; }
    int get_height() const { return height; }
    void set_height(int value) { height = value; }
    int get_pix_fmt() const { return pix_fmt; }
    void set_pix_fmt(int value) { pix_fmt = value; }
    bool get_spare_flag() const { return spare_flag; }
    void set_spare_flag(bool value) { spare_flag = value; }

    static constexpr size_t kMaxTimestampLength = 128;

    // Set by a producer once it has filled the frame; the REPLAY marker
    // leaves it false.
    bool filled = false;

private:
    struct MallocDeleter
    {
        void operator()(void *ptr) const { std::free(ptr); }
    };

    ff::FramePtr avframe;
    int pix_fmt = -1;
    QString drawoverlay;
    QString frametag;
    std::unique_ptr<char, MallocDeleter> timestamp;
    int data_size = 0;
    int frame_id = -1;
    int width = -1;
    int height = -1;
    int codec_width = -1;
    int codec_height = -1;
    int64_t pixel_bytes = 0;
    int64_t real_bytes = 0;
    int64_t alloc_bytes = 0;
    int linesize_y = 0;
    int linesize_u = 0;
    int linesize_v = 0;
    double fps = -1.0;
    int64_t timestamp_ms = -1;
    bool spare_flag = false;
    bool is_keyframe = false;
    std::unique_ptr<uint8_t, MallocDeleter> data;
};

// Bytes that the planes of a picture span with their line sizes.
int64_t framePlaneBytes(const AVFrame *frame);
// Bytes of every buffer the picture references.
int64_t frameBufferBytes(const AVFrame *frame);

// A consumer's queue of frames; the consumer's mutex guards it.
using FrameQueue = std::deque<Frame *>;

// Appends at the back under the consumer's mutex. From here on the frame is
// the consumer's: the producer's owner is empty afterwards.
void handOverFrame(std::unique_ptr<Frame> frame, FrameQueue &queue, QMutex &mutex);
// Takes the front frame under the mutex; null when the queue is empty.
std::unique_ptr<Frame> takeFrontFrame(FrameQueue &queue, QMutex &mutex);
