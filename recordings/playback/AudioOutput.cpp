/*
 * Plays the player's sound on the default output device and measures how long a byte handed over
 * waits to be heard. start() makes the pull device first and then the sink that reads from it;
 * stop() takes them down the other way round. start() and drop() both go through startSink(), so
 * the byte count and the sink's played time begin together.
 */
#include "recordings/playback/AudioOutput.h"

#include "app/base/Logging.h"
#include "recordings/playback/AudioPullDevice.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>

AudioOutput::AudioOutput(ZTAudioFilePlayer *player, QThread *home) : m_player(player), m_home(home) {}

AudioOutput::~AudioOutput()
{
    stop();
}

bool AudioOutput::start()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        logMessage(QStringLiteral("[ERROR] ZTAudioFilePlayer :: no default audio output device"));
        return false;
    }
    if (!device.isFormatSupported(m_format))
        logMessage(QStringLiteral("[ERROR] ZTAudioFilePlayer :: format 48k/2/S16 non supporté par ") +
                   device.description() + QStringLiteral(" — sortie audio possiblement muette"));
    m_device = std::make_unique<AudioPullDevice>(m_player);
    m_device->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, m_format);
    startSink();
    logMessage(QStringLiteral("[INFO] ZTAudioFilePlayer :: audio output started (") + device.description() +
               QStringLiteral(")"));
    return true;
}

void AudioOutput::startSink()
{
    // Zeroed before the sink starts, because a pull during start() already adds to the count.
    m_written = 0;
    m_lastDelay = 0;
    m_sink->start(m_device.get());
}

void AudioOutput::stop()
{
    if (m_sink)
        m_sink->stop();
    // The sink goes before the device, to which it holds a bare pointer.
    m_sink.reset();
    if (m_device)
        m_device->close();
    m_device.reset();
}

bool AudioOutput::suspended() const
{
    return m_sink && m_sink->state() == QAudio::SuspendedState;
}

void AudioOutput::suspend()
{
    if (m_sink)
        m_sink->suspend();
}

void AudioOutput::resume()
{
    if (m_sink)
        m_sink->resume();
}

void AudioOutput::drop()
{
    if (!m_sink)
        return;
    logMessage(QStringLiteral("[INFO] ZTAudioFilePlayer :: output dropped :: %1 ms held").arg(delayMs()));
    // Stopping closes the platform's stream with what it holds; the next
    // start opens a fresh one.
    m_sink->stop();
    startSink();
}

qint64 AudioOutput::delayMs()
{
    if (QThread::currentThread() != m_home || !m_sink)
        return m_lastDelay.load();
    // At 48 kHz, stereo, 16 bits, a second is 48000 * 4 = 192000 bytes: 96000 written are 500 ms,
    // and with 300000 µs played the delay is 200 ms.
    const qint64 writtenMs = m_written.load() * 1000 / (qint64(m_format.sampleRate()) * m_format.bytesPerFrame());
    const qint64 delay = std::max<qint64>(0, writtenMs - m_sink->processedUSecs() / 1000);
    m_lastDelay = delay;
    return delay;
}
