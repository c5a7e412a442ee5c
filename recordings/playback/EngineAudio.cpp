/*
 * Drives the recorded-audio player from the engine's thread. Once the player runs, commands reach
 * it as queued calls, so their order here is the order in which they take effect: a change of
 * file, then the seek, then resume or pause. One player is made at the first recording with sound
 * and reused for later ones, until detach() gives it up.
 */
#include "recordings/playback/EngineAudio.h"

#include "app/base/Logging.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/playback/ZTAudioFilePlayer.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

EngineAudio::EngineAudio(QObject *engine, ClockLink link) : m_engine(engine), m_link(std::move(link)) {}

EngineAudio::~EngineAudio()
{
    detach();
}

bool EngineAudio::startFor(const QFileInfo &index, qint64 video_clock, bool sound_on)
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: init audio & start :: ") + index.fileName());
    const QString audioPath = RecordingLayout::audioPathForIndex(index.filePath());
    if (audioPath.isEmpty())
        return false;
    if (!QFileInfo::exists(audioPath)) {
        // A file without sound: the player of the previous file stops.
        detach();
        return false;
    }
    // A running player is moved to the new file rather than replaced, which keeps its thread and
    // its link to the clock.
    if (m_player) {
        switchFile(audioPath, sound_on, video_clock);
        return true;
    }
    m_player = std::make_unique<ZTAudioFilePlayer>(audioPath);
    // Linked and given its clock by direct calls, which is possible only before start() sets the
    // player going.
    m_link(m_player.get());
    if (video_clock > 0)
        m_player->set_video_clock_ms(video_clock);
    m_player->start();
    if (!sound_on)
        pause();
    return true;
}

void EngineAudio::followCrossing(const QFileInfo &index, bool sound_on, qint64 video_clock)
{
    if (!m_player) {
        startFor(index, video_clock, sound_on);
        return;
    }
    const QString audioPath = RecordingLayout::audioPathForIndex(index.filePath());
    // Unlike startFor(), a crossing into a recording without sound only pauses the player, so the
    // next crossing can still switch it.
    if (audioPath.isEmpty() || !QFileInfo::exists(audioPath)) {
        pause();
        return;
    }
    switchFile(audioPath, sound_on, video_clock);
}

void EngineAudio::prepareNext(const QFileInfo &next_index)
{
    if (!m_player)
        return;
    const QString audioPath =
        next_index.filePath().isEmpty() ? QString() : RecordingLayout::audioPathForIndex(next_index.filePath());
    // An empty path is sent too, so the player also hears that nothing follows.
    const QString queued = !audioPath.isEmpty() && QFileInfo::exists(audioPath) ? audioPath : QString();
    QMetaObject::invokeMethod(m_player.get(), "queue_next_ztaudio_file", Qt::QueuedConnection, Q_ARG(QString, queued));
}

void EngineAudio::followRate(double rate, qint64 video_clock)
{
    if (rate != 1.0) {
        pause();
        return;
    }
    // The seek is queued before the resume, so that sound does not start from the place where it
    // was paused.
    if (video_clock > 0)
        seek(video_clock);
    resume();
}

// The running player moves to another recording's sound, at the video clock,
// playing or paused.
void EngineAudio::switchFile(const QString &audio_path, bool sound_on, qint64 video_clock)
{
    logMessage(QStringLiteral("[INFO] ZTStream read & control :: init audio & start :: set new audio file :: ") +
               audio_path);
    QMetaObject::invokeMethod(m_player.get(), "change_ztaudio_file", Qt::QueuedConnection, Q_ARG(QString, audio_path));
    if (video_clock > 0)
        seek(video_clock);
    invoke(sound_on ? "resume" : "pause");
}

void EngineAudio::invoke(const char *slot)
{
    if (m_player)
        QMetaObject::invokeMethod(m_player.get(), slot, Qt::QueuedConnection);
}

void EngineAudio::seek(qint64 ms)
{
    if (m_player)
        QMetaObject::invokeMethod(m_player.get(), "seek", Qt::QueuedConnection, Q_ARG(qlonglong, ms));
}

void EngineAudio::detach()
{
    if (!m_player)
        return;
    ZTAudioFilePlayer *player = m_player.get();
    // Both directions are cut first, so that no new signal passes between the engine and a player
    // about to go.
    QObject::disconnect(m_engine, nullptr, player, nullptr);
    QObject::disconnect(player, nullptr, m_engine, nullptr);
    QThread *thread = player->player_thread();
    // The connection's copy of the holder keeps the player alive until the thread has finished,
    // and it is made before stop() so that the finish is not missed. Without a thread, the local
    // holder deletes the player on return.
    std::shared_ptr<ZTAudioFilePlayer> holder(m_player.release());
    // Deleted on the GUI thread once its own thread has ended: the
    // application is the context, so that no destruction here waits for the
    // player's thread.
    if (thread)
        QObject::connect(
            thread, &QThread::finished, QCoreApplication::instance(), [holder]() mutable { holder.reset(); },
            Qt::QueuedConnection);
    player->stop();
}
