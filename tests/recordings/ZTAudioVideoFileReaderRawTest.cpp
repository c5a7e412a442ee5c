// The recording file reader on hand-written indexes and data files: the
// range rule, the frame rate, raw reads, stream selection and what it does
// with data files that do not hold what the index says.
#include "recordings/reading/ZTAudioVideoFileReader.h"

#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One line of the index. It holds no offset: where an entry's bytes start follows from the sizes
// of the lines before it.
struct Entry
{
    QString stamp;
    QString stream;
    // An int, so sizes beyond 32 bits need an index written by hand.
    int size;
};

// Writes {cam}_{day}_{time}.ztaudio and its index. Entry k's bytes are all
// the letter 'a' + k (mod 26), so a raw read shows which entry it got.
QString writeAudioRecording(const QString &dir, const QString &time, const QList<Entry> &entries,
                            int dataBytesMissing = 0)
{
    // The leading 3 is the camera number, which the reader reports as "CAMERA 3".
    const QString base = dir + "/3_20240315_" + time;
    QByteArray index;
    QByteArray data;
    for (int k = 0; k < entries.size(); ++k) {
        const Entry &e = entries[k];
        index += (e.stamp + ":audio" + e.stream + ":AAC:" + QString::number(e.size) + "\n").toUtf8();
        // Entries of all streams lie one after another in the same data file, so an entry's offset
        // counts the bytes of the other streams too.
        data += QByteArray(e.size, char('a' + k % 26));
    }
    // Shortens the data only; the index goes on claiming the full sizes.
    data.chop(dataBytesMissing);
    QFile indexFile(base + ".ztaudioseek");
    QFile dataFile(base + ".ztaudio");
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(indexFile.open(QIODevice::WriteOnly) && dataFile.open(QIODevice::WriteOnly));
    indexFile.write(index);
    dataFile.write(data);
    // Both files are closed, and so flushed, when their objects go out of scope here, before the
    // caller reads them.
    return base + ".ztaudio";
}

// A frame with nothing but its time, which is all that the range and frame rate rules are given.
ZTFrame entryAt(const QString &stamp)
{
    ZTFrame f;
    f.set_timestamp(stamp);
    return f;
}

QList<int> validity(const QList<ZTFrame> &entries)
{
    QList<int> out;
    for (const ZTFrame &f : entries)
        out << f.get_valid();
    return out;
}

} // namespace

TEST(ZTAudioVideoFileReaderRules, RangeRule)
{
    struct Row
    {
        const char *name;
        QStringList times; // HHmmss of the entries
        QString begin, end;
        QList<int> valid;
    };
    // The range ends with the first entry at or after its end: with end 100003, entry 100005 still
    // counts and 100006 does not. That holds only once an entry before the end has entered the
    // range, so a file starting at 100003 gives nothing. An empty begin switches the rule off, and
    // 100001 stays valid although the end is 100000.
    const Row rows[] = {
        {"no range", {"100000", "100001"}, "", "100000", {1, 1}},
        {"begin and end inside the file",
         {"095959", "100000", "100001", "100002", "100003"},
         "100000",
         "100002",
         {0, 1, 1, 1, 0}},
        {"first entry at or after the end is the last", {"100001", "100005", "100006"}, "100000", "100003", {1, 1, 0}},
        {"entries wholly before the range", {"090000", "090001"}, "100000", "100100", {0, 0}},
        {"an entry at the end before entering stays out", {"100003", "100004"}, "100000", "100003", {0, 0}},
    };
    for (const Row &row : rows) {
        QList<ZTFrame> entries;
        for (const QString &t : row.times)
            entries << entryAt("20240315" + t + "000");
        // Marks the entries in place and removes none, so there is one flag to compare for each
        // time in the row.
        ZTAudioVideoFileReader::applyRange(entries, row.begin, row.end);
        EXPECT_EQ(validity(entries), row.valid) << row.name;
    }
}

TEST(ZTAudioVideoFileReaderRules, FrameRateFromTheEntriesAndTheirSpan)
{
    QList<ZTFrame> tenSeconds;
    // Entries 40 ms apart: i = 30 gives second 1 and 200 ms, stamp 20240315100001200.
    for (int i = 0; i < 250; ++i)
        tenSeconds << entryAt(
            QString("2024031510%1%2").arg(i / 25, 4, 10, QChar('0')).arg((i % 25) * 40, 3, 10, QChar('0')));
    // The intervals count, not the entries: 249 intervals over 9.96 s are 25 per second, while 250
    // entries over the same span would give 25.1, outside the tolerance.
    EXPECT_NEAR(ZTAudioVideoFileReader::measureFps(tenSeconds), 25.0, 0.005);
    EXPECT_NEAR(ZTAudioVideoFileReader::measureFps(tenSeconds.mid(0, 75)), 25.0, 0.005); // three seconds
    // Six intervals in 0.24 s: the stamps' milliseconds are needed here, as whole seconds would
    // give no span.
    EXPECT_NEAR(ZTAudioVideoFileReader::measureFps(tenSeconds.mid(0, 7)), 25.0, 0.005);  // within one second
    // A single entry has no span to divide by; the rate is then 1.
    EXPECT_EQ(ZTAudioVideoFileReader::measureFps(tenSeconds.mid(0, 1)), 1.0);
}

TEST(ZTAudioVideoFileReaderRaw, ReadsEntriesOfTheDetectedStream)
{
    QTemporaryDir dir;
    // The entries start at offsets 0, 5 and 8, and the middle one belongs to another stream than
    // its neighbours.
    const QString path = writeAudioRecording(
        dir.path(), "100000",
        {{"20240315100000000", "0", 5}, {"20240315100000500", "1", 3}, {"20240315100001000", "0", 4}});
    testsupport::LogCapture log;
    // Stream 7 is not in the index, so the reader has to settle on one that is: 0, the stream of
    // the first entry.
    ZTAudioVideoFileReader reader({QFileInfo(path)}, "7");
    reader.rawMode = true;
    QSignalSpy errors(&reader, &ZTAudioVideoFileReader::error);
    const QList<ZTFrame> frames = reader.readSeekFile({QFileInfo(path)}, "7", {}, {}, false);
    EXPECT_EQ(reader.streamId(), "0");
    EXPECT_TRUE(log.has("[INFO] ZTAudioVideo file reader :: Read Seek File :: ID STREAM NOT FOUND set it to 0"));
    ASSERT_EQ(reader.frameCount(), 2);
    EXPECT_EQ(frames.size(), 2);
    // 5 + 3: the entry of stream 1 is left out of the list, but its three bytes still count.
    EXPECT_EQ(reader.frameAt(1).get_offset(), 8);
    EXPECT_EQ(reader.frameAt(1).get_camera_name(), "CAMERA 3");
    // One past the last entry gives a blank frame.
    EXPECT_EQ(reader.frameAt(2).get_timestamp(), "");
    // Entry 1 is read before entry 0, so each read must go to its own offset instead of continuing
    // from the last. The letter c shows it is the third entry of the file.
    EXPECT_TRUE(reader.readFrame(false, 1, reader.streamId()));
    EXPECT_EQ(reader.rawBlock, QByteArray("cccc"));
    EXPECT_TRUE(reader.readFrame(false, 0, reader.streamId()));
    EXPECT_EQ(reader.rawBlock, QByteArray("aaaaa"));
    // The index is good but the entry belongs to stream 0; a stream that does not match is a
    // failed read, without an error signal.
    EXPECT_FALSE(reader.readFrame(false, 0, "1"));
    EXPECT_EQ(errors.count(), 0);

    // Read once, never again: a second pass over the same file is empty.
    EXPECT_TRUE(reader.readSeekFile({QFileInfo(path)}, "0", {}, {}, false).isEmpty());
    // A pass without entries leaves -1, not 0, and drops the list of the pass before.
    EXPECT_EQ(reader.frameCount(), -1);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), ZTAudioVideoFileReader::kErrorNoEntries);

    EXPECT_FALSE(reader.readFrame(false, -1, "0"));
    // Index 0 was readable above; it fails now because the list is empty.
    EXPECT_FALSE(reader.readFrame(false, 0, "0"));
    EXPECT_TRUE(log.has("[WARN] ZTAudioVideo file reader :: read frame :: invalid index"));
    EXPECT_TRUE(log.has("[WARN] ZTAudioVideo file reader :: read frame :: framelist empty"));
}

// The index claims bytes that the data file does not hold: the entry that
// runs past the end is a failed read (nothing of the claimed size is
// allocated), the entries before it read normally.
TEST(ZTAudioVideoFileReaderRaw, EntriesPastTheEndOfTheDataFileFail)
{
    struct Row
    {
        const char *name;
        // Also chooses how the case is made: 6 cuts the data file, another value rewrites the
        // index.
        int lastSize;
        int missing;
    };
    const Row rows[] = {
        {"data file cut short", 6, 2},
        {"size field far beyond the file", 2000000000, 2000000000 - 6},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        const QString path = writeAudioRecording(dir.path(), "100000",
                                                 {{"20240315100000000", "1", 4}, {"20240315100000500", "1", 6}}, 0);
        if (row.lastSize != 6) {
            QFile index(QString(path).replace(".ztaudio", ".ztaudioseek"));
            // WriteOnly empties the index the helper wrote. The new one is closed at the end of
            // this block, before the reader opens it.
            ASSERT_TRUE(index.open(QIODevice::WriteOnly));
            index.write("20240315100000000:audio1:AAC:4\n20240315100000500:audio1:AAC:2000000000\n");
        } else {
            QFile data(path);
            // 10 - 2 leaves 8 bytes: entry 0 whole, and 4 of the 6 bytes of entry 1, which starts
            // at offset 4.
            ASSERT_TRUE(data.resize(10 - row.missing));
        }
        testsupport::LogCapture log;
        ZTAudioVideoFileReader reader({QFileInfo(path)}, "1");
        reader.rawMode = true;
        // Reading the index does not hold it against the data file, so both entries are listed and
        // the mismatch shows only at the read.
        ASSERT_EQ(reader.readSeekFile({QFileInfo(path)}, "1", {}, {}, false).size(), 2) << row.name;
        EXPECT_TRUE(reader.readFrame(false, 0, "1")) << row.name;
        EXPECT_EQ(reader.rawBlock, QByteArray("aaaa"));
        EXPECT_FALSE(reader.readFrame(false, 1, "1")) << row.name;
        // The failed read must clear the block, or the "aaaa" of entry 0 could be taken for entry
        // 1.
        EXPECT_TRUE(reader.rawBlock.isEmpty()) << row.name;
        EXPECT_TRUE(log.has("read frame :: short read")) << row.name;
    }
}

// Sizes near the 64-bit limit: the line whose bytes would end past 2 GiB and
// every line after it are refused, so no entry of size -1 or at a wrapped
// offset reaches a read.
TEST(ZTAudioVideoFileReaderRaw, HugeSizesLeaveOnlyTheEntriesBeforeThem)
{
    QTemporaryDir dir;
    const QString path = writeAudioRecording(dir.path(), "100000", {{"20240315100000000", "1", 1}});
    QFile index(QString(path).replace(".ztaudio", ".ztaudioseek"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The second size is the largest signed 64-bit number; added to the offset 1 before it, it
    // would overflow. The third line has a harmless size, but its offset would depend on that sum.
    index.write("20240315100000000:audio1:AAC:1\n"
                "20240315100000500:audio1:AAC:9223372036854775807\n"
                "20240315100001000:audio1:AAC:50\n");
    // The object lives to the end of the test, so it is closed here for the reader to find the
    // lines on disk.
    index.close();
    ZTAudioVideoFileReader reader({QFileInfo(path)}, "1");
    reader.rawMode = true;
    const QList<ZTFrame> entries = reader.readSeekFile({QFileInfo(path)}, "1", {}, {}, false);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().get_size(), 1);
    EXPECT_TRUE(reader.readFrame(false, 0, "1"));
    EXPECT_EQ(reader.rawBlock, QByteArray("a"));
    EXPECT_FALSE(reader.readFrame(false, 1, "1"));
}

// An empty entry right at the end of the data file reads as an empty block;
// one past the end (the file was cut before it) is a failed read.
TEST(ZTAudioVideoFileReaderRaw, EmptyEntryPastTheEndOfTheDataFileFails)
{
    QTemporaryDir dir;
    // The offsets are 0, 4, 4 and 10, and dropping the last 6 bytes leaves a data file of 4. Entry
    // 1 therefore starts exactly at the end of the file and entry 3 lies 6 bytes past it.
    const QString path = writeAudioRecording(
        dir.path(), "100000",
        {{"20240315100000000", "1", 4}, {"20240315100000500", "1", 0}, {"20240315100001000", "1", 6},
         {"20240315100001500", "1", 0}},
        6);
    ZTAudioVideoFileReader reader({QFileInfo(path)}, "1");
    reader.rawMode = true;
    ASSERT_EQ(reader.readSeekFile({QFileInfo(path)}, "1", {}, {}, false).size(), 4);
    // An empty block is also what a failed read leaves, so only the return value tells this
    // success apart.
    EXPECT_TRUE(reader.readFrame(false, 1, "1"));
    EXPECT_TRUE(reader.rawBlock.isEmpty());
    testsupport::LogCapture log;
    // No bytes are wanted and none are missing, so a byte count alone would pass; the offset has
    // to be compared with the file's size.
    EXPECT_FALSE(reader.readFrame(false, 3, "1"));
    EXPECT_TRUE(log.has("read frame :: short read :: 0 of 0 bytes at offset 10"));
}

TEST(ZTAudioVideoFileReaderRaw, MissingIndexEndsThePassAndIsNotMarkedRead)
{
    QTemporaryDir dir;
    const QString first = writeAudioRecording(dir.path(), "100000", {{"20240315100000000", "1", 4}});
    // Only a name: neither the data file nor its index is written.
    const QString missing = dir.path() + "/3_20240315_100100.ztaudio";
    const QString third = writeAudioRecording(dir.path(), "100200", {{"20240315100200000", "1", 4}});
    testsupport::LogCapture log;
    ZTAudioVideoFileReader reader;
    reader.rawMode = true;
    const QList<QFileInfo> files{QFileInfo(first), QFileInfo(missing), QFileInfo(third)};
    // One entry, not two: the pass stops at the missing index and does not go on to the third
    // file.
    EXPECT_EQ(reader.readSeekFile(files, "1", {}, {}, false).size(), 1);
    EXPECT_TRUE(log.has("[INFO] ZTAudioVideo file reader :: Read Seek File :: Error Opening Seek File " + dir.path() +
                        "/3_20240315_100100.ztaudioseek"));
    // The first file is skipped as already read, and the missing one ends the pass again. Had it
    // been marked as read, the pass would have reached the third file and returned 1.
    EXPECT_EQ(reader.readSeekFile(files, "1", {}, {}, false).size(), 0);
}

TEST(ZTAudioVideoFileReaderRaw, FirstFrameOfStreamAndTimestampLookups)
{
    QTemporaryDir dir;
    const QString path = writeAudioRecording(
        dir.path(), "100000",
        {{"20240315100000000", "0", 5}, {"20240315100000500", "1", 3}, {"20240315100001000", "1", 4}});
    ZTAudioVideoFileReader reader;
    const ZTFrame first = reader.firstFrameOfStream(path, "1");
    EXPECT_EQ(first.get_timestamp(), "20240315100000500");
    // This lookup does not work out the offset; -1 says so, although the entry's bytes start at 5.
    EXPECT_EQ(first.get_offset(), -1);
    EXPECT_EQ(first.get_size(), 3);
    EXPECT_EQ(first.get_file_path(), path);
    // A stream the index does not have gives the last entry of the file.
    EXPECT_EQ(reader.firstFrameOfStream(path, "9").get_timestamp(), "20240315100001000");
    // Without an index the frame keeps size -1, which tells it from a found entry.
    EXPECT_EQ(reader.firstFrameOfStream(dir.path() + "/none.ztaudio", "1").get_size(), -1);

    reader.rawMode = true;
    // The lookups below work on this list, which holds only the entries of stream 1: index 0 at
    // 500 ms and index 1 at the next second.
    reader.readSeekFile({QFileInfo(path)}, "1", {}, {}, false);
    // A stamp without milliseconds finds the entry within that second; the next line gives the
    // full stamp.
    EXPECT_EQ(reader.frameIndexForTimestamp("20240315100001"), 1);
    EXPECT_EQ(reader.frameIndexForTimestamp("20240315100000500"), 0);
    // The entry of stream 0 falls in the same second but is not in the list, so the count is 1.
    EXPECT_EQ(reader.framesInSecond("20240315100000", 0), 1.0);
    EXPECT_EQ(reader.framesInSecond("20240315100001", 1), 1.0);
    // With milliseconds added the stamp no longer names a whole second and matches no entry.
    EXPECT_EQ(reader.framesInSecond("20240315100000000", 0), 0.0);
}

TEST(ZTAudioVideoFileReaderThread, WithoutQueueReadsNothing)
{
    QTemporaryDir dir;
    const QString path = writeAudioRecording(dir.path(), "100000", {{"20240315100000000", "1", 4}});
    testsupport::LogCapture log;
    // The reader has a file to read but was given no queue to put frames in.
    ZTAudioVideoFileReader reader({QFileInfo(path)}, "1");
    reader.start();
    // The thread must have ended before its result is read and before the reader is destroyed; the
    // limit keeps a hanging thread from blocking the test run.
    ASSERT_TRUE(reader.wait(10000));
    // A result of its own, so a caller can tell a reader without output from one that found
    // nothing to read.
    EXPECT_EQ(reader.readResult(), ZTAudioVideoFileReader::ReadResult::NoOutput);
    EXPECT_TRUE(log.has("[ERROR] ZTAudioVideo file reader :: read all frames :: buffer is null"));
}
