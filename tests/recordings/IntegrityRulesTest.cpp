// The parts of the integrity check that need no manifest: which files count,
// where a manifest entry may point, and the streaming digest.
#include "recordings/integrity/FileDigest.h"
#include "recordings/integrity/IntegrityCheck.h"
#include "tests/common/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first, since opening a file for writing does not. The file is
// closed when f goes out of scope, so its content is on disk before the caller goes on. A failed
// ASSERT leaves this helper only, not the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Sorting removes any dependence on the order in which the folder was walked; callers sort their
// expected list the same way.
QStringList relativeTo(const QString &root, const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QDir(root).relativeFilePath(p);
    out.sort();
    return out;
}

} // namespace

TEST(IntegrityRules, CountsOnlyTheFilesTheManifestLists)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-03-05";
    // Hash.json here and hash.json below share a folder, so the test needs a file system that
    // tells them apart.
    const QStringList counted = {
        "cam1/20240305080000000.ztvideo",
        "cam1/20240305080000000.ztindex",
        "cam1/sub/deep/alarm.jpg",
        "cameras.ztnfo",
        "Hash.json",        // names are compared case-sensitively
        "my_ztindex_cache", // excluded only as a prefix
        "notes.txt",
    };
    // Covers three kinds of exclusion: fixed names, the ztindex_cache prefix in any folder, and
    // hidden entries. A hidden folder excludes everything below it, even a visible sub-folder such
    // as cam1/.thumbs/visible.
    const QStringList ignored = {
        "index.ztnfo",
        "hash.json",
        "ztvideoindex.json",
        "ztindex_cache.v1.bin",
        "cam1/ztindex_cache.tmp",
        ".hidden_file",
        "cam1/.DS_Store",
        ".ztindex/ztindex_cache.v1.bin",
        ".ztindex/other.bin",
        "cam1/.thumbs/one.jpg",
        "cam1/.thumbs/visible/two.jpg",
    };
    for (const QString &f : counted + ignored)
        writeFile(day + "/" + f, "x");
    // Folders themselves do not count, so an empty one must leave the total at 7.
    QDir().mkpath(day + "/empty/folder");

    IntegrityCheck check(day);
    EXPECT_EQ(check.count_files(day), counted.size());
    QStringList expected = counted;
    expected.sort();
    const QStringList listed = check.list_files(day);
    EXPECT_EQ(relativeTo(day, listed), expected);
    for (const QString &p : listed)
        EXPECT_TRUE(QFileInfo(p).isAbsolute()) << p.toStdString();
}

TEST(IntegrityRules, NothingCountsOnceStopped)
{
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/a.bin", "x");
    IntegrityCheck check(tmp.path());
    // After a stop, both walks give an empty result although a.bin exists, so a zero from a
    // stopped check says nothing about the folder.
    check.user_stop();
    EXPECT_EQ(check.count_files(tmp.path()), 0);
    EXPECT_TRUE(check.list_files(tmp.path()).isEmpty());
}

TEST(IntegrityRules, EntryPathsStayInsideTheDayFolder)
{
    // This folder need not exist: the expected results follow from the text of the paths alone.
    const QString day = "/exports/mirevo_0000-0000-0000-0000/2024-03-05";
    struct Row
    {
        const char *name;
        QString path;
        QString expected; // empty: refused
    };
    // Backslashes are treated as separators before the path is judged, so "cam1\\..\\..\\x" is
    // refused like its slash form. Only a whole segment of two dots is refused, which is why
    // a..b.jpg passes. An accepted path is joined to the day folder without being tidied, so
    // "./cam1/a.jpg" keeps its "./".
    const Row rows[] = {
        {"plain file", "index.bin", day + "/index.bin"},
        {"sub-folder", "cam1/20240305.ztvideo", day + "/cam1/20240305.ztvideo"},
        {"backslash separators", "cam1\\20240305.ztvideo", day + "/cam1/20240305.ztvideo"},
        {"dots inside a name", "cam1/a..b.jpg", day + "/cam1/a..b.jpg"},
        {"current folder segment", "./cam1/a.jpg", day + "/./cam1/a.jpg"},
        {"empty", "", ""},
        {"absolute", "/etc/passwd", ""},
        {"absolute with backslash", "\\etc\\passwd", ""},
        {"drive letter", "C:/Windows/win.ini", ""},
        {"drive letter without separator", "C:win.ini", ""},
        {"UNC share", "\\\\server\\share\\f.bin", ""},
        {"parent segment first", "../2024-03-04/cam1/a.jpg", ""},
        {"parent segment inside", "cam1/../../x", ""},
        {"parent segment with backslash", "cam1\\..\\..\\x", ""},
        {"parent segment alone", "..", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(IntegrityCheck::resolve_entry_path(day, row.path), row.expected) << row.name;
}

TEST(IntegrityRules, StreamingDigestMatchesKnownValues)
{
    struct Row
    {
        const char *name;
        QByteArray data;
        QByteArray hex;
    };
    // Empty input still has a full 64-digit digest, unlike a device that cannot be read, which
    // gives an empty result.
    const Row rows[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"one million a across blocks", QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row &row : rows) {
        QBuffer buffer;
        buffer.setData(row.data);
        // The digest reads from a device the caller has already opened.
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(FileDigest::sha256Hex(buffer), row.hex) << row.name;
    }
}

TEST(IntegrityRules, StreamingDigestOfAFileSpanningManyBlocksMatchesSha256sum)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/big.bin";
    QByteArray data;
    // Three full blocks and 17 more bytes, so the last read is a partial block.
    data.reserve(int(3 * FileDigest::kBlockSize + 17));
    // The cast keeps the low 8 bits. i * 131 alone would repeat every 256 bytes; the shifted part
    // changes the pattern every 512 bytes, so byte 0 is 0 and byte 512 is 0 ^ 1 = 1.
    for (qint64 i = 0; i < 3 * FileDigest::kBlockSize + 17; ++i)
        data.append(char((i * 131) ^ (i >> 9)));
    writeFile(path, data);

    QByteArray out;
    // sha256sum serves as an independent reference and must be installed. It prints the digest
    // before the file name, hence the first 64 characters below.
    ASSERT_EQ(testsupport::runProgram("sha256sum", {path}, &out), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(FileDigest::sha256Hex(f), out.left(64));
}

TEST(IntegrityRules, UnreadableDeviceGivesNoDigest)
{
    // The file is never opened, so reading fails. The empty result keeps this case distinct from
    // an empty file, and callers must test for it before comparing digests.
    QFile closed("/nonexistent/file");
    EXPECT_TRUE(FileDigest::sha256Hex(closed).isEmpty());
}
