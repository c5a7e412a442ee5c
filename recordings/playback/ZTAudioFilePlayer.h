#pragma once

#include "media/FFmpegPtr.h"
#include "recordings/playback/AudioOutput.h"
#include "recordings/playback/PcmQueue.h"
#include "recordings/playback/SoundClock.h"

#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

#include <atomic>
#include <memory>

class QThread;
class QTimer;
class ZTAudioVideoFileReader;

// Plays the audio recording (.ztaudio blocks, each an MPEG-TS fragment) that
// goes with the video being played back. It lives on a thread of its own: a
// 20 ms pump decodes blocks into about one second of 48 kHz stereo 16-bit
// PCM, and the audio sink pulls from that queue only what lies around the
// video clock that the playback engine publishes. Video leads, audio follows:
// each pull takes the sound of the picture that will be on screen when the
// pulled bytes are heard (the clock plus the output's measured delay), and
// a pause, a seek or another file leaves nothing of an earlier position in
// the output.
//
// Threads: the engine's thread constructs it, calls start() and stores the
// video clock (atomic). Every slot runs on the player's thread, invoked by
// name with queued connections. The sink pulls through fill_output() on the
// audio back end's thread (queue mutex, atomic clock). Without a sound
// device the output is left out with a log line and the rest runs as usual.
class ZTAudioFilePlayer : public QObject
{
    Q_OBJECT
public:
    explicit ZTAudioFilePlayer(const QString &path, QObject *parent = nullptr);
    ~ZTAudioFilePlayer() override;

    // Starts the player's thread when it exists and is not running.
    void start();
    // Stops the player from any thread without posting to its thread, which
    // may already be on its way out: the thread leaves its event loop and
    // lets go of the output, the decoder and the reader as it ends.
    void stop();
    // The PCM for one pull of the sink: always n bytes, silence where there
    // is nothing to play. Safe from any thread.
    qint64 fill_output(char *buffer, qint64 n);
    // Milliseconds of PCM queued (any thread).
    qint64 queued_ms() const { return m_queue.queuedMs(); }
    // The player's thread (tests and the engine's teardown wait on it).
    QThread *player_thread() const { return m_thread.get(); }

public slots:
    void set_video_clock_ms(qlonglong video_clock_ms);
    void seek(qlonglong video_clock_ms);
    void change_ztaudio_file(QString filepath);
    // The sound of the recording that follows: decoded on from the end of
    // the current one, so that a crossing finds it queued. Empty: none.
    void queue_next_ztaudio_file(QString filepath);
    void pause();
    void resume();
    void request_stop();
    void on_thread_started();
    void decode_pump();

signals:
    void slidervalue(int index, QString timestamp);
    void send_settime(QTime time);
    void parsing_finished();

private:
    // Decodes blocks on the caller's thread, without the pump and the sink.
    friend class ZTAudioFilePlayerTestAccess;

    void open_reader();
    void start_output();
    void stop_output();
    void decode_block(int index);
    // The player's parts that live on its thread, let go there.
    void release_parts();
    bool init_decoder(const AVCodecParameters *parameters);
    bool init_resampler(const AVFrame *frame);
    // False when the frame cannot be resampled: the rest of its block is
    // skipped.
    bool convert_and_queue(const AVFrame *frame);
    void free_decoder();
    void reset_queue();
    void decode_ahead_into_next();
    // Whether what the output holds is the sound of the picture's position.
    bool held_sound_belongs();
    int block_index_for_ms(qint64 ms) const;

    static constexpr int outputRate = 48000;

    std::unique_ptr<QThread> m_thread;
    QAudioFormat m_format;

    // Used on the player's thread only.
    std::unique_ptr<QTimer> m_pumpTimer;
    AudioOutput m_output;
    std::unique_ptr<ZTAudioVideoFileReader> m_reader;
    QList<qint64> m_blockTimes; // ms since the epoch of each block, -1 when unreadable
    int m_nextBlock = 0;
    int m_blockCount = 0;
    bool m_finished = false;
    ff::CodecContextPtr m_decoder;
    ff::SwrContextPtr m_resampler;
    ff::FramePtr m_decodedFrame;
    ff::FramePtr m_convertedFrame;
    // What the resampler was made for; a block of another rate or layout
    // rebuilds it.
    int m_resamplerInRate = 0;
    int m_resamplerInFormat = -1;
    AVChannelLayout m_resamplerInLayout{};
    QString m_nextPath;          // the recording's sound that follows, empty when none
    bool m_decodedAhead = false; // the current file was taken on from the one before by the pump
    QString m_previousPath;      // that one, while m_decodedAhead
    qint64 m_soundFrom = -1;     // ms: sound decoded before it is left out (a recording's start), -1 none
    qint64 m_baseTime = -1;
    qint64 m_samplesSinceBase = 0;
    QString m_path;

    PcmQueue m_queue;   // guards itself
    SoundClock m_clock; // guards itself
    std::atomic_bool m_stop{false};
    std::atomic<qint64> m_videoClock{0};
};
