#include "recordings/ZTAudioFilePlayer.h"
#include "recordings/AudioPullDevice.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Writes an audio recording the way the server cuts it, from the ffmpeg
// command line: one stand-alone MPEG-TS block of AAC per second, here of a
// steady tone at 44.1 kHz stereo. Returns the .ztaudio path.
QString writeToneRecording(const QString &dir, const QDateTime &start, int seconds, int frequency)
{
    const QString base = dir + "/1_" + start.toString("yyyyMMdd_HHmmss");
    QFile data(base + ".ztaudio");
    QFile index(base + ".ztaudioseek");
    if (!data.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly))
        return {};
    for (int k = 0; k < seconds; ++k) {
        const QString block = dir + QString("/block%1.ts").arg(k);
        const int rc =
            testsupport::runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                               QString("sine=frequency=%1:sample_rate=44100:duration=1").arg(frequency),
                                               "-ac", "2", "-c:a", "aac", "-f", "mpegts", block});
        QFile part(block);
        if (rc != 0 || !part.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = part.readAll();
        data.write(bytes);
        index.write(start.addSecs(k).toString("yyyyMMddHHmmsszzz").toUtf8() +
                    ":audio1:AAC:" + QByteArray::number(bytes.size()) + "\n");
    }
    return data.fileName();
}

// One 200 ms pull once the pump has filled the queue (see the engine tests).
double pulledTone(ZTAudioFilePlayer &player)
{
    AudioPullDevice device(&player);
    device.open(QIODevice::ReadOnly);
    for (int attempt = 0; attempt < 5; ++attempt) {
        waitForFullQueue(player);
        const QByteArray pcm = device.read(200 * PcmBlock::bytesPerMs);
        if (pcm.count(char(0)) != pcm.size())
            return dominantFrequency(pcm);
    }
    return 0;
}

void seekAndWait(ZTAudioFilePlayer &player, testsupport::LogCapture &log, qint64 ms)
{
    const int seeks = log.count("ZTAudioFilePlayer :: seek ");
    QMetaObject::invokeMethod(&player, "seek", Qt::QueuedConnection, Q_ARG(qlonglong, ms));
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("ZTAudioFilePlayer :: seek ") > seeks; }));
}

TEST(ZTAudioFilePlayer, NewFileOfAnotherRateAndLayoutKeepsPlaying)
{
    const CameraDay day = cameraDay({"--minutes", "1"});
    ASSERT_TRUE(day.ok);
    const testsupport::SampleRecording &recording = day.recordings.first();
    QTemporaryDir dir;
    const QDateTime otherStart = QDateTime(QDate(2024, 3, 15), QTime(10, 1));
    const QString other = writeToneRecording(dir.path(), otherStart, 3, 1000);
    ASSERT_FALSE(other.isEmpty());

    testsupport::LogCapture log;
    ZTAudioFilePlayer player(recording.audio);
    player.start();
    const qint64 start = QDateTime::fromString(recording.start, "yyyyMMddHHmmsszzz").toMSecsSinceEpoch();
    player.set_video_clock_ms(start + 10'400);
    seekAndWait(player, log, start + 10'000);
    EXPECT_NEAR(pulledTone(player), 300 + 50 * 10, 15);

    QMetaObject::invokeMethod(&player, "change_ztaudio_file", Qt::QueuedConnection, Q_ARG(QString, other));
    player.set_video_clock_ms(otherStart.toMSecsSinceEpoch() + 1'400);
    seekAndWait(player, log, otherStart.toMSecsSinceEpoch() + 1'000);
    EXPECT_NEAR(pulledTone(player), 1000, 15);
    EXPECT_FALSE(log.has("swr_convert_frame failed"));
}

TEST(ZTAudioFilePlayer, WithoutSoundDeviceDecodesUpToOneSecondAndStops)
{
    const CameraDay day = cameraDay({"--minutes", "1"});
    ASSERT_TRUE(day.ok);
    testsupport::LogCapture log;
    auto player = std::make_unique<ZTAudioFilePlayer>(day.recordings.first().audio);
    player->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->queued_ms() >= 1000; }));
    // Pulls before the engine has published a clock are silence.
    AudioPullDevice device(player.get());
    device.open(QIODevice::ReadOnly);
    EXPECT_EQ(device.read(4000), QByteArray(4000, 0));
    QThread *thread = player->player_thread();
    QMetaObject::invokeMethod(player.get(), "request_stop", Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::waitUntil([&] { return thread->isFinished(); }));
    player.reset(); // after its thread has ended, as the engine deletes it
    EXPECT_FALSE(log.has("did not stop in time"));
}

} // namespace
