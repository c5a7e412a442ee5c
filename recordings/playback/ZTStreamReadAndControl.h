#pragma once

#include "recordings/format/ZTFrame.h"
#include "recordings/playback/DecodedRun.h"
#include "recordings/playback/EngineAudio.h"
#include "recordings/playback/FileSequence.h"
#include "recordings/playback/FrameReader.h"
#include "recordings/playback/PlayCursor.h"
#include "recordings/playback/PlayTimer.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTime>

extern "C" {
#include <libavutil/buffer.h>
}

class ZTAudioFilePlayer;

// Plays back one camera's recording: reads the frame index of a recording
// file, reads each frame's packet from the data file, decodes and scales it
// and hands the picture to the view (set_display_frame, then
// release_display_buf with the same buffer reference). Moves forwards and
// backwards at rates 1 to 8 on a play timer, steps frame by frame, seeks to
// a time of day, crosses into the neighbouring files of the day and drives
// the recorded-audio player with the video clock.
//
// The class callers use; its jobs live in parts of its own:
// - FileSequence: the seek list, the current file and its neighbours, the
//   two prefetches and the search of a play-mode crossing;
// - FrameReader: the data file, the decoder with its scaler and the decoded
//   runs, from an entry to a picture;
// - PlayTimer: the play timer, the rates, the intervals and the backward
//   skip (PlaybackTiming holds their arithmetic);
// - PlayCursor: where each tick and step goes in the frame list;
// - EngineAudio: the recorded-audio player.
// This class keeps the loading, the hand-over of pictures and positions,
// the file crossings and the signals and slots.
//
// Threads: a QThread that is never started. Everything, the timer, the
// reads, the decoding and the scaling, runs on the owner's (GUI) thread.
// Only the prefetch tasks run on Qt's global pool: they get the file and
// the stream by value and touch no member; the GUI thread reads their
// results through the futures only. No mutex.
class ZTStreamReadAndControl : public QThread
{
    Q_OBJECT
    using Direction = FileSequence::Direction;
    using Neighbour = FileSequence::Neighbour;

public:
    ZTStreamReadAndControl();
    ~ZTStreamReadAndControl() override;

    bool init_displayer_for_stream(const QFileInfo &index_file, const QString &stream_id,
                                   const QList<QFileInfo> &recording_files);
    bool continue_read(const QString &file_name, const QString &stream_id, bool play, const QString &direction);
    QString current_stream_id() const { return m_streamId; }

    void start_forward_timer() { m_timer.startForward(); }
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

    QFileInfo current_file() const { return m_files.current(); }
    QList<QFileInfo> seek_files() const { return m_files.list(); }
    ZTFrame seek_first_frame(const QString &path, const QString &stream_id)
    {
        return FileSequence::firstEntry(path, stream_id);
    }

    // Prefetch of the neighbouring files.
    void triggerPrefetch(const QString &stream_id) { m_files.trigger(Direction::Next, stream_id); }
    void triggerPrefetchPrev(const QString &stream_id) { m_files.trigger(Direction::Previous, stream_id); }
    void reset_forward_prefetch() { m_files.reset(Direction::Next); }
    void reset_backward_prefetch() { m_files.reset(Direction::Previous); }
    bool prefetch_next_matches(const QFileInfo &expected) { return m_files.matches(Direction::Next, expected); }
    bool prefetch_prev_matches(const QFileInfo &expected) { return m_files.matches(Direction::Previous, expected); }
    // Whether the prefetch of the next file has finished.
    bool prefetch_next_ready() const { return m_files.ready(Direction::Next); }

    // File crossings.
    void switch_to_next_file() { cross_in_play(Direction::Next); }
    void switch_to_previous_file() { cross_in_play(Direction::Previous); }
    QFileInfo next_seek_file() const { return m_files.next(); }
    QFileInfo previous_seek_file() const { return m_files.previous(); }

    // State for the controller and tests.
    int next_index() const { return m_cursor.next(); }
    int rate() const { return m_timer.rate(); }
    double frame_rate() const { return m_timer.frameRate(); }
    double effective_rate() const { return m_timer.effectiveRate(); }
    int timer_interval() const { return m_timer.interval(); }
    bool is_playing() const { return m_timer.isActive(); }
    bool is_paused() const { return m_timer.paused(); }
    const QList<ZTFrame> &frame_list() const { return m_frames; }
    ZTAudioFilePlayer *audio_player() const { return m_audio.player(); }
    qint64 video_clock() const { return m_videoClock; }
    const DecodedRun &decoded_run() const { return m_reader.run(); }
    // Largest size of the kept pictures (the shown run and the one decoded
    // ahead) since construction.
    qint64 kept_pictures_peak() const { return m_reader.keptPeak(); }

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
    void setup_fps(double fps) { m_timer.setFrameRate(fps); }
    void slider_pressed();
    void pause_read();
    void set_display_size(int box_w, int box_h, bool aspect_ratio);

private:
    bool open_stream(const QString &stream_id);
    QList<ZTFrame> load_file_frames(const QList<QFileInfo> &files, QString stream_id);
    double compute_fps() const { return PlayTimer::estimate(m_frames); }
    bool init_decoder(const QString &decoder_name) { return m_reader.openDecoder(decoder_name); }
    bool init_audio_and_start(const QFileInfo &file)
    {
        return m_audio.startFor(file, m_videoClock, m_timer.rate() == 1);
    }
    void stop_audio_player() { m_audio.detach(); }
    static QTime time_of(const QString &stamp);
    void emit_position(int index);
    void show_picture(const AVFrame *picture, int index, bool key_frame);
    bool show_run(int from_key, int target);
    // One play tick or single step in the direction.
    void tick(Direction direction, bool step);
    void perform(const playback::Move &move);
    void cross_in_play(Direction direction);
    void step_cross(Direction direction, bool no_key_before_target);
    void step_without_key_frame();
    void after_crossing(const Neighbour &neighbour, int next_index);
    void stop_play_timer_at_end();
    void post_tick(Direction direction, bool step);

    FileSequence m_files;
    QList<ZTFrame> m_frames; // the current file's entries of the stream
    FrameReader m_reader;
    PlayTimer m_timer;
    playback::PlayCursor m_cursor;
    EngineAudio m_audio;
    QString m_streamId;
    bool m_busy = false; // guards the ticks against re-entry, not a lock
    qint64 m_videoClock = -1;
};
