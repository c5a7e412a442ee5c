#include "recordings/playback/ZTAudioFilePlayer.h"
#include "recordings/playback/AudioPullDevice.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// One stand-alone MPEG-TS block made by the ffmpeg command line from an
// input of its own (a lavfi source or a raw AAC file), the audio copied or
// encoded to AAC.
QByteArray transportBlock(const QString &dir, const QStringList &input, const QStringList &codec)
{
    const QString block = dir + "/block.ts";
    const int rc = testsupport::runProgram("ffmpeg", QStringList{"-v", "error", "-y"} + input + codec +
                                                         QStringList{"-f", "mpegts", block});
    QFile part(block);
    if (rc != 0 || !part.open(QIODevice::ReadOnly))
        return {};
    return part.readAll();
}

QByteArray toneBlock(const QString &dir, int frequency)
{
    return transportBlock(dir,
                          {"-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=44100:duration=1").arg(frequency)},
                          {"-ac", "2", "-c:a", "aac"});
}

// Writes the blocks as an audio recording, one per second from start, the
// way the server cuts it. Returns the .ztaudio path.
QString writeRecording(const QString &dir, const QDateTime &start, const QList<QByteArray> &blocks)
{
    const QString base = dir + "/1_" + start.toString("yyyyMMdd_HHmmss");
    QFile data(base + ".ztaudio");
    QFile index(base + ".ztaudioseek");
    if (!data.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly))
        return {};
    for (int k = 0; k < blocks.size(); ++k) {
        if (blocks[k].isEmpty())
            return {};
        data.write(blocks[k]);
        index.write(start.addSecs(k).toString("yyyyMMddHHmmsszzz").toUtf8() +
                    ":audio1:AAC:" + QByteArray::number(blocks[k].size()) + "\n");
    }
    return data.fileName();
}

// A steady tone at 44.1 kHz stereo, one block per second.
QString writeToneRecording(const QString &dir, const QDateTime &start, int seconds, int frequency)
{
    QList<QByteArray> blocks;
    for (int k = 0; k < seconds; ++k)
        blocks << toneBlock(dir, frequency);
    return writeRecording(dir, start, blocks);
}

// MSB-first bit writer for hand-made AAC frames.
class BitWriter
{
public:
    void put(unsigned value, int bits)
    {
        for (int b = bits - 1; b >= 0; --b) {
            if (m_bits % 8 == 0)
                m_bytes.append('\0');
            if ((value >> b) & 1)
                m_bytes[m_bits / 8] = char(m_bytes[m_bits / 8] | (0x80 >> (m_bits % 8)));
            ++m_bits;
        }
    }
    void align()
    {
        while (m_bits % 8)
            put(0, 1);
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_bits = 0;
};

// ADTS frames of silent AAC-LC at 7350 Hz whose program configuration
// declares 36 channels (16 channel pairs and 4 single channels) in an order
// the decoder cannot map: it gives 36 channels in no known order, which the
// resampler cannot take.
QByteArray thirtySixChannelAdts(int frames)
{
    struct Element
    {
        bool pair;
        unsigned tag;
    };
    QList<Element> front, side, back;
    for (unsigned t = 0; t < 10; ++t)
        front << Element{true, t};
    front << Element{false, 0} << Element{false, 1};
    for (unsigned t = 10; t < 13; ++t)
        side << Element{true, t};
    // A single channel before a pair at the back has no known place: the
    // decoder gives up on naming the channels.
    back << Element{false, 2};
    for (unsigned t = 13; t < 16; ++t)
        back << Element{true, t};
    back << Element{false, 3};

    const unsigned kSampleRate7350 = 12;
    BitWriter raw;
    raw.put(5, 3); // program config element
    raw.put(0, 4); // its tag
    raw.put(1, 2); // AAC LC
    raw.put(kSampleRate7350, 4);
    raw.put(unsigned(front.size()), 4);
    raw.put(unsigned(side.size()), 4);
    raw.put(unsigned(back.size()), 4);
    raw.put(0, 2); // LFE
    raw.put(0, 3); // data elements
    raw.put(0, 4); // coupling elements
    raw.put(0, 3); // no mixdowns
    for (const QList<Element> *group : {&front, &side, &back})
        for (const Element &e : *group) {
            raw.put(e.pair, 1);
            raw.put(e.tag, 4);
        }
    raw.align();
    raw.put(0, 8); // no comment
    const auto silentChannel = [&raw] {
        raw.put(100, 8); // global gain
        raw.put(0, 1);   // reserved
        raw.put(0, 2);   // long window
        raw.put(0, 1);   // sine window shape
        raw.put(0, 6);   // no scale factor band
        raw.put(0, 1);   // no prediction
        raw.put(0, 3);   // no pulse, TNS or gain control data
    };
    for (const QList<Element> *group : {&front, &side, &back})
        for (const Element &e : *group) {
            raw.put(e.pair ? 1 : 0, 3);
            raw.put(e.tag, 4);
            if (e.pair)
                raw.put(0, 1); // no common window
            silentChannel();
            if (e.pair)
                silentChannel();
        }
    raw.put(7, 3); // end
    raw.align();

    const QByteArray payload = raw.bytes();
    const unsigned length = unsigned(payload.size()) + 7;
    BitWriter header;
    header.put(0xfff, 12);
    header.put(0, 1); // MPEG-4
    header.put(0, 2);
    header.put(1, 1); // no CRC
    header.put(1, 2); // AAC LC
    header.put(kSampleRate7350, 4);
    header.put(0, 1);
    header.put(0, 3); // channels from the program configuration
    header.put(0, 4);
    header.put(length, 13);
    header.put(0x7ff, 11);
    header.put(0, 2);
    QByteArray out;
    for (int i = 0; i < frames; ++i)
        out += header.bytes() + payload;
    return out;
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

// Named the next recording, the player decodes on into its sound once the
// current one is decoded: the sound past the crossing is queued before the
// picture gets there, and the crossing's own file change and seek keep it.
TEST(ZTAudioFilePlayer, DecodesOnIntoTheNextRecordingBeforeTheCrossing)
{
    const CameraDay day = cameraDay({"--minutes", "2", "--gaps", ""});
    ASSERT_TRUE(day.ok);
    const qint64 start = QDateTime::fromString(day.recordings.at(0).start, "yyyyMMddHHmmsszzz").toMSecsSinceEpoch();
    const QString next = day.recordings.at(1).audio;

    testsupport::LogCapture log;
    ZTAudioFilePlayer player(day.recordings.at(0).audio);
    player.start();
    player.set_video_clock_ms(start + 59'400);
    seekAndWait(player, log, start + 59'000);
    QMetaObject::invokeMethod(&player, "queue_next_ztaudio_file", Qt::QueuedConnection, Q_ARG(QString, next));
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("decode ahead :: " + next); }));
    EXPECT_NEAR(pulledTone(player), 300 + 50 * 19, 20) << "second 59 of the first minute";

    player.set_video_clock_ms(start + 60'400); // the picture crosses
    EXPECT_NEAR(pulledTone(player), 300, 15) << "second 0 of the next minute, queued before the crossing";
    QMetaObject::invokeMethod(&player, "change_ztaudio_file", Qt::QueuedConnection, Q_ARG(QString, next));
    // Whether the seek finds the line queued depends on how far the pulls
    // above (no output paces them, and under load the carried clock runs
    // ahead) have moved it past the seek's time; what must hold is the
    // next recording's sound after it.
    seekAndWait(player, log, start + 60'400);
    EXPECT_NEAR(pulledTone(player), 300, 15);
}

// The resampler cannot be set up for a block of 36 channels in no known
// order: that block is skipped with a log line, the decoder (in use in its
// receive loop) is kept, and the next block plays.
TEST(ZTAudioFilePlayer, BlockThatCannotBeResampledIsSkipped)
{
    QTemporaryDir dir;
    QFile adts(dir.path() + "/36ch.aac");
    ASSERT_TRUE(adts.open(QIODevice::WriteOnly));
    adts.write(thirtySixChannelAdts(20));
    adts.close();
    const QByteArray odd = transportBlock(dir.path(), {"-f", "aac", "-i", adts.fileName()}, {"-c", "copy"});
    ASSERT_FALSE(odd.isEmpty());
    const QDateTime start(QDate(2024, 3, 15), QTime(10, 0));
    const QByteArray tone = toneBlock(dir.path(), 1000);
    const QString path = writeRecording(dir.path(), start, {odd, tone, tone, tone});
    ASSERT_FALSE(path.isEmpty());

    testsupport::LogCapture log;
    ZTAudioFilePlayer player(path);
    player.set_video_clock_ms(start.toMSecsSinceEpoch() + 1'400);
    player.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("block skipped, cannot be resampled :: 0"); }));
    EXPECT_TRUE(log.has("swr_init failed"));
    EXPECT_NEAR(pulledTone(player), 1000, 15) << "the blocks after it play";
}

TEST(ZTAudioFilePlayer, WithoutSoundDeviceDecodesUpToOneSecondAndStops)
{
    const CameraDay day = cameraDay({"--minutes", "1"});
    ASSERT_TRUE(day.ok);
    // Stopped by its own slot, and from the engine's thread as the engine does.
    for (const bool fromTheEngine : {false, true}) {
        SCOPED_TRACE(fromTheEngine ? "stop()" : "request_stop");
        testsupport::LogCapture log;
        auto player = std::make_unique<ZTAudioFilePlayer>(day.recordings.first().audio);
        player->start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return player->queued_ms() >= 1000; }));
        // Pulls before the engine has published a clock are silence.
        AudioPullDevice device(player.get());
        device.open(QIODevice::ReadOnly);
        EXPECT_EQ(device.read(4000), QByteArray(4000, 0));
        QThread *thread = player->player_thread();
        if (fromTheEngine)
            player->stop();
        else
            QMetaObject::invokeMethod(player.get(), "request_stop", Qt::QueuedConnection);
        ASSERT_TRUE(testsupport::waitUntil([&] { return thread->isFinished(); }));
        player.reset(); // after its thread has ended, as the engine deletes it
        EXPECT_FALSE(log.has("did not stop in time"));
    }
}

} // namespace
