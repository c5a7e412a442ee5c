#pragma once

#include "media/FFmpegPtr.h"

#include <QString>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <memory>

class Http_header_parser;
class QTimer;

// Plays the audio of a live stream: opens it with FFmpeg, decodes the first
// audio stream, resamples to 16-bit stereo and queues the samples on an SDL
// audio device until stopped or until the stream fails. Status goes to the
// owner as coloured messages; the received bit rate every 3 seconds.
//
// Threading: run(), the decoding and the read time-out run on the player's
// thread; the slots and the rate timer live in the thread that created the
// player. stop, the started flag and the byte counter are atomics (read by
// the owner's thread); the other fields belong to the player's thread.
class ff_audio_decoder_sdl_player : public QThread
{
    Q_OBJECT
public:
    ff_audio_decoder_sdl_player(const QString &scheme, const QString &host, const QString &loggedAddress,
                                const QString &port, const QString &path);
    explicit ff_audio_decoder_sdl_player(const QUrl &url);
    ~ff_audio_decoder_sdl_player() override;

    int get_stream_with_libcurl(const QString &scheme, const QString &host, const QString &path, const QString &port);

    bool isStopped() const { return m_stop.load(); }
    bool isPlaybackStarted() const { return m_playbackStarted.load(); }
    static QString rateText(qint64 bitsPerSecond);

public slots:
    void begin_stream() { start(); }
    void stop_stream() { requestStop(true); }
    void read_stream(char *buffer_curl, int array_size);
    void calculate_bandwidth();
    void stop_and_delete_timer();

signals:
    void send_message(QString colour, QString text);
    void stop_timer();
    void send_buffer_level(int channel_count, int level_id, double level_value);
    void stopped();

protected:
    void run() override;

private:
    // Decoder, resampler and their frames for one playback.
    struct AudioContext
    {
        ff::SwrContextPtr resampler;
        ff::CodecContextPtr decoder;
        ff::FramePtr decoded;
        ff::FramePtr resampled;
        int streamIndex = -1;
    };

    bool directStreaming(bool keepRate);
    bool openInput(bool keepRate);
    bool openDecoder(bool keepRate);
    bool openDevice(int outRate);
    bool decodeAndPlay();
    bool playPacket(AVPacket *packet);
    void queueDecodedFrame();
    bool fail(const QString &text);
    void closeStream();
    void requestStop(bool withMessage);
    static int onInterrupt(void *user);
    static size_t onCurlWrite(char *data, size_t size, size_t count, void *user);
    static size_t onCurlHeader(char *data, size_t size, size_t count, void *user);
    static qint64 ticksNow();

    std::unique_ptr<Http_header_parser> m_headerParser;
    std::unique_ptr<AudioContext> m_audio;
    ff::InputFormatContextPtr m_input;
    QTimer *m_rateTimer = nullptr; // owned; created in the constructor's thread
    std::atomic<qint64> m_lastActivity{0};
    std::atomic<int> m_byteCounter{0};
    QString m_path, m_scheme, m_host, m_port, m_loggedAddress;
    QString m_url;
    std::atomic<bool> m_playbackStarted{false};
    bool m_deviceOpen = false;
    std::atomic<bool> m_stop{false};
    bool m_decodingActive = false;
    SDL_AudioDeviceID m_device = 0;
    std::atomic<int> m_interrupted{0};
    bool m_sdlAudioInit = false;
    int m_outRate = 48000;
};
