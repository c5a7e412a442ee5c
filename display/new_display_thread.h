#pragma once

#include "display/DisplayFrameQueue.h"
#include "media/FFmpegPtr.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

class Frame;
class ZTScaler;

// The display and pacing thread of one video view. For a live stream it
// takes the stream parser's frames from its queue, paces them by their time
// stamps, scales them to the view and hands them over (set_display_frame,
// then release_display_buf). With an outside producer (the player's
// playback engine) the view only creates the object: it is never wired nor
// started, and the view calls set_display_size, is_stopped, copy_last_frame
// and set_stop on it.
//
// Threads: the object and its slots live on the GUI thread; run() and the
// pacing loop on the thread itself. Fields shared between the two are atomics
// or say which mutex guards them.
class new_display_thread : public QThread
{
    Q_OBJECT
public:
    new_display_thread();
    ~new_display_thread() override;

    void set_display_name(const QString &name) { display_name = name; }
    QString get_display_name() const { return display_name; }
    int get_instance_number() const { return instance_number; }
    void set_buffer_ms(int ms) { buffer_ms = ms; }
    int get_buffer_ms() const { return buffer_ms; }
    void set_scaler_quality(int flags);
    int get_scaler_quality() const { return scaler_quality; }

    // The view's size, keep-aspect flag and zoom level; changes under 4
    // pixels with the same flag and level are ignored.
    void set_display_size(int width, int height, bool keepAspect, int zoomFactor);
    int display_width() const { return m_displayWidth; }
    int display_height() const { return m_displayHeight; }
    int zoom_factor() const { return m_zoomFactor; }
    bool scaler_dirty() const { return m_scalerDirty; }

    // New reference to the source picture of the last frame in dst; -1 when
    // dst is null or there is none, else av_frame_ref's result.
    int copy_last_frame(AVFrame *dst);
    void store_last_frame(const AVFrame *src);

    bool is_stopped() const { return stop_requested; }
    int last_frame_id() const { return m_lastFrameId; }
    int in_flight() const { return m_inFlight; }
    bool is_display_ready() const { return display_ready; }

signals:
    void send_buffering(bool isBuffering, double percentage);
    void set_display_frame(uint8_t *frame, int linesize, int width, int height, QString timestamp, QString drawoverlay,
                           bool isUnwrapped, int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf);
    void release_display_buf(AVBufferRef *buf);
    void delete_consumed_frame(Frame *f);
    void error();
    void streamparser_stop();
    void set_codec_size(int width, int height);
    void send_displayError(QString error, QString error_message, bool is_opacity);
    void send_streamparser_speed(double speed);
    void send_streamparser_scaler_dewrap(int width, int height);
    void send_streamparser_stop_buffering();
    void send_status_message(QString message);
    void can_delete();

public slots:
    void set_stop();
    void get_duration(qlonglong duration);
    void security_unlock_display() { display_ready = true; }

private:
    void info(const QString &text) const;

    QString display_name;
    const int instance_number;
    int buffer_ms = 0;
    int scaler_quality = 1024;
    std::atomic<int> m_lastFrameId{-1};
    std::atomic<int> m_inFlight{0};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> display_ready{true};
    std::atomic<int> m_displayWidth{0};
    std::atomic<int> m_displayHeight{0};
    std::atomic<bool> m_keepAspect{true};
    std::atomic<int> m_zoomFactor{0};
    std::atomic<bool> m_scalerDirty{false};
    std::unique_ptr<ZTScaler> scaler;
    QMutex m_lastFrameMutex;
    ff::FramePtr last_frame; // guarded by m_lastFrameMutex
};
