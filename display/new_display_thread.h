#pragma once

#include "display/DisplayFrameQueue.h"
#include "display/DisplayScaling.h"
#include "media/FFmpegPtr.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

class Frame;
class PacingClock;
class ZTScaler;
class ZTStreamParser;

// The display and pacing thread of one video view. For a live stream it owns
// the stream parser, takes the parser's frames from its queue, holds each one
// until the wall-clock moment its time stamp asks for, scales it to the view
// and hands it over (set_display_frame, then release_display_buf); it
// restarts the parser when the stream goes stale. With an outside producer
// (the player's playback engine) the view only creates the object: it is
// never wired nor started, and the view calls set_display_size, is_stopped,
// copy_last_frame and set_stop on it.
//
// Threads: the object, the parser object and the slots live on the GUI
// thread; run() and the pacing loop on the thread itself. The queue has its
// own mutex; the time-stamp texts and the last source frame have theirs;
// the counters and flags read by both threads are atomics. The parser is
// replaced and deleted on the GUI thread only, under the parser mutex; the
// display thread holds that mutex over each use of it, so a parser never
// goes while the display thread calls into it. The parser mutex is never
// taken while the queue's mutex or the parser's link mutex is held, and
// never held over a wait: a parser whose last run has not ended yet when it
// is to start again is told to end it, and the GUI thread's restart timer
// starts it once its thread has ended, so that no caller (the GUI thread
// least of all) waits for the parser's thread.
//
// A parser that has been let go of or replaced may still have signals on
// their way (queued before it was cut off): they carry the parser they came
// from, and only those of the current parser act.
class new_display_thread : public QThread
{
    Q_OBJECT
public:
    explicit new_display_thread(PacingClock *clock = nullptr);
    ~new_display_thread() override;

    void set_display_name(const QString &name) { display_name = name; }
    QString get_display_name() const { return display_name; }
    int get_instance_number() const { return instance_number; }
    void set_buffer_ms(int ms) { buffer_ms = ms; }
    int get_buffer_ms() const { return buffer_ms; }
    void set_configured_fps(int fps) { configured_fps = fps; }
    void set_scaler_quality(int flags);
    int get_scaler_quality() const { return scaler_quality; }

    // Parser supervision.
    void init_stream_parser(const QString &scheme, const QString &host, const QString &port, const QString &port2,
                            const QString &path, int flags, const QString &codec, bool replay, const QString &proxyHost,
                            const QString &proxyPort, int proxyEnabled, const QString &authToken);
    // GUI thread.
    ZTStreamParser *stream_parser() const { return parser; }
    void set_stop_and_restart_parser();
    void wait_replay_displayed(int count);
    void wait_replay_displayed_forever();
    void clear_replay_wait() { replay_wait = false; }
    QString status_text() const;

    // Pacing.
    void buffering_calculation();
    void wallclock();
    void reanchor(int64_t pts);
    int trim_queue();
    void send_frame(Frame *f, AVFrame *av, bool keyFrame);
    static int capacity_for(int fps, int bufferMs);
    void uninit_frames();
    DisplayFrameQueue &queue() { return m_queue; }
    int get_max_list_size() const { return max_list_size; }
    void set_max_list_size(int size) { max_list_size = size; }
    bool is_anchored() const { return anchor_pts >= 0; }
    int get_send_errors() const { return send_errors; }

    // The view's size, keep-aspect flag and zoom level; changes under 4
    // pixels with the same flag and level are ignored.
    void set_display_size(int width, int height, bool keepAspect, int zoomFactor);
    int display_width() const { return m_scaling.displayWidth(); }
    int display_height() const { return m_scaling.displayHeight(); }
    int zoom_factor() const { return m_scaling.zoomFactor(); }
    bool scaler_dirty() const { return m_scaling.isDirty(); }
    const DisplayScaling &scaling() const { return m_scaling; }

    // New reference to the source picture of the last frame in dst; -1 when
    // dst is null or there is none, else av_frame_ref's result.
    int copy_last_frame(AVFrame *dst) { return m_scaling.copyLastFrame(dst); }
    void store_last_frame(const AVFrame *src) { m_scaling.storeLastFrame(src); }

    bool is_stopped() const { return stop_requested; }
    bool is_pause_requested() const { return pause_requested; }
    bool is_view_hidden() const { return view_hidden; }
    int last_frame_id() const { return m_lastFrameId; }
    void set_log_next_frame(bool on) { log_next_frame = on; }
    int in_flight() const { return m_inFlight; }
    bool is_display_ready() const { return display_ready; }
    int skipped_not_ready_count() const { return skipped_not_ready; }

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
    void setup_scaler(int w, int h, AVPixelFormat origin_pix_fmt);
    void get_duration(qlonglong duration);
    void security_unlock_display() { display_ready = true; }
    void start_stream_parser();
    void recover_stream_parser();
    void set_stop();
    void set_pause();
    void delete_stream_parser();
    void get_display_hidden(bool pause);
    void get_display_show();
    void get_replay_frame_displayed();
    void get_streamparser_frame_decoded_old(uint8_t *_frame, int _linesize, QString _timestamp, QString _drawoverlay,
                                            bool isUnwrapped, int frame_id, int width, int height, double fps,
                                            QString _frametag, bool is_keyframe, AVBufferRef *held_buf);
    void get_streamparser_frame_decoded_old(uint8_t *_frame, int _linesize, QString _timestamp, QString _drawoverlay,
                                            bool isUnwrapped, int frame_id, int width, int height, double fps,
                                            QString _frametag, bool is_keyframe);
    void get_streamparser_displayError(QString error_overlay, QString error_message, bool is_opacity);
    void get_streamparser_codecSize(int w, int h) { emit set_codec_size(w, h); }
    void get_streamparser_scaler_dewrap(int w, int h) { emit send_streamparser_scaler_dewrap(w, h); }
    void get_streamparser_speed(double speed) { emit send_streamparser_speed(speed); }
    void get_streamparser_stop_buffering() { emit send_streamparser_stop_buffering(); }

protected:
    void run() override;

private:
    void info(const QString &text) const;
    void warn(const QString &text) const;
    void fault(const QString &text) const;
    // Removes the front frame when it is still the peeked one.
    bool pop(Frame *peeked);
    void consumed(Frame *f);
    void tearDownParser();
    // GUI thread: the display thread cannot reach the parser once this
    // returns it; null when there is none.
    ZTStreamParser *take_parser();
    // GUI thread, with a parser taken with take_parser whose thread has
    // ended: queue detached, then the parser deleted.
    void delete_ended_parser(ZTStreamParser *ended);
    // GUI thread: whether the parser published as that generation is
    // still the current one.
    bool is_current_parser(quint64 generation) const { return parser && generation == m_parserGeneration; }
    // GUI thread: starts the parser of that generation once its last run
    // has ended, within 3000 ms.
    void restart_when_ended(quint64 generation);
    void on_restart_poll();
    // Under m_parserMutex: a restarted server playback resumes at the last
    // key frame shown.
    void move_playback_start();
    // Lets go of a parser whose thread still runs, taken with take_parser:
    // queue detached, the parser deleting itself once its thread ends.
    void let_go_of_parser(ZTStreamParser *running);
    int64_t now() const;

    PacingClock &m_clock;
    QString display_name;
    const int instance_number;
    int buffer_ms = 0;
    int configured_fps = -1;
    DisplayFrameQueue m_queue;
    // Written on the GUI thread only, under m_parserMutex; the GUI thread
    // reads it freely, the display thread only under m_parserMutex.
    ZTStreamParser *parser = nullptr;
    // Counts the parsers published; guarded like parser (written on the
    // GUI thread under m_parserMutex, read there freely, elsewhere under it).
    quint64 m_parserGeneration = 0;
    mutable QMutex m_parserMutex;
    // GUI thread: the wait for the end of a parser's last run before it
    // starts again, and the parser it is for.
    QTimer m_restartPoll;
    QDeadlineTimer m_restartDeadline;
    quint64 m_restartGeneration = 0;
    std::atomic<int> max_list_size{-1};
    std::atomic<int> m_lastFrameId{-1};
    int scaler_quality = 1024;
    std::atomic<int> send_errors{0};
    int skipped_not_ready = 0; // GUI thread
    int same_ts_repeats = 0;   // display thread
    // Pacing state, display thread (reset by set_stop_and_restart_parser on it).
    std::atomic<int64_t> anchor_pts{-1};
    int64_t anchor_wall = -1;
    int64_t last_pts = -1;
    std::atomic<int64_t> last_pts_progress{-1};
    std::atomic<int64_t> last_real_image{0};
    int64_t last_buffering_report = 0;
    std::atomic<bool> first_emit{true};
    std::atomic<int> m_inFlight{0};
    std::atomic<int64_t> last_emit{-1};
    int in_flight_waits = 0;
    double frame_rate = -1.0;
    std::atomic<bool> log_next_frame{true};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> pause_requested{false};
    std::atomic<bool> display_ready{true};
    std::atomic<bool> replay_wait{false};
    std::atomic<bool> view_hidden{false};
    std::atomic<bool> parser_deleted{false};
    mutable QMutex m_timestampMutex;
    QString last_timestamp;          // guarded by m_timestampMutex
    QString last_keyframe_timestamp; // guarded by m_timestampMutex
    // The scaler, the view's size it scales for and the last source picture.
    DisplayScaling m_scaling;
};
