// The audio packet extractor over generated recordings: one MPEG-TS block
// of 16 kHz AAC per second, as the exports hold them.
#include "recordings/reading/ZTAudioPacketExtractor.h"

#include "recordings/format/ZTFrameIndex.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/SampleExport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using testsupport::SampleRecording;

const QList<SampleRecording> &cameraOne()
{
    static const QList<SampleRecording> recordings = [] {
        const auto &ex = testsupport::sharedSampleExport();
        EXPECT_TRUE(ex.ok) << ex.error.toStdString();
        return ex.ok ? ex.days[0].recordingsOf(1) : QList<SampleRecording>{};
    }();
    return recordings;
}

qint64 blockTime(const SampleRecording &r, int block)
{
    return ZTFrameIndex::stampToMsecs(r.audioBlocks[block].stamp);
}

// Packets per block start, in the extractor's order.
std::map<qint64, int> packetsPerBlock(const ZTAudioPacketExtractor &audio, const SampleRecording &r)
{
    std::map<qint64, int> perBlock;
    for (const AudioPacket &p : audio.packets) {
        qint64 start = -1;
        for (int b = 0; b < r.audioBlocks.size(); ++b) {
            if (blockTime(r, b) <= p.time)
                start = blockTime(r, b);
        }
        ++perBlock[start];
    }
    return perBlock;
}

} // namespace

// Without bounds every block of every file comes out, each packet at its
// block's time plus 64 ms (1024 samples at 16 kHz) per packet before it.
TEST(AudioPacketExtractor, ExtractsEveryBlockOfEveryFile)
{
    ASSERT_GE(cameraOne().size(), 2);
    const SampleRecording &first = cameraOne()[0];
    const SampleRecording &second = cameraOne()[1];
    qint64 expectedPackets = 0;
    for (const SampleRecording &r : {first, second}) {
        // The blocks follow each other as one transport stream.
        const auto info = testsupport::probeMedia(r.audio);
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        expectedPackets += info.stream("audio")->packets;
    }

    testsupport::LogCapture log;
    ZTAudioPacketExtractor audio;
    ASSERT_TRUE(audio.extract({first.audio, second.audio}, -1, -1));
    EXPECT_EQ(static_cast<qint64>(audio.packets.size()), expectedPackets);
    EXPECT_TRUE(log.has(
        QString("[INFO] ZTAudioPacketExtractor :: %1 paquets AAC extraits (16000 Hz)").arg(audio.packets.size())));
    ASSERT_NE(audio.codecParameters, nullptr);
    EXPECT_EQ(audio.codecParameters->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio.codecParameters->ch_layout.nb_channels, 1);
    EXPECT_EQ(audio.sampleRate, 16000);
    EXPECT_EQ(audio.frameSize, 1024);

    // File order, then block and packet order: each packet follows the one
    // before it by 64 ms or opens the next block at that block's time.
    QList<qint64> blockStarts;
    for (const SampleRecording &r : {first, second}) {
        for (int b = 0; b < r.audioBlocks.size(); ++b)
            blockStarts << blockTime(r, b);
    }
    int block = -1;
    int inBlock = 0;
    QList<int> counts;
    for (const AudioPacket &p : audio.packets) {
        EXPECT_GT(p.packet->size, 0);
        const bool opensNext = block + 1 < blockStarts.size() && p.time == blockStarts[block + 1];
        if (!opensNext && block >= 0 && p.time == blockStarts[block] + inBlock * 64) {
            ++inBlock;
            continue;
        }
        ASSERT_LT(block + 1, blockStarts.size());
        ASSERT_EQ(p.time, blockStarts[block + 1]) << "packet after block " << block << " packet " << inBlock;
        if (block >= 0)
            counts << inBlock;
        ++block;
        inBlock = 1;
    }
    counts << inBlock;
    EXPECT_EQ(block + 1, blockStarts.size()) << "every block contributes";
    for (int c : counts)
        EXPECT_GE(c, 14);
}

// A block is read when it may hold sound at or after the begin (it starts
// less than a second before it) and when it starts before the end.
TEST(AudioPacketExtractor, BeginAndEndSelectBlocks)
{
    ASSERT_FALSE(cameraOne().isEmpty());
    const SampleRecording &r = cameraOne()[0];
    const qint64 m10 = blockTime(r, 10);
    struct Row
    {
        const char *what;
        qint64 begin, end;
        int firstBlock, lastBlock;
    };
    const Row rows[] = {
        {"begin at a block start", m10, -1, 10, 59},
        {"begin 999 ms into a block keeps it", m10 + 999, -1, 10, 59},
        {"begin a second after a block start skips it", m10 + 1000, -1, 11, 59},
        {"end at a block start leaves it out", -1, m10, 0, 9},
        {"end 1 ms after a block start reads it", -1, m10 + 1, 0, 10},
        {"both bounds", m10 + 500, blockTime(r, 20), 10, 19},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ZTAudioPacketExtractor audio;
        ASSERT_TRUE(audio.extract({r.audio}, row.begin, row.end));
        const auto perBlock = packetsPerBlock(audio, r);
        ASSERT_FALSE(perBlock.empty());
        EXPECT_EQ(perBlock.begin()->first, blockTime(r, row.firstBlock));
        EXPECT_EQ(perBlock.rbegin()->first, blockTime(r, row.lastBlock));
        EXPECT_EQ(static_cast<int>(perBlock.size()), row.lastBlock - row.firstBlock + 1);
    }
}

// Files without usable blocks give nothing; a second extraction starts
// empty but keeps the rate and packet size of the first.
TEST(AudioPacketExtractor, NothingUsableGivesNothing)
{
    ASSERT_FALSE(cameraOne().isEmpty());
    const SampleRecording &r = cameraOne()[0];
    QTemporaryDir dir;
    // An index without one readable line.
    QFile emptyIndex(dir.path() + "/1_empty.ztaudioseek");
    ASSERT_TRUE(emptyIndex.open(QIODevice::WriteOnly));
    emptyIndex.write("not a line\n");
    emptyIndex.close();
    QFile emptyData(dir.path() + "/1_empty.ztaudio");
    ASSERT_TRUE(emptyData.open(QIODevice::WriteOnly));
    emptyData.close();

    ZTAudioPacketExtractor audio;
    ASSERT_TRUE(audio.extract({r.audio}, -1, blockTime(r, 2)));
    EXPECT_EQ(audio.sampleRate, 16000);

    struct Row
    {
        const char *what;
        QString path;
        QString logLine;
    };
    const Row rows[] = {
        {"missing file", dir.path() + "/1_absent.ztaudio",
         "[INFO] ZTAudioPacketExtractor :: no .ztaudio :: " + dir.path() + "/1_absent.ztaudio"},
        {"empty index", dir.path() + "/1_empty.ztaudio",
         "[WARN] ZTAudioPacketExtractor :: index vide :: " + dir.path() + "/1_empty.ztaudio"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::LogCapture log;
        EXPECT_FALSE(audio.extract({row.path}, -1, -1));
        EXPECT_TRUE(audio.packets.empty());
        EXPECT_EQ(audio.codecParameters, nullptr);
        EXPECT_EQ(audio.sampleRate, 16000);
        EXPECT_EQ(audio.frameSize, 1024);
        EXPECT_TRUE(log.has(row.logLine)) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(log.has("[WARN] ZTAudioPacketExtractor :: aucun paquet AAC extrait"));
    }
}

// An audio index whose stream is not "1": the reader adopts the stream it
// finds, and the blocks are read from that stream rather than lost.
TEST(AudioPacketExtractor, IndexWithAnotherStreamIdStillGivesItsBlocks)
{
    ASSERT_GE(cameraOne().size(), 1);
    const SampleRecording &r = cameraOne()[0];
    QTemporaryDir dir;
    const QString audio = dir.path() + "/" + QFileInfo(r.audio).fileName();
    const QString index = dir.path() + "/" + QFileInfo(r.audioIndex).fileName();
    ASSERT_TRUE(QFile::copy(r.audio, audio));
    QFile in(r.audioIndex);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray lines = in.readAll();
    ASSERT_TRUE(lines.contains(":audio1:"));
    lines.replace(":audio1:", ":audio2:"); // same length: offsets unchanged
    QFile out(index);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(lines);
    out.close();

    ZTAudioPacketExtractor fromTwo;
    ASSERT_TRUE(fromTwo.extract({audio}, -1, -1));
    ZTAudioPacketExtractor fromOne;
    ASSERT_TRUE(fromOne.extract({r.audio}, -1, -1));
    EXPECT_EQ(fromTwo.packets.size(), fromOne.packets.size());
    EXPECT_FALSE(fromTwo.packets.empty());
}
