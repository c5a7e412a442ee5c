// The seek list's neighbours and the synchronous search of a play-mode
// crossing, with an index reader of the test's own.
#include "recordings/playback/FileSequence.h"
#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Index files a.ztseek .. e.ztseek in a folder of their own. The reader
// answers from a table: per file, the stream its entries belong to (none:
// the file has no entry, as a missing index).
class Sequence
{
public:
    // Creates real, empty files, so that file comparison and removal work on disk. The list runs
    // from a at position 0 to e at position 4, and every file starts out belonging to stream "1".
    Sequence()
    {
        for (const char *name : {"a", "b", "c", "d", "e"}) {
            QFile file(path(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            list.append(QFileInfo(path(name)));
            streamOf[QString(name) + ".ztseek"] = "1";
        }
    }

    // Takes the name without its suffix, while the keys of streamOf carry the suffix.
    QString path(const QString &name) const { return dir.path() + "/" + name + ".ztseek"; }

    // The reader keeps a pointer to this object, so the Sequence must outlive the FileSequence it
    // makes; the tests declare it first for that reason.
    FileSequence make()
    {
        FileSequence files([this](const QFileInfo &file, const QString &stream, QString &detected) {
            // The prefetch tasks read on pool threads.
            const QMutexLocker lock(&mutex);
            // Noted before the answer is known, so a read that finds nothing is recorded too, for
            // example as "c.ztseek:1".
            reads.append(file.fileName() + ":" + stream);
            // value() gives an empty string for an unknown file and does not insert it, so the
            // table stays unchanged while tasks read.
            const QString has = streamOf.value(file.fileName());
            if (has.isEmpty())
                return QList<ZTFrame>();
            // A wrong stream also gives no entries, but names the right one in detected. A file
            // without entries leaves detected alone, which is how the caller tells the two apart.
            if (has != stream) {
                detected = has;
                return QList<ZTFrame>();
            }
            // One entry is enough to make the file count as usable.
            ZTFrame entry;
            entry.set_stream_id(stream);
            entry.set_file_path(file.filePath());
            return QList<ZTFrame>{entry};
        });
        files.setList(list);
        return files;
    }

    QTemporaryDir dir;
    QList<QFileInfo> list;
    QMap<QString, QString> streamOf;
    QMutex mutex; // guards reads; streamOf is set before any task starts
    QStringList reads;
};

// One row of the look-up table: the current file, the neighbours expected from the direct look-up,
// and whether a prefetch in each direction should deliver one. The last two are separate because a
// neighbour can exist without its prefetch starting.
struct NeighbourCase
{
    const char *name;
    const char *current; // path below the folder, as the current file spells it
    bool deleted;        // the current file is removed before the look-up
    int position;
    const char *next; // file names, empty for none
    const char *previous;
    bool forwardStarts; // the triggers start a prefetch
    bool backwardStarts;
};

class FileSequenceNeighbours : public ::testing::TestWithParam<NeighbourCase>
{
};

TEST_P(FileSequenceNeighbours, ByTheirOwnComparison)
{
    const NeighbourCase &c = GetParam();
    Sequence day;
    FileSequence files = day.make();
    // The path is put together here and not by path(), so that a row can spell it differently, as
    // "./c.ztseek" does.
    files.setCurrent(QFileInfo(day.dir.path() + "/" + c.current));
    if (c.deleted) {
        // Removed after it became the current file but before any look-up, as when a recording is
        // deleted during play.
        ASSERT_TRUE(QFile::remove(files.current().absoluteFilePath()));
    }
    EXPECT_EQ(files.position(), c.position);
    EXPECT_EQ(files.next().fileName(), QString(c.next));
    EXPECT_EQ(files.previous().fileName(), QString(c.previous));

    files.trigger(FileSequence::Direction::Next, "1");
    files.trigger(FileSequence::Direction::Previous, "1");
    // Prefetches run on pool threads; without this wait the results below could be asked for
    // before they are ready.
    files.waitForPrefetches();
    const FileSequence::Neighbour forward = files.result(FileSequence::Direction::Next);
    const FileSequence::Neighbour backward = files.result(FileSequence::Direction::Previous);
    // found is false when no prefetch was started, so these flags check the triggers, not the
    // look-ups above.
    EXPECT_EQ(forward.found, c.forwardStarts);
    EXPECT_EQ(backward.found, c.backwardStarts);
    if (forward.found) {
        EXPECT_EQ(forward.file.fileName(), QString(c.next));
    }
    if (backward.found) {
        EXPECT_EQ(backward.file.fileName(), QString(c.previous));
    }
}

// The row names become test names, so they may hold only letters, digits and underscores. In the
// "./c.ztseek" row the position is still 2 and the previous file b, yet no backward prefetch
// starts.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSequenceNeighbours,
    ::testing::Values(NeighbourCase{"in_the_middle", "c.ztseek", false, 2, "d.ztseek", "b.ztseek", true, true},
                      NeighbourCase{"first_of_the_list", "a.ztseek", false, 0, "b.ztseek", "", true, false},
                      NeighbourCase{"last_of_the_list", "e.ztseek", false, 4, "", "d.ztseek", false, true},
                      // The same file under another path: file equality
                      // finds it, the backward trigger's path text does not.
                      NeighbourCase{"spelled_otherwise", "./c.ztseek", false, 2, "d.ztseek", "b.ztseek", true, false},
                      // Deleted while it plays: still found by its path.
                      NeighbourCase{"deleted_while_playing", "c.ztseek", true, 2, "d.ztseek", "b.ztseek", true, true},
                      NeighbourCase{"not_in_the_list", "z.ztseek", false, -1, "", "", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// One row of the synchronous search. An empty stream in the changes makes that file a missing
// index, and reads lists every expected reader call in order, so an extra or repeated read fails
// the row.
struct SyncCase
{
    const char *name;
    const char *current;
    FileSequence::Direction direction;
    QMap<QString, QString> streams; // changes to the reader's table
    const char *found;              // empty: none
    const char *stream;             // the stream afterwards
    QStringList reads;
    const char *logged;
};

class FileSequenceSync : public ::testing::TestWithParam<SyncCase>
{
};

TEST_P(FileSequenceSync, ReadsTheNeighboursInListOrder)
{
    const SyncCase &c = GetParam();
    Sequence day;
    // The changes must be in the table before the first read, because the reader looks the stream
    // up at each call.
    for (auto it = c.streams.begin(); it != c.streams.end(); ++it)
        day.streamOf[it.key()] = it.value();
    FileSequence files = day.make();
    files.setCurrent(QFileInfo(day.path(c.current)));
    testsupport::LogCapture log;
    // Passed by reference: the search starts with stream "1" and may replace it by the one it
    // found in the file.
    QString stream = "1";
    const FileSequence::Neighbour neighbour = files.loadSync(c.direction, stream);
    EXPECT_EQ(neighbour.found, QString(c.found).size() > 0);
    // Without a usable neighbour the returned file has an empty name, so a skipped candidate must
    // not be left in it.
    EXPECT_EQ(neighbour.file.fileName(), QString(c.found).isEmpty() ? QString() : QString(c.found) + ".ztseek");
    EXPECT_EQ(stream, QString(c.stream));
    // Only the synchronous search has run, with no trigger called, so the list holds exactly its
    // reads.
    EXPECT_EQ(day.reads, c.reads);
    EXPECT_TRUE(log.has(c.logged)) << c.logged;
}

using Dir = FileSequence::Direction;

// With c moved to stream "2", c is read for "1", reports "2", is read again for "2", and the
// caller's stream ends as "2". A missing c costs one read before d is tried. At the end of the
// list nothing is read, whereas from c with d and e both missing, both are read before the
// warning. A current file outside the list stops the search before any read.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSequenceSync,
    ::testing::Values(
        SyncCase{"the_neighbour", "b", Dir::Next, {}, "c", "1", {"c.ztseek:1"}, "next :: synchronously loading: c"},
        SyncCase{"a_missing_neighbour_is_skipped",
                 "b",
                 Dir::Next,
                 {{"c.ztseek", ""}},
                 "d",
                 "1",
                 {"c.ztseek:1", "d.ztseek:1"},
                 "next :: synchronously loading: d"},
        SyncCase{"another_stream_is_read_again_with_it",
                 "b",
                 Dir::Next,
                 {{"c.ztseek", "2"}},
                 "c",
                 "2",
                 {"c.ztseek:1", "c.ztseek:2"},
                 "next :: requested stream '1' not found, retry with detected '2'"},
        SyncCase{"backwards_down_to_the_first",
                 "d",
                 Dir::Previous,
                 {{"c.ztseek", ""}, {"b.ztseek", ""}},
                 "a",
                 "1",
                 {"c.ztseek:1", "b.ztseek:1", "a.ztseek:1"},
                 "prev :: synchronously loading: a"},
        SyncCase{"end_of_the_list", "e", Dir::Next, {}, "", "1", {}, "next :: end of list reached"},
        SyncCase{"start_of_the_list",
                 "a",
                 Dir::Previous,
                 {},
                 "",
                 "1",
                 {},
                 "prev :: no previous file available (start of list reached)"},
        SyncCase{"no_usable_neighbour",
                 "c",
                 Dir::Next,
                 {{"d.ztseek", ""}, {"e.ztseek", ""}},
                 "",
                 "1",
                 {"d.ztseek:1", "e.ztseek:1"},
                 "[WARN] ZTStream read & control :: next :: no usable next file found (sync fallback failed)"},
        SyncCase{"current_not_in_the_list",
                 "z",
                 Dir::Next,
                 {},
                 "",
                 "1",
                 {},
                 "[WARN] ZTStream read & control :: next :: current file not found in list"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
