/*
 * Plays generated tones from a local HTTP or HTTPS server through ff_audio_decoder_sdl_player and
 * judges what reaches the sound output. The fixture selects SDL's disk driver, so the samples land
 * in a raw file whose length and pitch readPcm measures. A typical test sets the server's reply,
 * builds a player on it, calls begin_stream and polls isFinished before it reads the file or the
 * recorded messages. Failures are recognised by the colour and text that send_message carries.
 */
#include "media/ff_audio_decoder_sdl_player.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/LogLevel.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/Pitch.h"
#include "tests/common/SignalRecorder.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::LocalHttpServer;

namespace {

// A four-second sine made by ffmpeg, in the given container.
QByteArray toneFile(const QString &dir, int frequency, int rate, const QStringList &codec)
{
    // The name has no extension from which ffmpeg could pick a container, so codec has to name one
    // with -f.
    const QString path = dir + "/tone";
    QStringList args = {
        "-hide_banner", "-loglevel",
        "error",        "-y",
        "-f",           "lavfi",
        "-i",           QString("sine=frequency=%1:sample_rate=%2:duration=4").arg(frequency).arg(rate)};
    args << codec << path;
    // A gtest ASSERT works only in functions returning void, so a failed run is told by an empty
    // array instead.
    if (testsupport::runProgram("ffmpeg", args) != 0)
        return {};
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Stays at zero when the recording cannot be opened, which then fails the length and pitch checks
// of the caller.
struct Pcm
{
    int frames = 0;
    double frequency = 0; // of the left channel, from its zero crossings
};

// What SDL's disk driver wrote: 16-bit stereo at the device rate.
Pcm readPcm(const QString &path, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    Pcm pcm;
    // A stereo frame is two 16-bit samples, 4 bytes, so one second at 48 kHz takes 192000 bytes.
    pcm.frames = int(bytes.size() / 4);
    pcm.frequency = testsupport::soundingPitch(bytes, 2, rate);
    return pcm;
}

class LiveAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logLevel()->set(1);
        // Both variables have to be set before a test starts its player, because SDL looks them up
        // when it initialises audio and opens the device.
        qputenv("SDL_AUDIODRIVER", "disk");
        m_out = m_dir.path() + "/out.raw";
        qputenv("SDL_DISKAUDIOFILE", m_out.toUtf8());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process: left set, it would send the sound of later
        // tests to a folder that is gone.
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILE");
    }
    QTemporaryDir m_dir;
    QString m_out;
};

} // namespace

TEST_F(LiveAudio, AacStreamPlaysAt48kStereoWithItsTone)
{
    LocalHttpServer server;
    // The source runs at 44100 Hz on purpose. Samples passed on without resampling but read back
    // at 48000 Hz would sound at about 1088 Hz, well outside the tolerance of 10.
    server.setReply("/live.aac", {"audio/aac", toneFile(m_dir.path(), 1000, 44100, {"-c:a", "aac", "-f", "adts"})});
    ff_audio_decoder_sdl_player player("http", "127.0.0.1", "camera 1", QString::number(server.port()), "/live.aac");
    // Connected before begin_stream, so that the very first message is recorded too.
    testsupport::SignalRecorder messages(&player, &ff_audio_decoder_sdl_player::send_message);
    player.begin_stream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.isFinished(); }, std::chrono::seconds(20)));

    // The low-delay opening drops what the stream probe read, so less than
    // the four seconds sent is heard; at 48 kHz the tone is the one sent.
    const Pcm pcm = readPcm(m_out, 48000);
    EXPECT_GT(pcm.frames, 48000);
    EXPECT_NEAR(pcm.frequency, 1000.0, 10.0);
    ASSERT_GE(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), "ORANGE");
    EXPECT_EQ(messages.at(0).at(1).toString(), "Audio starting...");
}

TEST_F(LiveAudio, UrlGivenKeepsTheInputRate)
{
    LocalHttpServer server;
    server.setReply("/live.mp3",
                    {"audio/mpeg", toneFile(m_dir.path(), 660, 32000, {"-c:a", "libmp3lame", "-f", "mp3"})});
    ff_audio_decoder_sdl_player player(QUrl(server.url() + "/live.mp3"));
    player.begin_stream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.isFinished(); }, std::chrono::seconds(20)));
    // The raw file does not tell its rate, so the rate given here is part of the check: had the
    // device run at 48000 Hz, reading at 32000 would turn 660 Hz into 440.
    const Pcm pcm = readPcm(m_out, 32000);
    EXPECT_GT(pcm.frames, 32000);
    EXPECT_NEAR(pcm.frequency, 660.0, 10.0);
}

TEST_F(LiveAudio, LibcurlFetchPlaysAudioTypesAndRefusesOthers)
{
    LocalHttpServer server;
    server.setReply("/live.aac", {"audio/aac", toneFile(m_dir.path(), 800, 48000, {"-c:a", "aac", "-f", "adts"})});
    server.setReply("/page", {"text/html", "<html>old server</html>"});
    {
        ff_audio_decoder_sdl_player player("http", "127.0.0.1", "", QString::number(server.port()), "/live.aac");
        // The checks follow without any wait, so this call may return only after playback has
        // started or, for the page below, after the error has been sent.
        EXPECT_EQ(player.get_stream_with_libcurl("http", "127.0.0.1", "/live.aac", QString::number(server.port())), 1);
        EXPECT_TRUE(player.isPlaybackStarted());
    }
    {
        ff_audio_decoder_sdl_player player("http", "127.0.0.1", "", QString::number(server.port()), "/page");
        testsupport::SignalRecorder messages(&player, &ff_audio_decoder_sdl_player::send_message);
        player.get_stream_with_libcurl("http", "127.0.0.1", "/page", QString::number(server.port()));
        // Exactly one message: a refusal on this path is not preceded by the "Audio starting..."
        // notice that begin_stream sends.
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.at(0).at(0).toString(), "RED");
        EXPECT_EQ(messages.at(0).at(1).toString(), "Audio stream error : Format too old.");
        EXPECT_TRUE(player.isStopped());
    }
}

TEST_F(LiveAudio, VideoPacketsOfTheContainerAreSkipped)
{
    const QString path = m_dir.path() + "/av.ts";
    // Both lavfi sources are endless, so "-t 4" is what lets ffmpeg finish.
    ASSERT_EQ(testsupport::runProgram("ffmpeg", {"-hide_banner",
                                                 "-loglevel",
                                                 "error",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 "testsrc=size=160x120:rate=10",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 "sine=frequency=500:sample_rate=48000",
                                                 "-t",
                                                 "4",
                                                 "-c:v",
                                                 "libx264",
                                                 "-c:a",
                                                 "aac",
                                                 "-f",
                                                 "mpegts",
                                                 path}),
              0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LocalHttpServer server;
    server.setReply("/av.ts", {"video/mp2t", file.readAll()});
    ff_audio_decoder_sdl_player player(QUrl(server.url() + "/av.ts"));
    testsupport::SignalRecorder messages(&player, &ff_audio_decoder_sdl_player::send_message);
    player.begin_stream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.isFinished(); }, std::chrono::seconds(20)));
    // Messages in other colours may occur; a red one is an error, and its text is added to the
    // failure output.
    for (const QList<QVariant> &m : messages.all())
        EXPECT_NE(m.at(0).toString(), "RED") << m.at(1).toString().toStdString();
    EXPECT_NEAR(readPcm(m_out, 48000).frequency, 500.0, 10.0);
}

TEST_F(LiveAudio, HttpsStreamNeedsTheTestCa)
{
    QTemporaryDir certs;
    ASSERT_TRUE(testsupport::makeTestCertificates(certs.path()));
    LocalHttpServer server(certs.path() + "/server.pem", certs.path() + "/server.key");
    server.setReply("/live.aac", {"audio/aac", toneFile(m_dir.path(), 1000, 48000, {"-c:a", "aac", "-f", "adts"})});
    // Plays once under the settings now in force. The first message is the start notice, so an
    // error sits at index 1; an empty result means that no second message came.
    auto play = [&] {
        ff_audio_decoder_sdl_player player(QUrl(server.url() + "/live.aac"));
        testsupport::SignalRecorder messages(&player, &ff_audio_decoder_sdl_player::send_message);
        player.begin_stream();
        testsupport::waitUntil([&] { return player.isFinished(); }, std::chrono::seconds(20));
        return messages.count() > 1 ? messages.at(1).at(1).toString() : QString();
    };
    // Settings are written before each play. Without a CA file the server's own test certificate
    // cannot be verified and opening fails; with ca.pem named, the same URL plays.
    testsupport::writeDeploymentSettings(certs.path(), {});
    EXPECT_EQ(play(), "Audio stream error : Could not open stream.");
    testsupport::writeDeploymentSettings(certs.path(), {{"tls/ca_file", certs.path() + "/ca.pem"}});
    EXPECT_EQ(play(), "");
    EXPECT_NEAR(readPcm(m_out, 48000).frequency, 1000.0, 10.0);
    // The override is static and would outlive this test, while the folder of certificates is
    // deleted at its end.
    DeploymentSettings::setPathOverride({});
}

TEST_F(LiveAudio, FailuresReportInRed)
{
    LocalHttpServer server;
    // The content type is right and only the bytes are not audio, so the failure has to come from
    // opening the stream.
    server.setReply("/junk", {"audio/aac", QByteArray(4000, '\x11')});
    struct Case
    {
        QString url;
        QString message;
    };
    const Case cases[] = {
        {server.url() + "/missing", "Audio stream error : Could not open stream."},
        {server.url() + "/junk", "Audio stream error : Could not open stream."},
        {"file:///etc/passwd", "Audio stream error : Could not open stream."}, // not a network protocol
    };
    for (const Case &c : cases) {
        ff_audio_decoder_sdl_player player{QUrl(c.url)};
        testsupport::SignalRecorder messages(&player, &ff_audio_decoder_sdl_player::send_message);
        player.begin_stream();
        ASSERT_TRUE(testsupport::waitUntil([&] { return player.isFinished(); }, std::chrono::seconds(20)));
        // The start notice is sent even when nothing can be opened, so the error is the second of
        // two messages.
        ASSERT_EQ(messages.count(), 2) << c.url.toStdString();
        EXPECT_EQ(messages.at(1).at(0).toString(), "RED");
        EXPECT_EQ(messages.at(1).at(1).toString(), c.message) << c.url.toStdString();
    }
}

TEST(LiveAudioRate, Texts)
{
    // The unit changes where rounding would reach 1000: 999499 rounds down to 999 kbit/s, while
    // 999500 would become 1000 kbit/s and is shown as 1.0 Mbit/s.
    EXPECT_EQ(ff_audio_decoder_sdl_player::rateText(999), "999 bit/s");
    EXPECT_EQ(ff_audio_decoder_sdl_player::rateText(1000), "1 kbit/s");
    EXPECT_EQ(ff_audio_decoder_sdl_player::rateText(999499), "999 kbit/s");
    EXPECT_EQ(ff_audio_decoder_sdl_player::rateText(999500), "1.0 Mbit/s");
}
