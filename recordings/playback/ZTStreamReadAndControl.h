#pragma once

#include "recordings/format/ZTFrame.h"
#include "recordings/playback/DecodedRun.h"
#include "recordings/playback/PrefetchSlot.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTime>

#include <memory>

extern "C" {
#include <libavutil/buffer.h>
}

class QTimer;
class VideoDecoder;
class ZTAudioFilePlayer;

// Plays back one camera's recording: reads the frame index of a recording
// file, reads each frame's packet from the data file, decodes and scales it
// and hands the picture to the view (set_display_frame, then
// release_display_buf with the same buffer reference). Moves forwards and
// backwards at rates 1 to 8 on a play timer, steps frame by frame, seeks to
// a time of day, crosses into the neighbouring files of the day and drives
// the recorded-audio player with the video clock.
//
// Threads: a QThread that is never started. Everything, the timer, the
// reads, the decoding and the scaling, runs on the owner's (GUI) thread.
// Only the prefetch tasks run on Qt's global pool: they get the file and
// the stream by value and touch no member; the GUI thread reads their
// results through the futures only. No mutex.
class ZTStreamReadAndControl : public QThread
{
    Q_OBJECT
public:
    ZTStreamReadAndControl();
    ~ZTStreamReadAndControl() override;

    bool init_displayer_for_stream(const QFileInfo &index_file, const QString &stream_id,
                                   const QList<QFileInfo> &recording_files);
    bool continue_read(const QString &file_name, const QString &stream_id, bool play, const QString &direction);
    QString current_stream_id() const { return m_streamId; }

    void start_forward_timer();
    void start_backward_timer();
    void toggle_pause();
    void stop_read();
    void set_index(int index);

    // Reads an index (or its data file) and returns the entries of stream
    // requested_id; detected_id receives the first id found when the
    // requested one is missing. Touches no member: the prefetch tasks call
    // it on pool threads.
    QList<ZTFrame> read_seek_file(const QFileInfo &file, QString requested_id, QString &detected_id);
    bool read_frame(bool decode_only, int index, const QString &stream_id);

    QFileInfo current_file() const { return m_currentFile; }
    QList<QFileInfo> seek_files() const { return m_seekList; }
    ZTFrame seek_first_frame(const QString &path, const QString &stream_id);

    // Prefetch of the neighbouring files.
    void triggerPrefetch(const QString &stream_id);
    void triggerPrefetchPrev(const QString &stream_id);
    void reset_forward_prefetch();
    void reset_backward_prefetch();
    bool prefetch_next_matches(const QFileInfo &expected);
    bool prefetch_prev_matches(const QFileInfo &expected);

    // File crossings.
    void switch_to_next_file();
    void switch_to_previous_file();
    QFileInfo next_seek_file() const;
    QFileInfo previous_seek_file() const;

    // State for the controller and tests.
    int next_index() const { return m_nextIndex; }
    int rate() const { return m_rate; }
    double frame_rate() const { return m_frameRate; }
    double effective_rate() const { return m_effectiveRate; }
    int timer_interval() const;
    bool is_playing() const;
    bool is_paused() const { return m_paused; }
    const QList<ZTFrame> &frame_list() const { return m_frames; }
    ZTAudioFilePlayer *audio_player() const { return m_audio.get(); }
    qint64 video_clock() const { return m_videoClock; }
    const DecodedRun &decoded_run() const { return m_run; }
    // Largest size of the kept pictures (the shown run and the one decoded
    // ahead) since construction.
    qint64 kept_pictures_peak() const { return m_keptPeak; }

signals:
    void error(int code);
    void parsing_finished();
    void slidervalue(int index, QString timestamp);
    void setTime(QTime time);
    void set_next_file();
    void set_previous_file();
    void set_display_frame(uint8_t *frame, int linesize, int width, int height, QString timestamp, QString drawoverlay,
                           bool isUnwrapped, int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf);
    void release_display_buf(AVBufferRef *buf);
    void send_available_videostream(QStringList streams);
    void video_clock_ms(qlonglong ms);
    // A play-mode crossing found no file to go on with and let the play
    // timer go: the engine stays on its last picture.
    void play_ended();

public slots:
    void set_read_timestamp(QString timestamp);
    void read_and_display_next_frame(bool step);
    void read_and_display_next_frame() { read_and_display_next_frame(false); }
    void read_and_display_previous_frame(bool step);
    void read_and_display_previous_frame() { read_and_display_previous_frame(false); }
    void change_rate(double rate);
    void setup_fps(double fps);
    void slider_pressed();
    void pause_read();
    void set_display_size(int box_w, int box_h, bool aspect_ratio);

private:
    bool open_stream(const QString &stream_id);
    QList<ZTFrame> load_file_frames(const QList<QFileInfo> &files, QString stream_id);
    double compute_fps();
    bool init_decoder(const QString &decoder_name);
    void apply_scaler_settings();
    bool open_data_file(const QString &path);
    void close_data_file();
    bool init_audio_and_start(const QFileInfo &file);
    void stop_audio_player();
    void switch_audio_file(const QString &audio_path, bool sound_on);
    void invoke_audio(const char *slot);
    void invoke_audio_seek(qint64 ms);
    QTime time_of(const QString &stamp) const;
    void emit_position(int index);
    void decode_run(int from_key, int target);
    void decode_ahead(int shown_key, qint64 tick_start_ns);
    void release_runs();
    AVFrame *decode_entry(int index, const QString &stream_id, bool convert, bool *fed);
    void show_picture(const AVFrame *picture, int index, bool key_frame);
    void replace_timer(const char *tick);
    void start_prefetch(PrefetchSlot &slot, const QFileInfo &target, const QString &stream_id);
    int find_key(int from, int to, bool strict) const;
    void forward_tick();
    void backward_tick();
    void step_forward();
    void step_backward();
    void step_cross_forward();
    void step_cross_backward(bool no_key_before_target);
    void after_crossing(const QFileInfo &file, const QList<ZTFrame> &frames, int next_index);
    bool load_sync_neighbour(int from, int step, const char *direction);
    void stop_play_timer_at_end();
    qsizetype current_position_in_list() const;
    void post_tick(const char *slot, bool step);

    QList<QFileInfo> m_seekList;
    QFileInfo m_currentFile;
    QList<ZTFrame> m_frames;
    QTimer *m_timer = nullptr; // child of the engine
    bool m_timerBackward = false;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<ZTAudioFilePlayer> m_audio;
    PrefetchSlot m_forward;
    PrefetchSlot m_backward;
    bool m_paused = false;
    bool m_waitForKeyframe = true;
    bool m_decoderOpen = false;
    QString m_streamId;
    double m_effectiveRate = -1.0;
    double m_frameRate = -1.0;
    qint32 m_nextIndex = 0;
    qint32 m_lastReadIndex = 0;
    qint32 m_rate = 1;
    bool m_busy = false;
    QFile m_dataFile;
    QString m_dataPath;
    QByteArray m_packet;  // reused for every read
    DecodedRun m_run;     // pictures of the last backward run
    DecodedRun m_earlier; // the run before it, decoded ahead by backward play
    int m_lastFed = -1;   // entry fed to the decoder last; -1 after a release
    qint64 m_keptPeak = 0;
    qint64 m_lastBackwardTick = 0;
    qint32 m_backwardInterval = 40;
    qint64 m_videoClock = -1;
    qint32 m_displayWidth = 0;
    qint32 m_displayHeight = 0;
    bool m_keepAspectRatio = true;
};
