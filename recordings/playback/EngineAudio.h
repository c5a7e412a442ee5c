#pragma once

#include <QFileInfo>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class ZTAudioFilePlayer;

// The playback engine's side of the recorded-audio player: starts the player
// on the audio beside a recording's index, moves it to another recording,
// pauses, resumes and seeks it, and lets it go without waiting for its
// thread.
//
// Threads: used on the engine's (GUI) thread. Every call into the player is
// a queued invocation by name that runs on the player's thread in the order
// sent; the video clock reaches it through the engine's direct signal, which
// the engine links with the function given to the constructor.
class EngineAudio
{
public:
    using ClockLink = std::function<void(ZTAudioFilePlayer *player)>;

    EngineAudio(QObject *engine, ClockLink link);
    ~EngineAudio();
    EngineAudio(const EngineAudio &) = delete;
    EngineAudio &operator=(const EngineAudio &) = delete;

    ZTAudioFilePlayer *player() const { return m_player.get(); }

    // The sound of the recording whose index (or audio index) is given, from
    // the video clock when it is known. False when the recording has none:
    // the player of the previous recording is then let go. Silent unless
    // sound_on (rate 1).
    bool startFor(const QFileInfo &index, qint64 video_clock, bool sound_on);
    // After a file crossing: the new recording's sound, playing or paused.
    void followCrossing(const QFileInfo &index, bool sound_on, qint64 video_clock);

    // The recording after the current one (its index; none when empty): its
    // sound is decoded on from the end of the current one.
    void prepareNext(const QFileInfo &next_index);

    // Sound plays only at rate 1, from the video clock.
    void followRate(double rate, qint64 video_clock);
    void pause() { invoke("pause"); }
    void resume() { invoke("resume"); }
    void seek(qint64 ms);
    // Stops the player, whose parts are let go on its own thread; it is
    // deleted once that thread has ended, whatever happens to the engine
    // meanwhile.
    void detach();

private:
    void switchFile(const QString &audio_path, bool sound_on, qint64 video_clock);
    void invoke(const char *slot);

    QObject *m_engine;
    ClockLink m_link;
    std::unique_ptr<ZTAudioFilePlayer> m_player;
};
