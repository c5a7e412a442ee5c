// The sample-export generator writes what the export format says, checked
// with FFmpeg's own tools and libraries and the openssl command line.

#include "tests/common/SampleExport.h"
#include "app/base/DeploymentSettings.h"
#include "media/FFmpegPtr.h"
#include "tests/common/Pitch.h"
#include "tests/common/TestSupport.h"
#include "tools/SampleMarker.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace testsupport;
using samplemarker::Marker;

namespace {

// A file that cannot be opened gives the same empty result as an empty one; callers notice through
// the sizes, digests or pictures they expect.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// mid() cuts at the end of the data, so a range that runs past it comes back shorter instead of
// failing.
QByteArray slice(const QByteArray &data, qint64 offset, qint64 size)
{
    return data.mid(offset, size);
}

// Decrypts a metadata file with the openssl command line and a key pair of
// the deployment settings; empty when it does not decrypt.
QByteArray opensslDecrypt(const QString &path, const QString &pair)
{
    // openssl takes the key and the vector as hexadecimal text, so the settings' values are passed
    // on as they are.
    const QString key = DeploymentSettings::value("metadata/" + pair + "_key");
    const QString iv = DeploymentSettings::value("metadata/" + pair + "_iv");
    QByteArray out;
    QProcess p;
    p.start("openssl", {"enc", "-d", "-aes-256-cbc", "-K", key, "-iv", iv, "-in", path});
    // A missing openssl, a timeout and a wrong key all end here. With a wrong key the padding at
    // the end normally does not fit, and openssl exits with an error.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// A failed decryption gives empty text, which parses to a null document; the tests use isNull() to
// tell.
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
    const QByteArray data = readAll(dataPath);
    const AVCodec *dec = avcodec_find_decoder_by_name(codec == "hevc" ? "hevc" : codec.toLatin1().constData());
    ff::CodecContextPtr ctx(avcodec_alloc_context3(dec));
    // With frame threading the decoder would hold pictures back by several packets, and a picture
    // would no longer come out right after its own packet.
    ctx->thread_count = 1;
    EXPECT_EQ(avcodec_open2(ctx.get(), dec, nullptr), 0);
    ff::PacketPtr pkt(av_packet_alloc());
    ff::FramePtr frame(av_frame_alloc());
    std::vector<std::optional<Marker>> markers;
    for (int i = from; i < entries.size(); ++i) {
        const QByteArray bytes = slice(data, entries[i].offset, entries[i].size);
        // Allocates the packet with the zeroed padding FFmpeg decoders may read past the end.
        // Pointing the packet at the QByteArray would not give that guarantee.
        av_new_packet(pkt.get(), int(bytes.size()));
        memcpy(pkt->data, bytes.constData(), size_t(bytes.size()));
        EXPECT_EQ(avcodec_send_packet(ctx.get(), pkt.get()), 0) << "entry " << i;
        av_packet_unref(pkt.get());
        if (avcodec_receive_frame(ctx.get(), frame.get()) != 0) {
            // The empty place keeps the result aligned: markers[i] belongs to entry from + i even
            // when a picture is missing.
            markers.push_back(std::nullopt);
            continue;
        }
        const int w = frame->width;
        const int h = frame->height;
        QByteArray bgra(w * h * 4, 0);
        // Source and target sizes are equal, so this converts the pixel format and scales nothing.
        ff::SwsContextPtr sws(sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                             nullptr, nullptr, nullptr));
        // swscale expects arrays of four planes; packed BGRA uses the first, with a stride of four
        // bytes per pixel.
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
    // Decodes to raw 16-bit mono samples at 16 kHz on standard output, the layout that the pitch
    // measurement below is told to expect.
    p.start("ffmpeg", {"-v", "error", "-i", ts, "-f", "s16le", "-ac", "1", "-ar", "16000", "-"});
    p.waitForFinished(20000);
    const QByteArray pcm = p.readAllStandardOutput();
    // Two bytes make one sample, so n counts samples.
    const qsizetype n = pcm.size() / 2;
    // Less than half a second of sound is too short to judge. The 0 lies far outside the tolerance
    // around the expected pitches, which start at 300 Hz.
    if (n < 8000)
        return 0;
    // One second is about 16000 samples, of which 4000 to 12000 are measured. The ends are left
    // out because AAC encoder delay and padding distort them.
    return testsupport::zeroCrossingPitch(pcm, 1, 16000, n / 4, 3 * n / 4);
}

// A failed or missing ffprobe gives an empty string, which matches none of the expected answers.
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
        // Folders are listed with their time as well, so a second run must also restore the times
        // of the folders it writes into.
        QByteArray value = QByteArray::number(fi.lastModified().toSecsSinceEpoch());
        if (fi.isFile())
            value += ":" + QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
        out.push_back(path.mid(dir.size()).toStdString() + ": " + value.toStdString());
    }
    // QDirIterator promises no order, so two equal trees could otherwise give different lists.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SampleExport, DefaultLayoutFollowsTheFolderAndNamePatterns)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    EXPECT_EQ(QFileInfo(ex.root).fileName(), "mirevo_0000-0000-0000-0001");
    // The description of the generated data lies outside the export, so that it is not part of
    // what a reader of the export finds. The slash keeps a sibling with a similar name from
    // counting as inside.
    EXPECT_FALSE(ex.truthPath.startsWith(ex.root + "/"));
    ASSERT_EQ(ex.days.size(), 1);
    const SampleDay &day = ex.days[0];
    EXPECT_EQ(day.path, ex.root + "/2024-03-15");
    EXPECT_EQ(ex.cameras.value(1), "Entrée");
    // Camera 1 has the three recordings checked below, which leaves three for the rest.
    ASSERT_EQ(day.recordings.size(), 6);
    QStringList folders;
    for (const SampleRecording &r : day.recordingsOf(1))
        folders << r.folderName;
    EXPECT_EQ(folders, QStringList({"100000", "100100", "100300"})); // 10:02 is a gap
    // Captures camera number, date and start time; the time must equal the name of the folder that
    // holds the file.
    const QRegularExpression dataName("^(\\d+)_([0-9]{8})_([0-9]{6})\\.ztvideo$");
    for (const SampleRecording &r : day.recordings) {
        const auto m = dataName.match(QFileInfo(r.video).fileName());
        ASSERT_TRUE(m.hasMatch()) << r.video.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), r.camera);
        EXPECT_EQ(m.captured(3), r.folderName);
        EXPECT_EQ(QFileInfo(r.video).absolutePath(), day.path + "/" + r.folderName);
        EXPECT_EQ(r.frames.size(), 1500); // 60 s at 25 fps
        EXPECT_EQ(r.frames.first().stamp, r.start);
        // Characters 8 to 13 of a stamp are the time of day. For folder 100000 the last picture
        // must fall in 100059, the final second of the minute.
        EXPECT_EQ(r.frames.last().stamp.mid(8, 6), r.folderName.left(4) + "59");
        for (const QString &f : {r.video, r.videoIndex, r.audio, r.audioIndex, r.nfo, r.preview})
            EXPECT_GT(QFileInfo(f).size(), 0) << f.toStdString();
        for (const SampleAlarm &a : r.alarms) {
            // remove() changes the string in place, so it works on a copy of the path.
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
    // The file ends with a line break, so split() gives one empty part after the last line: 1501
    // parts for 1500 pictures.
    ASSERT_EQ(lines.size(), r.frames.size() + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // Running sum of the sizes. The index carries no offsets, so this is how a reader has to find
    // an entry in the data file.
    qint64 offset = 0;
    for (int i = 0; i < r.frames.size(); ++i) {
        const SampleFrame &f = r.frames[i];
        EXPECT_EQ(QString::fromUtf8(lines[i]),
                  QString("%1:video1:H264:320x180:%2:%3").arg(f.stamp).arg(f.key).arg(f.size));
        EXPECT_EQ(f.offset, offset);
        // A key picture every 25 entries, which at 25 fps is one per second: entries 0, 25, 50 and
        // so on.
        EXPECT_EQ(f.key, i % 25 == 0) << i;
        offset += f.size;
    }
    // The sizes add up to the whole file, so there are no bytes between or after the entries.
    EXPECT_EQ(QFileInfo(r.video).size(), offset);
    const QList<QByteArray> audio = readAll(r.audioIndex).split('\n');
    ASSERT_EQ(audio.size(), r.audioBlocks.size() + 1);
    EXPECT_EQ(r.audioBlocks.size(), 60);
    // An audio line has no picture size and no key flag, so its size is the fourth field and not
    // the sixth. The second line is used because its block is the first with an offset other than
    // 0.
    EXPECT_EQ(QString::fromUtf8(audio[1]),
              QString("%1:audio1:AAC:%2").arg(r.audioBlocks[1].stamp).arg(r.audioBlocks[1].size));
    EXPECT_EQ(r.audioBlocks[1].offset, r.audioBlocks[0].size);
}

TEST(SampleExport, VideoDataIsAnElementaryStreamOfOnePicturePerEntry)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[1];
    // The format is named because the file extension tells ffprobe nothing. ffprobe prints the
    // fields in its own order. The 0 means no B-frames, without which decoding could not give one
    // picture per packet in stored order.
    EXPECT_EQ(probe({"-f", "h264", "-count_frames", "-show_entries",
                     "stream=codec_name,width,height,has_b_frames,nb_read_frames", "-of", "csv=p=0", r.video}),
              "h264,320,180,0,1500");
    // Every key frame starts with its parameter sets: a fresh decoder can
    // start at any of them, and each packet gives its picture at once.
    const auto fromMiddle = decodeEntries("h264", r.video, r.frames, 250);
    // 1500 entries less the 250 skipped. Entry 250 is the key picture that opens second 10.
    ASSERT_EQ(int(fromMiddle.size()), 1250);
    for (int i = 0; i < int(fromMiddle.size()); ++i) {
        ASSERT_TRUE(fromMiddle[i].has_value()) << "entry " << 250 + i;
        // A marker holds the file number and the entry number, so a picture from another recording
        // or in the wrong place is told apart from the right one.
        EXPECT_EQ(*fromMiddle[i], (Marker{r.fileNumber, 250 + i}));
    }
}

TEST(SampleExport, EachAudioBlockDecodesOnItsOwnWithItsSecondsPitch)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    const QByteArray data = readAll(r.audio);
    // The choice covers both ends of the cycle of 20 pitches: block 19 has 300 + 50 * 19 = 1250
    // Hz, block 20 starts again at 300, and block 59 is back at 1250.
    for (int k : {0, 1, 7, 19, 20, 59}) {
        const SampleAudioBlock &b = r.audioBlocks[k];
        EXPECT_EQ(b.frequency, 300 + 50 * (k % 20));
        const QByteArray block = slice(data, b.offset, b.size);
        QTemporaryDir dir;
        // Written to a file of its own, the block has to decode without a byte of its neighbours,
        // as it must when playback starts in the middle.
        QFile f(dir.path() + "/b.ts");
        f.open(QIODevice::WriteOnly);
        f.write(block);
        f.close();
        EXPECT_EQ(probe({"-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", f.fileName()}),
                  "aac,16000,1")
            << "block " << k;
        // Neighbouring seconds differ by 50 Hz or more, so a tolerance of 8 Hz cannot take one for
        // the other.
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
    // AES in CBC mode with padding gives whole blocks of 16 bytes.
    EXPECT_EQ(QFileInfo(day.recordings[0].nfo).size() % 16, 0);
    const QJsonObject tag = decryptJson(day.tagFiles[0]).object();
    EXPECT_EQ(tag["tag_cam_id"].toInt(), 1);
    // The first 14 characters are the date and time down to the second, here 30 seconds into the
    // first recording; what follows is not compared.
    EXPECT_EQ(tag["tag_datetime"].toString().left(14), "20240315100030");
    // The manifest lists every file of the day but itself, with its digest.
    const QJsonArray manifest = decryptJson(day.manifestPath).array();
    QStringList onDisk;
    QDirIterator it(day.path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        onDisk << it.next();
    // The manifest cannot hold its own digest, so it is taken off the list before the two are
    // compared.
    onDisk.removeAll(day.manifestPath);
    // Equal counts, together with the lookup of each entry on disk below, show that the manifest
    // leaves no file out as long as no entry is repeated.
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
    // Both runs use the same folder, because absolute paths are written into the manifest and
    // would differ between two folders.
    const SampleExport ex = makeSampleExport(options, dir.path());
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    // Must be taken before the second run writes over the tree.
    const auto first = treeSnapshot(ex.root);
    ASSERT_TRUE(makeSampleExport(options, dir.path()).ok);
    EXPECT_EQ(treeSnapshot(ex.root), first);
    // Two empty snapshots would also be equal, so this makes sure there was something to compare.
    EXPECT_GT(first.size(), 10u);
}

namespace {

// Small exports for the variants: one camera, one recording.
QStringList small(const QStringList &more)
{
    // Gives 600 pictures with a key picture every 10, so decoding in the variants may start at any
    // multiple of 10.
    return QStringList{"--cameras", "1", "--minutes", "1", "--fps", "10", "--gop", "10"} + more;
}

QList<QByteArray> indexLines(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    // Removes the empty part after the final line break, so the count equals the number of lines.
    // An empty line elsewhere would stay and be counted.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

struct CodecCase
{
    const char *name;
    // Value of the generator's codec option.
    const char *codec;
    // Codec text expected in the index lines, which differs from FFmpeg's names.
    const char *indexText;
    // FFmpeg's name for the raw stream format; for MPEG-4 it is "m4v" while the codec is "mpeg4".
    const char *probeFormat;
    // Serves both as the codec name that ffprobe prints and as the name of the decoder to open.
    const char *probeCodec;
};

void PrintTo(const CodecCase &c, std::ostream *os)
{
    *os << c.name;
}

class SampleExportCodec : public ::testing::TestWithParam<CodecCase>
{
};

TEST_P(SampleExportCodec, EveryEntryDecodesToItsMarkedPicture)
{
    const CodecCase c = GetParam();
    const SampleExport ex = makeSampleExport(small({"--codec", c.codec, "--no-audio"}));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    ASSERT_EQ(r.frames.size(), 600);
    // The stamp is the start of the recording to the millisecond, and the 1 before the size marks
    // a key picture.
    EXPECT_TRUE(indexLines(r.videoIndex)
                    .first()
                    .startsWith(QByteArray("20240315100000000:video1:") + c.indexText + ":320x180:1:"));
    EXPECT_EQ(probe({"-f", c.probeFormat, "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                     "csv=p=0", r.video}),
              QString("%1,600").arg(c.probeCodec));
    // Entry 20 opens the third group of ten pictures, so a fresh decoder finds there what it needs
    // to start.
    const auto markers = decodeEntries(c.probeCodec, r.video, r.frames, 20);
    for (int i = 0; i < int(markers.size()); ++i) {
        ASSERT_TRUE(markers[i].has_value()) << "entry " << 20 + i;
        EXPECT_EQ(*markers[i], (Marker{r.fileNumber, 20 + i}));
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SampleExportCodec,
                         ::testing::Values(CodecCase{"Hevc", "hevc", "H265", "hevc", "hevc"},
                                           CodecCase{"Mjpeg", "mjpeg", "JPEG", "mjpeg", "mjpeg"},
                                           CodecCase{"Mpeg4Part2", "mpeg4", "MPEG4", "m4v", "mpeg4"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SampleExportVariant, InterleavedStreamsShareOneDataFileAndItsOffsets)
{
    const SampleExport ex = makeSampleExport(small({"--interleave", "2", "--no-audio"}));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    // 600 pictures for each of the two streams.
    ASSERT_EQ(r.frames.size(), 1200);
    const QList<QByteArray> lines = indexLines(r.videoIndex);
    qint64 offset = 0;
    QList<SampleFrame> second;
    for (int i = 0; i < r.frames.size(); ++i) {
        const SampleFrame &f = r.frames[i];
        // The streams take turns, beginning with stream 1 at entry 0.
        EXPECT_EQ(f.stream, i % 2 ? "2" : "1");
        EXPECT_EQ(f.offset, offset);
        EXPECT_TRUE(lines[i].contains(i % 2 ? ":video2:H264:160x90:" : ":video1:H264:320x180:"))
            << lines[i].constData();
        offset += f.size;
        // Keeps the entries of stream 2 with their offsets in the shared file. A decoder may be
        // fed one stream only, since the two are coded independently and differ in size.
        if (f.stream == "2")
            second.append(f);
    }
    // Counts within stream 2: its entry 10 is entry 21 of the index. That leaves 600 - 10 = 590
    // pictures, whose markers are numbered within their stream as well.
    const auto markers = decodeEntries("h264", r.video, second, 10);
    ASSERT_EQ(markers.size(), 590u);
    for (int i = 0; i < int(markers.size()); ++i)
        EXPECT_EQ(markers[i], (Marker{r.fileNumber, 10 + i})) << "entry " << i;
}

TEST(SampleExportVariant, ShortLinesAndCrLfLeaveTheEntriesAsTheyWere)
{
    const SampleExport ex = makeSampleExport(small({"--short-lines", "--crlf"}));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    // Makes sure that enough bad lines were really planted; without them the loop below would pass
    // on an ordinary index.
    EXPECT_GT(r.droppedVideoLines, 50);
    EXPECT_GT(r.droppedAudioLines, 5);
    for (const auto &[path, entries, minFields] :
         {std::tuple{r.videoIndex, r.frames.size(), 6}, std::tuple{r.audioIndex, r.audioBlocks.size(), 4}}) {
        const QList<QByteArray> lines = indexLines(path);
        // The bad lines come on top of the real ones and do not replace them.
        EXPECT_EQ(lines.size(), entries + (minFields == 6 ? r.droppedVideoLines : r.droppedAudioLines));
        qsizetype accepted = 0;
        for (const QByteArray &line : lines) {
            ASSERT_TRUE(line.endsWith('\r'));
            // The carriage return is cut off first; otherwise it would stick to the size, the last
            // field.
            const QList<QByteArray> fields = line.chopped(1).split(':');
            const bool goodStamp = QDateTime::fromString(QString::fromLatin1(fields[0]), "yyyyMMddHHmmsszzz").isValid();
            // A line counts when it has enough fields and a stamp that is a real date and time,
            // since a bad line may fail in either way.
            if (fields.size() >= minFields && goodStamp) {
                const qint64 size = fields[minFields - 1].toLongLong();
                // accepted is also the index of the next real entry, so a bad line taken for a
                // good one would upset the comparison of sizes from there on.
                EXPECT_EQ(size, minFields == 6 ? r.frames[accepted].size : r.audioBlocks[accepted].size);
                ++accepted;
            }
        }
        EXPECT_EQ(accepted, entries);
    }
}

TEST(SampleExportVariant, KeyPairsOfTheMetadataFiles)
{
    const SampleExport fallback = makeSampleExport(small({"--fallback", "all"}));
    ASSERT_TRUE(fallback.ok) << fallback.error.toStdString();
    const SampleDay &fd = fallback.days[0];
    for (const QString &f : {fd.recordings[0].nfo, fd.tagFiles[0], fd.manifestPath}) {
        // The primary pair must fail first; a file that it opened would not show that the fallback
        // is needed.
        EXPECT_TRUE(opensslDecrypt(f, "primary").isEmpty()) << f.toStdString();
        EXPECT_FALSE(decryptJson(f, "fallback").isNull()) << f.toStdString();
    }
    // Names two kinds of file, so the manifest must still open with the primary pair, which the
    // last check of this test confirms.
    const SampleExport stranger = makeSampleExport(small({"--undecryptable", "nfo,tag"}));
    ASSERT_TRUE(stranger.ok) << stranger.error.toStdString();
    const SampleDay &sd = stranger.days[0];
    for (const QString &f : {sd.recordings[0].nfo, sd.tagFiles[0]}) {
        EXPECT_TRUE(opensslDecrypt(f, "primary").isEmpty()) << f.toStdString();
        EXPECT_TRUE(opensslDecrypt(f, "fallback").isEmpty()) << f.toStdString();
    }
    EXPECT_FALSE(decryptJson(sd.manifestPath).isNull());
}

TEST(SampleExportVariant, ManifestDamageIsWhatItClaims)
{
    const SampleExport ex = makeSampleExport(small({"--wrong-digest", "3", "--missing-file", "--truncate"}));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleDay &day = ex.days[0];
    const QJsonArray manifest = decryptJson(day.manifestPath).array();
    ASSERT_EQ(manifest.size(), day.manifest.size());
    ASSERT_EQ(day.missing.size(), 1);
    // Truncation hits the last recording, whose index still describes the full length.
    const SampleRecording &r = day.recordings.last();
    // Size before the cut, taken from the index entries; the file keeps half of it, rounded down.
    qint64 written = 0;
    for (const SampleFrame &f : r.frames)
        written += f.size;
    EXPECT_EQ(r.truncatedTo, written / 2);
    EXPECT_EQ(QFileInfo(r.video).size(), written / 2);
    // The file left out is a preview, and it is no longer listed among the day's previews.
    EXPECT_FALSE(day.previewFiles.contains(day.missing[0]));
    int mismatches = 0;
    for (int i = 0; i < manifest.size(); ++i) {
        const QJsonObject e = manifest[i].toObject();
        const QString path = e["absolutepath"].toString();
        // There is nothing to hash for the missing file, so it is skipped and does not count as a
        // mismatch.
        if (path == day.missing[0]) {
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        const bool same =
            e["sha256"].toString() == QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
        // Entry 3 fails because its digest was altered and the truncated video because its content
        // was; the others must match. Entry numbers start at 0.
        EXPECT_EQ(same, i != 3 && path != r.video) << path.toStdString();
        EXPECT_EQ(day.manifest[i].wrong, i == 3);
        mismatches += !same;
    }
    // The altered digest and the truncated video. The count also proves that both entries were
    // reached and that the damages fell on different files.
    EXPECT_EQ(mismatches, 2);
}

TEST(SampleExportVariant, ForeignManifestPathsKeepTheRelativePath)
{
    const SampleExport ex = makeSampleExport(small({"--foreign-paths", "--no-audio"}));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    for (const QJsonValue &v : decryptJson(ex.days[0].manifestPath).array()) {
        const QJsonObject e = v.toObject();
        // The absolute path is one from another machine, in Windows form, and does not lead to the
        // file here. The relative part still does, which is what a reader has to fall back on.
        EXPECT_EQ(e["absolutepath"].toString(),
                  "D:/Exports/mirevo_0000-0000-0000-0001/2024-03-15/" + e["path"].toString());
        EXPECT_TRUE(QFileInfo::exists(ex.days[0].path + "/" + e["path"].toString()));
    }
}

TEST(SampleExportVariant, CameraListAndTagForms)
{
    // In these forms the values sit one level deeper, in an array under "cameras" or "tags", even
    // when there is just one of them.
    const SampleExport list = makeSampleExport(small({"--nfo-form", "list", "--tag-form", "array", "--no-audio"}));
    ASSERT_TRUE(list.ok) << list.error.toStdString();
    const QJsonArray cameras = decryptJson(list.days[0].recordings[0].nfo).object()["cameras"].toArray();
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras[0].toObject()["cam_name"].toString(), "Entrée");
    const QJsonArray tags = decryptJson(list.days[0].tagFiles[0]).object()["tags"].toArray();
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags[0].toObject()["tag_cam_id"].toInt(), 1);

    const SampleExport old = makeSampleExport(small({"--nfo-form", "old", "--tag-form", "old", "--no-audio"}));
    ASSERT_TRUE(old.ok) << old.error.toStdString();
    // An old-form file is a single line of text: the camera number, an underscore and letters or
    // digits. It is read directly, without openssl.
    const QRegularExpression plainLine("^1_[A-Za-z0-9]+\\n$");
    for (const QString &f : {old.days[0].recordings[0].nfo, old.days[0].tagFiles[0]})
        EXPECT_TRUE(plainLine.match(QString::fromLatin1(readAll(f))).hasMatch()) << f.toStdString();
}

namespace {

std::optional<Marker> markerOf(const QImage &image)
{
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32); // B, G, R, A in memory
    // The line length comes from the image, since QImage decides how its rows are laid out.
    return samplemarker::decodeBgra(bgra.constBits(), bgra.width(), bgra.height(), int(bgra.bytesPerLine()));
}

} // namespace

TEST(SampleExport, StillsAndScaledPicturesKeepTheirMarker)
{
    const SampleExport &ex = sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[0];
    const QImage preview(r.preview);
    ASSERT_FALSE(preview.isNull());
    // The preview shows the first picture of the recording.
    EXPECT_EQ(markerOf(preview), (Marker{r.fileNumber, 0}));
    ASSERT_EQ(r.alarms.size(), 1);
    // An index 20 * 25 = 500 ties the still to the moment of its alarm and not just to the right
    // file.
    EXPECT_EQ(markerOf(QImage(r.alarms[0].picture)), (Marker{r.fileNumber, 500})); // second 20 at 25 fps
    EXPECT_EQ(markerOf(QImage(r.alarms[0].thumbnail)), (Marker{r.fileNumber, 500}));
    // The marker must survive shrinking to a fifth, enlarging up to six times, and a change of
    // proportions: 200 by 90 stretches the two directions differently.
    for (const QSize size : {QSize(64, 36), QSize(200, 90), QSize(1280, 720), QSize(1920, 1080)}) {
        const QImage scaled = preview.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(markerOf(scaled), (Marker{r.fileNumber, 0})) << size.width() << "x" << size.height();
    }
    // A picture without a marker must give nothing. Otherwise a decoder that finds a marker in any
    // picture could pass the checks above by chance.
    QImage plain(320, 180, QImage::Format_RGB32);
    plain.fill(Qt::gray);
    EXPECT_EQ(markerOf(plain), std::nullopt);
}
