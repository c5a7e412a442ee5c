#pragma once

#include <QAudioFormat>

#include <atomic>
#include <memory>

class AudioPullDevice;
class QAudioSink;
class QThread;
class ZTAudioFilePlayer;

// The recorded-audio player's sound output: Qt's audio sink on the default
// device, pulling through an AudioPullDevice, and the measure of how long
// what it was given takes to be heard. That delay is what the sink and the
// platform hold: the bytes handed over since the sink started less what the
// platform reports as played (processedUSecs, which counts the device's own
// latency out); it changes with the platform's buffer and is never assumed.
//
// Threads: made, started, stopped and measured on the player's thread,
// where the sink lives and pulls; delayMs() is safe from any thread (it
// gives the last measure there).
class AudioOutput
{
public:
    // home: the player's thread, where the sink is made and pulls.
    AudioOutput(ZTAudioFilePlayer *player, QThread *home);
    void setFormat(const QAudioFormat &format) { m_format = format; }
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // The default device's sink, started; false (with the log line) when
    // there is no device.
    bool start();
    void stop();
    bool exists() const { return m_sink != nullptr; }
    bool suspended() const;

    void suspend();
    void resume();
    // Drops what the sink and the platform hold: a new stream, empty, that
    // starts pulling at once.
    void drop();

    // Counts the bytes of a pull.
    void pulled(qint64 bytes) { m_written.fetch_add(bytes); }
    // Milliseconds between handing a byte over now and hearing it.
    qint64 delayMs();

private:
    void startSink();

    ZTAudioFilePlayer *m_player; // not owned
    QThread *m_home;             // not owned
    QAudioFormat m_format;
    // Used on the home thread only.
    std::unique_ptr<AudioPullDevice> m_device;
    std::unique_ptr<QAudioSink> m_sink;
    std::atomic<qint64> m_written{0};   // bytes pulled since the sink started
    std::atomic<qint64> m_lastDelay{0}; // ms, the last measure
};
