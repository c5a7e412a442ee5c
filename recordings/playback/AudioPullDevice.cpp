/*
 * Passes each read of the audio sink on to the player's fill_output() and refuses writes.
 */
#include "recordings/playback/AudioPullDevice.h"

#include "recordings/playback/ZTAudioFilePlayer.h"

#include <limits>

AudioPullDevice::AudioPullDevice(ZTAudioFilePlayer *player, QObject *parent) : QIODevice(parent), m_player(player) {}

qint64 AudioPullDevice::bytesAvailable() const
{
    // The largest value, so that no reader sees the stream run low.
    return std::numeric_limits<qint64>::max();
}

qint64 AudioPullDevice::readData(char *data, qint64 maxSize)
{
    if (!m_player || !data || maxSize < 1)
        return 0;
    return m_player->fill_output(data, maxSize);
}

qint64 AudioPullDevice::writeData(const char *, qint64)
{
    return -1;
}
