#pragma once

#include <QIODevice>

class ZTAudioFilePlayer;

// The device Qt's audio sink pulls the recorded audio from. It never ends
// and is never written: every pull gets the full length asked for, silence
// where the player has nothing around the video clock.
class AudioPullDevice : public QIODevice
{
    Q_OBJECT
public:
    explicit AudioPullDevice(ZTAudioFilePlayer *player, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    ZTAudioFilePlayer *m_player; // not owned; outlives the device
};
