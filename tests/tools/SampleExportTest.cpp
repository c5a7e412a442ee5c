// The sample-export generator writes what the export format says, checked
// with FFmpeg's own tools and libraries and the openssl command line.

#include "tests/common/SampleExport.h"
#include "app/DeploymentSettings.h"
#include "tests/common/TestSupport.h"
#include "tools/FFmpegHandles.h"
#include "tools/SampleMarker.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <optional>

using namespace testsupport;
using samplemarker::Marker;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray slice(const QByteArray &data, qint64 offset, qint64 size)
{
    return data.mid(offset, size);
}

// Decrypts a metadata file with the openssl command line and a key pair of
// the deployment settings; empty when it does not decrypt.
QByteArray opensslDecrypt(const QString &path, const QString &pair)
{
    const QString key = DeploymentSettings::value("metadata/" + pair + "_key");
    const QString iv = DeploymentSettings::value("metadata/" + pair + "_iv");
    QByteArray out;
    QProcess p;
    p.start("openssl", {"enc", "-d", "-aes-256-cbc", "-K", key, "-iv", iv, "-in", path});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QJsonDocument decryptJson(const QString &path, const QString &pair = "primary")
{
    return QJsonDocument::fromJson(opensslDecrypt(path, pair));
}

// Decodes entries one packet at a time, as the player feeds its decoder,
// starting with a fresh decoder at entry `from` (a key frame); returns the
// marker read from each picture (none where no picture came out at once).
std::vector<std::optional<Marker>> decodeEntries(const QString &codec, const QString &dataPath,
                                                 const QList<SampleFrame> &entries, int from = 0)
{
    using namespace sampleexport;
    const QByteArray data = readAll(dataPath);
    const AVCodec *dec = avcodec_find_decoder_by_name(codec == "hevc" ? "hevc" : codec.toLatin1().constData());
    CodecContextPtr ctx(avcodec_alloc_context3(dec));
    ctx->thread_count = 1;
    EXPECT_EQ(avcodec_open2(ctx.get(), dec, nullptr), 0);
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::vector<std::optional<Marker>> markers;
    for (int i = from; i < entries.size(); ++i) {
        const QByteArray bytes = slice(data, entries[i].offset, entries[i].size);
        av_new_packet(pkt.get(), int(bytes.size()));
        memcpy(pkt->data, bytes.constData(), size_t(bytes.size()));
        EXPECT_EQ(avcodec_send_packet(ctx.get(), pkt.get()), 0) << "entry " << i;
        av_packet_unref(pkt.get());
        if (avcodec_receive_frame(ctx.get(), frame.get()) != 0) {
            markers.push_back(std::nullopt);
            continue;
        }
        const int w = frame->width;
        const int h = frame->height;
        QByteArray bgra(w * h * 4, 0);
        SwsPtr sws(sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr));
        uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(bgra.data()), nullptr, nullptr, nullptr};
        int stride[4] = {w * 4, 0, 0, 0};
        sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, stride);
        markers.push_back(samplemarker::decodeBgra(reinterpret_cast<const uint8_t *>(bgra.constData()), w, h, w * 4));
        av_frame_unref(frame.get());
    }
    return markers;
}

// Pitch of a decoded block's middle half, from its zero crossings.
double pitchOfBlock(const QByteArray &block)
{
    QTemporaryDir dir;
    const QString ts = dir.path() + "/block.ts";
    QFile f(ts);
    f.open(QIODevice::WriteOnly);
    f.write(block);
    f.close();
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", ts, "-f", "s16le", "-ac", "1", "-ar", "16000", "-"});
    p.waitForFinished(20000);
    const QByteArray pcm = p.readAllStandardOutput();
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const int n = int(pcm.size() / 2);
    if (n < 8000)
        return 0;
    int crossings = 0;
    for (int i = n / 4 + 1; i < 3 * n / 4; ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / ((n / 2) / 16000.0);
}

QString probe(const QStringList &args)
{
    QProcess p;
    p.start("ffprobe", QStringList{"-v", "error"} + args);
    p.waitForFinished(60000);
    // A transport stream lists its streams twice (program and stream
    // sections): the first line is enough.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().section('\n', 0, 0);
}

// "relative path: mtime: sha256" of every entry below dir, sorted.
std::vector<std::string> treeSnapshot(const QString &dir)
{
    std::vector<std::string> out;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        QByteArray value = QByteArray::number(fi.lastModified().toSecsSinceEpoch());
        if (fi.isFile())
            value += ":" + QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
        out.push_back(path.mid(dir.size()).toStdString() + ": " + value.toStdString());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SampleExport, DefaultLayoutFollowsTheFolderAndNamePatterns)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    EXPECT_EQ(QFileInfo(ex.root).fileName(), "mirevo_0000-0000-0000-0001");
    EXPECT_FALSE(ex.truthPath.startsWith(ex.root + "/"));
    ASSERT_EQ(ex.days.size(), 1);
    const SampleDay &day = ex.days[0];
    EXPECT_EQ(day.path, ex.root + "/2024-03-15");
    EXPECT_EQ(ex.cameras.value(1), "Entrée");
    ASSERT_EQ(day.recordings.size(), 6);
    QStringList folders;
    for (const SampleRecording &r : day.recordingsOf(1))
        folders << r.folderName;
    EXPECT_EQ(folders, QStringList({"100000", "100100", "100300"})); // 10:02 is a gap
    const QRegularExpression dataName("^(\\d+)_([0-9]{8})_([0-9]{6})\\.ztvideo$");
    for (const SampleRecording &r : day.recordings) {
        const auto m = dataName.match(QFileInfo(r.video).fileName());
        ASSERT_TRUE(m.hasMatch()) << r.video.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), r.camera);
        EXPECT_EQ(m.captured(3), r.folderName);
        EXPECT_EQ(QFileInfo(r.video).absolutePath(), day.path + "/" + r.folderName);
        EXPECT_EQ(r.frames.size(), 1500); // 60 s at 25 fps
        EXPECT_EQ(r.frames.first().stamp, r.start);
        EXPECT_EQ(r.frames.last().stamp.mid(8, 6), r.folderName.left(4) + "59");
        for (const QString &f : {r.video, r.videoIndex, r.audio, r.audioIndex, r.nfo, r.preview})
            EXPECT_GT(QFileInfo(f).size(), 0) << f.toStdString();
        for (const SampleAlarm &a : r.alarms) {
            EXPECT_EQ(QString(a.thumbnail).remove("-thumb"), a.picture);
            EXPECT_TRUE(QFileInfo(a.thumbnail).isFile());
        }
    }
    EXPECT_EQ(day.videoFiles.size(), 6);
    EXPECT_EQ(day.audioFiles.size(), 6);
    EXPECT_EQ(day.previewFiles.size(), 6);
    EXPECT_EQ(day.alarmFiles.size(), 4); // two pictures and their thumbnails
    EXPECT_EQ(day.tagFiles.size(), 2);
    EXPECT_TRUE(day.videoFiles.first().endsWith("/100000/1_20240315_100000.ztvideo"));
}

TEST(SampleExport, IndexLinesDescribeTheDataFileEntryByEntry)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    const QList<QByteArray> lines = readAll(r.videoIndex).split('\n');
    ASSERT_EQ(lines.size(), r.frames.size() + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    qint64 offset = 0;
    for (int i = 0; i < r.frames.size(); ++i) {
        const SampleFrame &f = r.frames[i];
        EXPECT_EQ(QString::fromUtf8(lines[i]),
                  QString("%1:video1:H264:320x180:%2:%3").arg(f.stamp).arg(f.key).arg(f.size));
        EXPECT_EQ(f.offset, offset);
        EXPECT_EQ(f.key, i % 25 == 0) << i;
        offset += f.size;
    }
    EXPECT_EQ(QFileInfo(r.video).size(), offset);
    const QList<QByteArray> audio = readAll(r.audioIndex).split('\n');
    ASSERT_EQ(audio.size(), r.audioBlocks.size() + 1);
    EXPECT_EQ(r.audioBlocks.size(), 60);
    EXPECT_EQ(QString::fromUtf8(audio[1]),
              QString("%1:audio1:AAC:%2").arg(r.audioBlocks[1].stamp).arg(r.audioBlocks[1].size));
    EXPECT_EQ(r.audioBlocks[1].offset, r.audioBlocks[0].size);
}

TEST(SampleExport, VideoDataIsAnElementaryStreamOfOnePicturePerEntry)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[1];
    EXPECT_EQ(probe({"-f", "h264", "-count_frames", "-show_entries",
                     "stream=codec_name,width,height,has_b_frames,nb_read_frames", "-of", "csv=p=0", r.video}),
              "h264,320,180,0,1500");
    // Every key frame starts with its parameter sets: a fresh decoder can
    // start at any of them, and each packet gives its picture at once.
    const auto fromMiddle = decodeEntries("h264", r.video, r.frames, 250);
    ASSERT_EQ(int(fromMiddle.size()), 1250);
    for (int i = 0; i < int(fromMiddle.size()); ++i) {
        ASSERT_TRUE(fromMiddle[i].has_value()) << "entry " << 250 + i;
        EXPECT_EQ(*fromMiddle[i], (Marker{r.fileNumber, 250 + i}));
    }
}

TEST(SampleExport, EachAudioBlockDecodesOnItsOwnWithItsSecondsPitch)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    const QByteArray data = readAll(r.audio);
    for (int k : {0, 1, 7, 19, 20, 59}) {
        const SampleAudioBlock &b = r.audioBlocks[k];
        EXPECT_EQ(b.frequency, 300 + 50 * (k % 20));
        const QByteArray block = slice(data, b.offset, b.size);
        QTemporaryDir dir;
        QFile f(dir.path() + "/b.ts");
        f.open(QIODevice::WriteOnly);
        f.write(block);
        f.close();
        EXPECT_EQ(probe({"-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", f.fileName()}),
                  "aac,16000,1")
            << "block " << k;
        EXPECT_NEAR(pitchOfBlock(block), b.frequency, 8.0) << "block " << k;
    }
}

TEST(SampleExport, MetadataDecryptsWithThePrimaryPairOfTheSettings)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleDay &day = ex.days[0];
    const QJsonObject nfo = decryptJson(day.recordings[0].nfo).object();
    EXPECT_EQ(nfo["cam_id"].toInt(), 1);
    EXPECT_EQ(nfo["cam_name"].toString(), "Entrée");
    EXPECT_EQ(QFileInfo(day.recordings[0].nfo).size() % 16, 0);
    const QJsonObject tag = decryptJson(day.tagFiles[0]).object();
    EXPECT_EQ(tag["tag_cam_id"].toInt(), 1);
    EXPECT_EQ(tag["tag_datetime"].toString().left(14), "20240315100030");
    // The manifest lists every file of the day but itself, with its digest.
    const QJsonArray manifest = decryptJson(day.manifestPath).array();
    QStringList onDisk;
    QDirIterator it(day.path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        onDisk << it.next();
    onDisk.removeAll(day.manifestPath);
    ASSERT_EQ(manifest.size(), onDisk.size());
    for (const QJsonValue &v : manifest) {
        const QJsonObject e = v.toObject();
        const QString path = e["absolutepath"].toString();
        EXPECT_TRUE(onDisk.contains(path)) << path.toStdString();
        EXPECT_EQ(day.path + "/" + e["path"].toString(), path);
        EXPECT_EQ(e["file"].toString(), QFileInfo(path).fileName());
        EXPECT_EQ(e["sha256"].toString(), QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
    }
    // Written last: nothing of the day is newer.
    for (const QString &f : onDisk)
        EXPECT_LT(QFileInfo(f).lastModified(), QFileInfo(day.manifestPath).lastModified());
}

TEST(SampleExport, TwoRunsGiveTheSameBytesAndTimes)
{
    QTemporaryDir dir;
    const QStringList options{"--minutes", "1", "--cameras", "2"};
    const SampleExport ex = makeSampleExport(options, dir.path());
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const auto first = treeSnapshot(ex.root);
    ASSERT_TRUE(makeSampleExport(options, dir.path()).ok);
    EXPECT_EQ(treeSnapshot(ex.root), first);
    EXPECT_GT(first.size(), 10u);
}
