/*
 * Checks how ZTFrameIndex turns the text of a recording index into ZTFrame entries. An index line
 * holds colon-separated fields, and an entry's offset is the sum of the sizes on the accepted
 * lines before it, so one wrongly kept or dropped line shifts everything after it. Many tests hand
 * text straight to parse and compare whole lists of offsets and sizes, often for the playback
 * engine's options and the recording reader's options in turn. Others cover the steps around
 * parsing: resolving the file pair, naming the camera, reading stamps, and selecting or detecting
 * a stream. The last test runs the path through read with an index on disk.
 */
#include "recordings/format/ZTFrameIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Kind = ZTFrameIndex::Kind;
using Opts = ZTFrameIndex::Options;

// The 4 before the first underscore is what a later test expects back as "CAMERA 4" when no name
// table is given.
const ZTFrameIndex::Paths kVideo{Kind::Video, "/r/2024-01-10/120000/4_20240110_120000.ztseek",
                                 "/r/2024-01-10/120000/4_20240110_120000.ztvideo"};
const ZTFrameIndex::Paths kAudio{Kind::Audio, "/r/2024-01-10/120000/4_20240110_120000.ztaudioseek",
                                 "/r/2024-01-10/120000/4_20240110_120000.ztaudio"};

// Joins the six fields of a video line, the size last: stamp, "video1", "H264", 5120 gives
// "20240110120000000:video1:H264:320x180:1:5120" and a line end. The size is an int, so the test
// of the 2 GiB limit builds its lines by hand.
QByteArray videoLine(const char *stamp, const char *stream, const char *codec, int size, const char *key = "1")
{
    return QByteArray(stamp) + ":" + stream + ":" + codec + ":320x180:" + key + ":" + QByteArray::number(size) + "\n";
}

// Pulls one value out of each entry so that a single comparison checks count, order and offsets
// together; an empty list means no entry was accepted.
QList<qint32> offsets(const QList<ZTFrame> &frames)
{
    QList<qint32> out;
    for (const ZTFrame &f : frames)
        out << f.get_offset();
    return out;
}

QList<qint32> sizes(const QList<ZTFrame> &frames)
{
    QList<qint32> out;
    for (const ZTFrame &f : frames)
        out << f.get_size();
    return out;
}

// Both readers' options, so that every rule shared by them is checked in
// both variants.
std::vector<std::pair<const char *, Opts>> bothReaders()
{
    // The reader's options carry a data path of their own, which ends up in the entries, while the
    // engine's leave it empty and fall back to the path in Paths. The last null means there is no
    // stop flag.
    return {{"engine", Opts::playbackEngine()}, {"reader", Opts::recordingReader("x.ztvideo", nullptr, nullptr)}};
}

} // namespace

// A dropped line must add nothing to the running offset, whereas a kept line with size 0 still
// yields an entry. Both show in the offset of the line that follows.
TEST(ZTFrameIndex, OffsetsCountEveryAcceptedLineAndOnlyThose)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QList<qint32> offsets;
        QList<qint32> sizes;
    };
    // With these sizes the offsets are 0, then 5120, then 5120 + 812 = 5932.
    const QByteArray a = videoLine("20240110120000000", "video1", "H264", 5120);
    const QByteArray b = videoLine("20240110120000040", "video1", "H264", 812, "0");
    const QByteArray c = videoLine("20240110120000080", "video1", "H264", 77, "0");
    // Most rejected lines carry size 999, so counting one by mistake would move the next offset
    // from 5120 to 6119. The stamp ending in "4x" shares its first 14 digits with the line before
    // it, so its milliseconds must be checked even when that second has already been read. A size
    // that is no number is kept as 0, which gives two entries at offset 5120, but a negative size
    // drops the line, as it would move offsets backwards.
    const std::vector<Case> cases = {
        {"three accepted lines", a + b + c, {0, 5120, 5932}, {5120, 812, 77}},
        {"unreadable stamp between", a + "20241310120000000:video1:H264:320x180:0:999\n" + b, {0, 5120}, {5120, 812}},
        {"too few fields between", a + "20240110120000020:video1:H264:320x180:999\n" + b, {0, 5120}, {5120, 812}},
        {"empty stamp between", a + ":video1:H264:320x180:0:999\n" + b, {0, 5120}, {5120, 812}},
        {"16-digit stamp between", a + "2024011012000000:video1:H264:320x180:0:999\n" + b, {0, 5120}, {5120, 812}},
        {"milliseconds no digits in a second already read",
         a + "2024011012000004x:video1:H264:320x180:0:999\n" + b,
         {0, 5120},
         {5120, 812}},
        {"two lines of one unreadable second",
         "20241310120000000:video1:H264:320x180:1:999\n20241310120000040:video1:H264:320x180:0:999\n" + b,
         {0},
         {812}},
        {"negative size dropped", a + "20240110120000020:video1:H264:320x180:0:-40\n" + b, {0, 5120}, {5120, 812}},
        {"size no number reads 0",
         a + "20240110120000020:video1:H264:320x180:0:abc\n" + b,
         {0, 5120, 5120},
         {5120, 0, 812}},
        {"size with blanks", "20240110120000000:video1:H264:320x180:1: 300 \n" + b, {0, 300}, {300, 812}},
        {"CR LF line ends",
         QByteArray(a).replace("\n", "\r\n") + QByteArray(b).replace("\n", "\r\n"),
         {0, 5120},
         {5120, 812}},
        {"no final line end", a + b.chopped(1), {0, 5120}, {5120, 812}},
        {"extra fields ignored", a.chopped(1) + ":extra:more\n" + b, {0, 5120}, {5120, 812}},
        {"blank lines", "\n" + a + "\n\n" + b, {0, 5120}, {5120, 812}},
        {"empty index", "", {}, {}},
    };
    for (const auto &[readerName, opts] : bothReaders()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(readerName) + ": " + c.name);
            const auto content = ZTFrameIndex::parse(c.text, kVideo, opts);
            // Text handed to parse counts as opened even when it is empty, so this flag says
            // nothing about whether there are entries.
            EXPECT_TRUE(content.opened);
            EXPECT_EQ(offsets(content.entries), c.offsets);
            EXPECT_EQ(sizes(content.entries), c.sizes);
            EXPECT_FALSE(content.offsetLimit);
        }
    }
}

TEST(ZTFrameIndex, AudioAndVideoLinesNeedTheirFieldCounts)
{
    // An audio line needs four fields, with the size in the fourth. The three-field line adds
    // nothing, so the last line starts at 800, and its extra field is ignored.
    const QByteArray audio = "20240110120000000:audio1:AAC:800\n"
                             "20240110120001000:audio1:AAC\n" // three fields: dropped
                             "20240110120002000:audio1:AAC:700:extra\n";
    for (const auto &[readerName, opts] : bothReaders()) {
        SCOPED_TRACE(readerName);
        const auto a = ZTFrameIndex::parse(audio, kAudio, opts);
        // Stops the test here if the count is wrong, because the checks below index into the list.
        ASSERT_EQ(a.entries.size(), 2);
        EXPECT_EQ(offsets(a.entries), (QList<qint32>{0, 800}));
        EXPECT_EQ(a.entries[0].get_kind(), "audio");
        EXPECT_EQ(a.entries[0].get_stream_id(), "1");
        EXPECT_EQ(a.entries[0].get_decoder_name(), "AAC"); // audio codec text is never mapped
        EXPECT_TRUE(a.entries[0].get_size_text().isEmpty());
        EXPECT_TRUE(a.entries[0].get_keyframe().isEmpty());
        EXPECT_EQ(a.entries[0].get_file_path(), opts.dataPath.isEmpty() ? kAudio.dataPath : opts.dataPath);

        // A video line with five fields is dropped; an audio line with four
        // fields is too short for a video index.
        const auto v = ZTFrameIndex::parse(QByteArray("20240110120000000:video1:H264:320x180:1\n"
                                                      "20240110120000000:video1:H264:100\n"),
                                           kVideo, opts);
        EXPECT_TRUE(v.entries.isEmpty());
        // Stream ids are gathered from accepted lines, so dropped lines leave no id behind either.
        EXPECT_TRUE(v.streamIds.isEmpty());
    }
}

TEST(ZTFrameIndex, FillsEveryFieldOfAVideoEntry)
{
    // The entry's id is the stream field without its "video" prefix, and the engine maps the codec
    // text to a decoder name.
    const auto engine = ZTFrameIndex::parse(videoLine("20240110120000040", "video1", "frame/h264", 812, "0"), kVideo,
                                            Opts::playbackEngine());
    ASSERT_EQ(engine.entries.size(), 1);
    const ZTFrame &f = engine.entries[0];
    EXPECT_EQ(f.get_timestamp(), "20240110120000040");
    EXPECT_EQ(f.get_stream_id(), "1");
    EXPECT_EQ(f.get_decoder_name(), "libx264");
    EXPECT_EQ(f.get_size_text(), "320x180");
    EXPECT_EQ(f.get_keyframe(), "0");
    EXPECT_EQ(f.get_file_path(), kVideo.dataPath);
    EXPECT_EQ(f.get_camera_name(), "CAMERA 4");
    EXPECT_EQ(f.get_kind(), "video");
    EXPECT_EQ(f.get_valid(), 1);
    EXPECT_EQ(f.get_size(), 812);
    // The first entry starts at 0; its own size of 812 counts towards the next one.
    EXPECT_EQ(f.get_offset(), 0);

    // The recording file reader keeps the raw codec text and records the
    // listed data path itself.
    const auto reader = ZTFrameIndex::parse(videoLine("20240110120000040", "video1", "frame/h264", 812), kVideo,
                                            Opts::recordingReader("/listed/4_x.ztvideo", nullptr, nullptr));
    ASSERT_EQ(reader.entries.size(), 1);
    EXPECT_EQ(reader.entries[0].get_decoder_name(), "frame/h264");
    EXPECT_EQ(reader.entries[0].get_file_path(), "/listed/4_x.ztvideo");
}

TEST(ZTFrameIndex, InterleavedStreamsSelectionAndDetection)
{
    // The streams share one data file, so offsets run across all of them: 0, 100, 300, 330, 370.
    // They have to be summed before a stream is selected, as summing one stream's sizes alone
    // would point into the other's frames.
    const QByteArray text = videoLine("20240110120000000", "video0", "H264", 100) +
                            videoLine("20240110120000000", "video1", "H264", 200) +
                            videoLine("20240110120000040", "video0", "H264", 30, "0") +
                            videoLine("20240110120000040", "video1", "H264", 40, "0") +
                            videoLine("20240110120000080", "video10", "H264", 5, "0");
    const auto content = ZTFrameIndex::parse(text, kVideo, Opts::playbackEngine());
    // Each id appears once, in the order of first appearance, although five lines were read.
    EXPECT_EQ(content.streamIds, (QStringList{"0", "1", "10"}));

    const auto zero = ZTFrameIndex::select(content.entries, "0", false);
    EXPECT_EQ(offsets(zero), (QList<qint32>{0, 300, 370})); // "10" contains "0"
    // Selection matches by containment, so the frame of stream "10" at 370 is returned for "1" as
    // well as for "0".
    EXPECT_EQ(offsets(ZTFrameIndex::select(content.entries, "1", false)), (QList<qint32>{100, 330, 370}));
    // An empty id selects the entries of every stream.
    EXPECT_EQ(ZTFrameIndex::select(content.entries, "", false).size(), 5);
    // An empty result means that the requested id is present and no replacement is needed.
    EXPECT_TRUE(ZTFrameIndex::detectStreamId(content.streamIds, "0").isEmpty());
    EXPECT_TRUE(ZTFrameIndex::detectStreamId(content.streamIds, "10").isEmpty());

    // Requested id missing: the engine selects nothing and reports the first
    // id; the reader adopts it and selects with it.
    const auto onlyZero = ZTFrameIndex::parse(videoLine("20240110120000000", "video0", "H264", 100) +
                                                  videoLine("20240110120000040", "video0", "H264", 50, "0"),
                                              kVideo, Opts::playbackEngine());
    EXPECT_TRUE(ZTFrameIndex::select(onlyZero.entries, "2", false).isEmpty());
    const QString detected = ZTFrameIndex::detectStreamId(onlyZero.streamIds, "2");
    EXPECT_EQ(detected, "0");
    // The detected id is passed back to select, which now finds both frames.
    EXPECT_EQ(offsets(ZTFrameIndex::select(onlyZero.entries, detected, true)), (QList<qint32>{0, 100}));

    EXPECT_TRUE(ZTFrameIndex::detectStreamId({}, "2").isEmpty());
    // A video index whose stream field says "audio" still detects a bare id.
    EXPECT_EQ(ZTFrameIndex::detectStreamId({"audio3"}, "1"), "3");
}

TEST(ZTFrameIndex, SelectionOfTheReaderHonoursTheValidField)
{
    // The frames are built by hand because the valid field has to differ between them; the parsed
    // entry checked above comes out with valid 1.
    QList<ZTFrame> entries(3);
    for (int i = 0; i < 3; ++i) {
        entries[i].set_stream_id("1");
        entries[i].set_offset(i);
        entries[i].set_valid(i == 1 ? 0 : 1);
    }
    // With the third argument true, frames whose valid field is 0 are left out; with false the
    // field is ignored.
    EXPECT_EQ(offsets(ZTFrameIndex::select(entries, "1", true)), (QList<qint32>{0, 2}));
    EXPECT_EQ(offsets(ZTFrameIndex::select(entries, "1", false)), (QList<qint32>{0, 1, 2}));
}

TEST(ZTFrameIndex, EmptyStreamIdKeptOnlyByTheReader)
{
    // A stream field of just "video" leaves nothing after the prefix, so its id is empty. The
    // engine leaves that id out of its list, while the reader lists it first.
    const QByteArray text =
        videoLine("20240110120000000", "video", "H264", 10) + videoLine("20240110120000000", "video2", "H264", 10);
    EXPECT_EQ(ZTFrameIndex::parse(text, kVideo, Opts::playbackEngine()).streamIds, (QStringList{"2"}));
    const auto reader = ZTFrameIndex::parse(text, kVideo, Opts::recordingReader("a.ztvideo", nullptr, nullptr));
    EXPECT_EQ(reader.streamIds, (QStringList{"", "2"}));
    EXPECT_TRUE(ZTFrameIndex::detectStreamId(reader.streamIds, "").isEmpty());
}

TEST(ZTFrameIndex, DecoderNameTable)
{
    // Upper and lower case can matter: "MPEG4" gives mpeg4 but "mpeg4" gives mjpeg, and "aac"
    // gives aac but "AAC" gives mjpeg. The empty text also ends at mjpeg.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"H264", "libx264"}, {"h264", "libx264"},      {"frame/h264", "libx264"}, {"MPEG4", "mpeg4"},
        {"mpeg4", "mjpeg"},  {"frame/mpeg4", "mjpeg"}, {"frame/h265", "hevc"},    {"H265", "hevc"},
        {"JPEG", "mjpeg"},   {"aac", "aac"},           {"AAC", "mjpeg"},          {"", "mjpeg"},
    };
    for (const auto &[codec, decoder] : cases)
        EXPECT_EQ(ZTFrameIndex::decoderNameFor(codec), decoder) << codec;
}

// The end of a frame, offset plus size, must not pass kMaxOffset. The first line that would pass
// it is refused, sets offsetLimit and ends the parse, so later lines are not taken even if they
// would fit.
TEST(ZTFrameIndex, OffsetsPastTwoGibibytesAreRefused)
{
    struct Case
    {
        const char *name;
        // These are 64-bit because some cases exceed what an int can hold.
        QList<qint64> sizes;
        QList<qint32> offsets;
        bool limit;
    };
    // In the first case 2147483000 + 647 = 2147483647, the largest qint32, and is still accepted.
    // One more byte is refused, and so is the zero-size line after it. In "sum of two", 2000000000
    // + 200000000 is too large, and the final 10 is not taken although 2000000010 would fit.
    const std::vector<Case> cases = {
        {"ends exactly at the limit", {2147483000, 647}, {0, 2147483000}, false},
        {"one byte past", {2147483000, 647, 1, 0}, {0, 2147483000}, true},
        {"sum of two", {2000000000, 200000000, 10}, {0}, true},
        {"single size past 32 bits", {3000000000LL, 5}, {}, true},
        // Sums that would overflow 64 bits: no entry of size -1, and nothing
        // after the refused line at offset 0.
        {"size of the 64-bit limit after one byte", {1, 9223372036854775807LL}, {0}, true},
        {"line after the 64-bit size", {1, 9223372036854775807LL, 50}, {0}, true},
    };
    for (const auto &[readerName, opts] : bothReaders()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(readerName) + ": " + c.name);
            QByteArray text;
            for (qint64 size : c.sizes)
                text += "20240110120000000:video1:H264:320x180:1:" + QByteArray::number(size) + "\n";
            const auto content = ZTFrameIndex::parse(text, kVideo, opts);
            EXPECT_EQ(offsets(content.entries), c.offsets);
            EXPECT_EQ(content.offsetLimit, c.limit);
            for (const ZTFrame &f : content.entries) {
                EXPECT_GE(f.get_size(), 0);
                // Widening before the addition keeps the check itself from overflowing 32 bits.
                EXPECT_LE(qint64(f.get_offset()) + f.get_size(), ZTFrameIndex::kMaxOffset);
            }
        }
    }
}

TEST(ZTFrameIndex, ReaderTakesLongLinesInPiecesOfAtMost511Bytes)
{
    // A 511-byte first piece that is a valid line by itself, followed by a
    // remainder that looks like a line of its own.
    QByteArray head = "20240110120000000:video1:H264:320x180:1:100:";
    // The padding becomes a seventh field, which is ignored, so the size of this piece stays 100.
    head += QByteArray(511 - head.size(), 'x');
    // The piece must end exactly where the tail begins; a different length would cut the tail's
    // stamp or leave padding in front of it.
    ASSERT_EQ(head.size(), 511);
    const QByteArray tail = "20240110120000040:video1:H264:320x180:0:7\n";
    const QByteArray text = head + tail + videoLine("20240110120000080", "video1", "H264", 9, "0");

    const auto reader = ZTFrameIndex::parse(text, kVideo, Opts::recordingReader("a.ztvideo", nullptr, nullptr));
    // The reader sees the tail as a separate line of size 7, so the last frame starts at 100 + 7 =
    // 107.
    EXPECT_EQ(sizes(reader.entries), (QList<qint32>{100, 7, 9}));
    EXPECT_EQ(offsets(reader.entries), (QList<qint32>{0, 100, 107}));

    // The engine reads the whole line: one entry for it.
    const auto engine = ZTFrameIndex::parse(text, kVideo, Opts::playbackEngine());
    // For the engine the tail belongs to the ignored extra fields, so the last frame starts at
    // 100.
    EXPECT_EQ(sizes(engine.entries), (QList<qint32>{100, 9}));
    EXPECT_EQ(offsets(engine.entries), (QList<qint32>{0, 100}));
}

TEST(ZTFrameIndex, StopFlagEndsTheReaderBetweenLines)
{
    // Raised before the parse begins, so not even the first line is taken.
    std::atomic<bool> stop{true};
    const QByteArray text = videoLine("20240110120000000", "video1", "H264", 10);
    EXPECT_TRUE(
        ZTFrameIndex::parse(text, kVideo, Opts::recordingReader("a.ztvideo", nullptr, &stop)).entries.isEmpty());
    stop = false;
    EXPECT_EQ(ZTFrameIndex::parse(text, kVideo, Opts::recordingReader("a.ztvideo", nullptr, &stop)).entries.size(), 1);
}

TEST(ZTFrameIndex, PathsByKind)
{
    struct Case
    {
        const char *listed;
        Kind kind;
        const char *index;
        const char *data;
    };
    // Either file of a pair resolves to the same pair. The replacement also reaches folder names:
    // "/ztvideo_copy/" becomes "/ztseek_copy/" in the index path. Extensions are matched with
    // their case, so ".ZTVIDEO" gives Kind::None and two empty paths.
    const std::vector<Case> cases = {
        {"/d/1_20240110_120000.ztvideo", Kind::Video, "/d/1_20240110_120000.ztseek", "/d/1_20240110_120000.ztvideo"},
        {"/d/1_20240110_120000.ztseek", Kind::Video, "/d/1_20240110_120000.ztseek", "/d/1_20240110_120000.ztvideo"},
        {"/d/1_20240110_120000.ztaudio", Kind::Audio, "/d/1_20240110_120000.ztaudioseek",
         "/d/1_20240110_120000.ztaudio"},
        {"/d/1_20240110_120000.ztaudioseek", Kind::Audio, "/d/1_20240110_120000.ztaudioseek",
         "/d/1_20240110_120000.ztaudio"},
        {"/ztvideo_copy/1_20240110_120000.ztvideo", Kind::Video, "/ztseek_copy/1_20240110_120000.ztseek",
         "/ztvideo_copy/1_20240110_120000.ztvideo"},
        {"/d/1_20240110_120000.ZTVIDEO", Kind::None, "", ""},
        {"/d/1_20240110_120000.jpg", Kind::None, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listed);
        const auto p = ZTFrameIndex::resolvePaths(c.listed);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.indexPath, c.index);
        EXPECT_EQ(p.dataPath, c.data);
    }
}

TEST(ZTFrameIndex, CameraNameFallbacks)
{
    // Camera 5 has an entry with an empty name, which must behave like a camera that is not
    // listed.
    const CameraNameTable table{{4, "Entrée"}, {5, ""}};
    struct Case
    {
        const char *path;
        const CameraNameTable *table;
        const char *name;
    };
    // The key is the part of the file name before its first underscore. It is looked up in the
    // table, and failing that it is put after "CAMERA ". When that part is empty, the name is
    // empty too, without the "CAMERA " prefix.
    const std::vector<Case> cases = {
        {"/d/4_20240110_120000.ztseek", &table, "Entrée"},
        {"/d/4_20240110_120000.ztseek", nullptr, "CAMERA 4"},
        {"/d/5_20240110_120000.ztseek", &table, "CAMERA 5"}, // empty name in the table
        {"/d/6_20240110_120000.ztseek", &table, "CAMERA 6"}, // not in the table
        {"/d/cam_20240110_120000.ztseek", &table, "CAMERA cam"},
        {"/d/recording.ztseek", &table, "CAMERA recording.ztseek"}, // no "_": whole name
        {"/d/_20240110_120000.ztseek", &table, ""},
        {"/4_folder/x.ztseek", &table, "CAMERA x.ztseek"}, // folders do not count
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZTFrameIndex::cameraNameFor(c.path, c.table), QString::fromUtf8(c.name)) << c.path;
}

TEST(ZTFrameIndex, Stamps)
{
    // Qt reads a stamp without a zone as local time, so the expected value follows the time zone
    // of the machine running the test.
    EXPECT_EQ(ZTFrameIndex::stampToMsecs(u"20240110120000040"),
              QDateTime::fromString("20240110120000040", "yyyyMMddHHmmsszzz").toMSecsSinceEpoch());
    // The stamp must be 17 digits and a real date and time. Rejected here are wrong lengths, month
    // 13, 30 February and hour 25, and two texts of the right length that hold a letter or a
    // blank.
    for (const char *bad : {"", "2024011012000004", "202401101200000400", "20241301120000040", "20240230120000040",
                            "20240110250000040", "2024011012000004x", " 2024011012000004"})
        EXPECT_EQ(ZTFrameIndex::stampToMsecs(QString(bad)), -1) << bad;
}

TEST(ZTFrameIndex, ReadsFilesAndReportsWhatCannotBeOpened)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/mirevo_0123-4567-89ab-cdef/2024-01-10/120000";
    // Opening a file for writing does not create its folders, so they have to exist first.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile index(folder + "/7_20240110_120000.ztseek");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The file is opened without text translation, so the CR LF ends reach the disk as written on
    // every platform.
    index.write(QByteArray(videoLine("20240110120000000", "video1", "H264", 5120)).replace("\n", "\r\n") +
                QByteArray(videoLine("20240110120000040", "video1", "H264", 812, "0")).replace("\n", "\r\n"));
    // Closing flushes the buffered lines; read opens the file separately and could otherwise find
    // it empty.
    index.close();

    const CameraNameTable table{{7, "Quai"}};
    for (const auto &[readerName, base] : bothReaders()) {
        SCOPED_TRACE(readerName);
        Opts opts = base;
        opts.cameraNames = &table;
        // Clears the reader's "x.ztvideo" so that both variants report the data path resolved from
        // the listed name.
        opts.dataPath.clear();
        // Just the index was written, so this also shows that reading it does not need the data
        // file to exist.
        const auto c = ZTFrameIndex::read(folder + "/7_20240110_120000.ztvideo", opts);
        EXPECT_TRUE(c.opened);
        EXPECT_EQ(c.indexPath, folder + "/7_20240110_120000.ztseek");
        EXPECT_EQ(offsets(c.entries), (QList<qint32>{0, 5120}));
        ASSERT_EQ(c.entries.size(), 2);
        EXPECT_EQ(c.entries[1].get_keyframe(), "0");
        EXPECT_EQ(c.entries[1].get_camera_name(), "Quai");
        EXPECT_EQ(c.entries[1].get_file_path(), folder + "/7_20240110_120000.ztvideo");

        // There is no index for camera 8, and ".txt" belongs to no kind; both report opened as
        // false, which tells them apart from an index that is merely empty.
        EXPECT_FALSE(ZTFrameIndex::read(folder + "/8_20240110_120000.ztvideo", opts).opened);
        EXPECT_FALSE(ZTFrameIndex::read(folder + "/7_20240110_120000.txt", opts).opened);
    }
}
