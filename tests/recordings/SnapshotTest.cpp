/*
 * Checks the digest of a folder tree, the cache file that spares a full walk, and the folder
 * listing beneath both. Most tests build a small day in a temporary folder, run the two-phase
 * snapshot, change something and run it again. The second result is compared with an uncached
 * walk, and the list of changed folders shows which part was seen as different. File and folder
 * times are set by hand, because the cache check depends on them and a test runs within a second
 * or so.
 */
#include "recordings/index/DirectoryListing.h"
#include "recordings/index/ZTDirectorySnapshot.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/OtherUser.h"
#include "tests/recordings/SnapshotFixture.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace snapshotfixture;

namespace {

constexpr qint64 kOld = 1600000000; // folder times well before any test run
// The SHA-256 of no bytes at all, which is the value of a folder where nothing counts.
const QString kEmptyDigest = QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex());

// Every call uses a new object, so only the cache file on disk carries knowledge from one run to
// the next. A list passed in is emptied by the run, and tests reuse the same one.
QString twoPhase(const QString &dir, QStringList *changed = nullptr)
{
    ZTDirectorySnapshot snap;
    QStringList local;
    return snap.twoPhase(dir, changed ? changed : &local, true);
}

// The reference value: a cached result is right when it equals this one.
QString uncached(const QString &dir)
{
    ZTDirectorySnapshot snap;
    return snap.snapshot(dir, false, false);
}

QString cachePath(const QString &dir)
{
    return dir + "/.ztindex/ztindex_cache.v1.bin";
}

// A small day: two recording folders with a few files, and the day's own
// files that take no part.
void makeDay(const QString &day)
{
    writeFile(day + "/120000/1_20240101_120000.ztvideo", "video-a", 1700000000);
    writeFile(day + "/120000/1_20240101_120000.ztseek", "seek-a", 1700000001);
    writeFile(day + "/120000/1.ztnfo", "cams", 1700000002);
    writeFile(day + "/130000/2_20240101_130000.ztvideo", "video-bb", 1700000003);
    writeFile(day + "/130000/2_20240101_130000.ztseek", "seek-bb", 1700000004);
    writeFile(day + "/index.ztnfo", "x", 1700000005);
    writeFile(day + "/hash.json", "{}", 1700000006);
    // This comes last because creating files moves the times of their folders. The files keep
    // their own times, one second apart.
    ageFolders(day, kOld);
}

// More recording folders, enough for the cache check to read them side by
// side.
void addRecordingFolders(const QString &day, int count)
{
    for (int i = 0; i < count; ++i) {
        // The index becomes minutes and seconds after hour 14, padded with zeros: 0 gives 140000,
        // 39 gives 140039 and 75 would give 140115.
        const QString folder = QString("14%1%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        writeFile(day + "/" + folder + "/3_20240101_" + folder + ".ztvideo", "v", 1700000100 + i);
    }
    ageFolders(day, kOld);
}

} // namespace

TEST(DirectorySnapshot, WorkedExampleDigests)
{
    QTemporaryDir tmp;
    const QString flat = tmp.path() + "/flat";
    const QString nested = tmp.path() + "/nested";
    ASSERT_TRUE(writeFile(flat + "/a.jpg", "12345", 1700000000));
    ASSERT_TRUE(writeFile(nested + "/120000/a.jpg", "12345", 1700000000));

    // The digests are literals while the temporary path and the folder times differ on every run,
    // so neither of these may enter the hash.
    EXPECT_EQ(uncached(flat), "6ae542071f5adf3a3ecf865415dac650c8793b65494c58da816fbb6e67637e20");
    EXPECT_EQ(twoPhase(flat), "6ae542071f5adf3a3ecf865415dac650c8793b65494c58da816fbb6e67637e20");
    EXPECT_EQ(twoPhase(nested), "c521f6e4ac72d08a7bd01b87f83a42e072df4050b7c77404e76d39d2416955a9");
    ZTDirectorySnapshot snap;
    // This call returns the raw digest of the one recording folder, hence toHex(). It differs from
    // the value of the whole tree above.
    EXPECT_EQ(snap.hashDirectory(nested, nested + "/120000", false).toHex(),
              "2e9feaa4d3823a5ea340eb93bc7a1f0da884064db02d30bfe3ed7c4c4ea53c51");
}

TEST(DirectorySnapshot, LeftOutEntriesHashLikeAnEmptyFolder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/day";
    QDir().mkpath(dir);
    EXPECT_EQ(twoPhase(dir), kEmptyDigest);

    writeFile(dir + "/index.ztnfo", "x");
    writeFile(dir + "/hash.json", "{}");
    writeFile(dir + "/clip.JSON", "{}");
    writeFile(dir + "/.hidden", "h");
    writeFile(dir + "/.git/config", "c");
    writeFile(dir + "/.locks/l", "l");
    // The link has a picture's name, so only its being a link can keep it out.
    ASSERT_EQ(symlink("index.ztnfo", QFile::encodeName(dir + "/link.jpg").constData()), 0);
    EXPECT_EQ(uncached(dir), kEmptyDigest);
    EXPECT_EQ(twoPhase(dir), kEmptyDigest);

    ZTDirectorySnapshot skipping;
    // Both skip lists are compared without regard to letter case: JPG leaves out a.jpg, and CACHE
    // leaves out the folder cache.
    skipping.setSkipExtensions({"JPG"});
    skipping.setSkipDirNames({"CACHE"});
    writeFile(dir + "/a.jpg", "1");
    writeFile(dir + "/cache/b.bin", "2");
    EXPECT_EQ(skipping.snapshot(dir, false, false), kEmptyDigest);
}

TEST(DirectorySnapshot, FirstRunWritesCacheAndSecondRunReadsIt)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);

    QStringList changed;
    // The trailing slash must neither change the value nor show up in the list of changed folders.
    const QString first = twoPhase(day + "/", &changed);
    EXPECT_EQ(first, uncached(day));
    EXPECT_EQ(changed, QStringList{day});
    ASSERT_TRUE(QFile::exists(cachePath(day)));

    QFile file(cachePath(day));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDataStream in(&file);
    // The stream version fixes how the fields are encoded, so the reader here has to set the one
    // the file was written with.
    in.setVersion(QDataStream::Qt_5_13);
    qint32 magic = 0, version = 0, count = 0;
    in >> magic >> version >> count;
    EXPECT_EQ(magic, 0x5A544944);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(count, 3); // the day and its two recording folders
    file.close();

    // An old time on the cache file makes a rewrite visible, since writing would set it to the
    // present.
    ASSERT_TRUE(setMtime(cachePath(day), kOld));
    EXPECT_EQ(twoPhase(day, &changed), first);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(QFileInfo(cachePath(day)).lastModified().toSecsSinceEpoch(), kOld) << "nothing changed: no write";

    // Index files written into the day leave the value as it was.
    writeFile(day + "/index.ztnfo", "new cameras");
    // The cache lies in this same folder, so if .ztindex counted, saving the cache would change
    // the value it had just stored.
    writeFile(day + "/.ztindex/other.json", "{}");
    EXPECT_EQ(twoPhase(day), first);
}

// A full disk while the cache is saved leaves no cache, never a cut-off one
// that the next run would take for a whole one.
TEST(DirectorySnapshot, FullDiskSavesNoCache)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);
    testsupport::LogCapture log;
    QString first;
    {
        // The limit ends with this block, so the later run can save its cache again.
        testsupport::FileSizeLimit limit(40);
        ASSERT_TRUE(limit.active);
        first = twoPhase(day);
    }
    // A failed save costs only the cache; the value itself is still returned and correct.
    EXPECT_EQ(first, uncached(day));
    EXPECT_FALSE(QFile::exists(cachePath(day)));
    EXPECT_EQ(log.count("saveCache"), 1);
    EXPECT_EQ(twoPhase(day), first);
    EXPECT_TRUE(QFile::exists(cachePath(day)));
}

// A file its user may not read takes no part in the hash; the quick count
// that checks the cache must leave it out as well, or the day reads as
// changed on every run and the cache is written again each time.
TEST(DirectorySnapshot, UnreadableFileCountsTheSameEveryRun)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);
    const QString secret = day + "/120000/private.bin";
    writeFile(secret, "not for this user", 1700000010);
    // Adding the file has moved the time of folder 120000, so the folders are aged once more.
    ageFolders(day, kOld);
    ASSERT_TRUE(testsupport::AsOtherUser::giveTree(tmp.path()));
    // This has to follow giveTree(), which would otherwise hand this file to the other user too.
    // With owner root and mode 0600 that user cannot read it.
    ASSERT_EQ(chown(QFile::encodeName(secret).constData(), 0, 0), 0);
    ASSERT_EQ(chmod(QFile::encodeName(secret).constData(), 0600), 0);

    // From here on the test acts as the other user, so the changes of ownership above had to come
    // first.
    testsupport::AsOtherUser user;
    ASSERT_TRUE(user.active);
    const DirectoryListing full = DirectoryListing::read(day + "/120000", DirectoryListing::Detail::Full);
    const DirectoryListing names = DirectoryListing::read(day + "/120000", DirectoryListing::Detail::NamesOnly);
    // Folder 120000 holds four files, of which the unreadable one is left out.
    EXPECT_EQ(full.files.size(), 3);
    EXPECT_EQ(names.files.size(), full.files.size());

    QStringList changed;
    const QString first = twoPhase(day, &changed);
    EXPECT_EQ(changed, QStringList{day});
    ASSERT_TRUE(setMtime(cachePath(day), kOld));
    EXPECT_EQ(twoPhase(day, &changed), first);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(QFileInfo(cachePath(day)).lastModified().toSecsSinceEpoch(), kOld) << "nothing changed: no write";
}

// A change inside a recording folder leaves the day folder's own time and
// counts as they were; the result must change all the same.
TEST(DirectorySnapshot, ChangeInsideRecordingFolderChangesResult)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &day)> change;
    };
    const Case cases[] = {
        {"file added", [](const QString &day) { writeFile(day + "/130000/2_20240101_130000.ztaudio", "aa"); }},
        {"file removed", [](const QString &day) { QFile::remove(day + "/120000/1_20240101_120000.ztseek"); }},
        {"file replaced",
         [](const QString &day) {
             // Writing over the old file would leave the folder's time alone. Removing it first
             // changes the folder's entries and thereby its time.
             QFile::remove(day + "/130000/2_20240101_130000.ztvideo");
             writeFile(day + "/130000/2_20240101_130000.ztvideo", "longer video");
         }},
        {"folder added two levels down", [](const QString &day) { writeFile(day + "/120000/extra/x.jpg", "j"); }},
    };
    // Each change is tried on a day with two recording folders and on one with 42, so that both a
    // small and a large cache check are covered.
    for (const int extraFolders : {0, 40}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(extraFolders);
            QTemporaryDir tmp;
            const QString day = tmp.path() + "/2024-01-01";
            makeDay(day);
            addRecordingFolders(day, extraFolders);
            const QString before = twoPhase(day);
            ASSERT_FALSE(before.isEmpty());

            const qint64 dayTime = QFileInfo(day).lastModified().toSecsSinceEpoch();
            c.change(day);
            // This guards the test itself: if the day's own time had moved, the change could be
            // found without looking into the recording folders.
            ASSERT_EQ(QFileInfo(day).lastModified().toSecsSinceEpoch(), dayTime) << "the day folder looks untouched";
            QStringList changed;
            const QString after = twoPhase(day, &changed);
            EXPECT_NE(after, before);
            EXPECT_EQ(after, uncached(day));
            ASSERT_FALSE(changed.isEmpty());
            // All recording folders here begin with 1, so this shows that the change was found
            // below the day and not blamed on the day itself.
            EXPECT_TRUE(changed.first().startsWith(day + "/1")) << changed.join(", ").toStdString();

            // Every folder now has a time that the last run did not see. The value must hold,
            // because folder times only hint at changes and are not hashed.
            ageFolders(day, kOld + 10);
            EXPECT_EQ(twoPhase(day), after) << "the refreshed cache gives the same value";
        }
    }
}

TEST(DirectorySnapshot, ReusedObjectSeesChangesBetweenCalls)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);
    // One object serves both runs, so what it remembers from the first must not hide the file
    // added in between.
    ZTDirectorySnapshot snap;
    QStringList changed;
    const QString before = snap.twoPhase(day, &changed, true);
    writeFile(day + "/120000/1_20240101_120000.ztaudio", "aa");
    EXPECT_NE(snap.twoPhase(day, &changed, true), before);
    // Only the recording folder is listed, as the day's own entries are the same.
    EXPECT_EQ(changed, QStringList{day + "/120000"});
}

TEST(DirectorySnapshot, NewSubFolderRewalksTheTree)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);
    twoPhase(day);
    // A new folder directly in the day changes the day's own entries, so the day is listed as
    // changed and not just the new folder.
    writeFile(day + "/140000/3_20240101_140000.ztvideo", "v");
    QStringList changed;
    EXPECT_EQ(twoPhase(day, &changed), uncached(day));
    EXPECT_EQ(changed, QStringList{day});
}

TEST(DirectorySnapshot, BadCacheFileIsLoggedAndRebuilt)
{
    struct Case
    {
        const char *name;
        const char *logLine;
        std::function<QByteArray(const QByteArray &good)> damage;
    };
    // The file begins with three four-byte numbers: magic, version and count. Replacing four bytes
    // at offset 4 therefore changes only the version, and the explicit length keeps the zero bytes
    // in the literal.
    const Case cases[] = {
        {"version 2", "invalid header/version",
         [](QByteArray good) { return good.replace(4, 4, QByteArray("\0\0\0\x02", 4)); }},
        {"foreign file", "invalid header/version",
         [](const QByteArray &) { return QByteArray("PK\x03\x04 not ours"); }},
        {"cut inside an entry", "truncated/corrupt", [](const QByteArray &good) { return good.left(good.size() - 7); }},
        {"short digest", "truncated/corrupt",
         [](const QByteArray &) {
             // Header and entry are complete here, so only the length of the digest, three bytes,
             // can give the file away.
             QByteArray bytes;
             QDataStream out(&bytes, QIODevice::WriteOnly);
             out.setVersion(QDataStream::Qt_5_13);
             out << qint32(0x5A544944) << qint32(1) << qint32(1) << QString("/x") << QByteArray("abc") << qint64(1)
                 << qint32(0) << qint32(0);
             return bytes;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString day = tmp.path() + "/2024-01-01";
        makeDay(day);
        const QString expected = twoPhase(day);
        QFile file(cachePath(day));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        file.close();
        // Every damaged file must lead to the same value as before, found by a full walk.
        ASSERT_TRUE(writeFile(cachePath(day), c.damage(good)));

        testsupport::LogCapture log;
        QStringList changed;
        EXPECT_EQ(twoPhase(day, &changed), expected);
        EXPECT_TRUE(log.has(QString("[WARN] ZTDirectorySnapshot :: loadCache :: ") + c.logLine));
        EXPECT_TRUE(log.has("[WARN] ZTDirectorySnapshot :: twoPhase :: cache load failed (will rebuild)"));
        EXPECT_EQ(changed, QStringList{day});

        // A new object has to read the file from disk, so success here proves that the rebuilt
        // cache was saved.
        ZTDirectorySnapshot reread;
        EXPECT_TRUE(reread.ensureCacheLoaded(day)) << "the file was written anew";
    }
}

TEST(DirectorySnapshot, CopiedTreeGivesSameValueAndMissingFolderNone)
{
    QTemporaryDir tmp;
    // Both trees have the same names, sizes and file times and differ only in where they lie.
    makeDay(tmp.path() + "/a/2024-01-01");
    makeDay(tmp.path() + "/b/2024-01-01");
    const QString a = twoPhase(tmp.path() + "/a/2024-01-01");
    // The cache of a lies in a's folder; b starts without one.
    EXPECT_EQ(twoPhase(tmp.path() + "/b/2024-01-01"), a);

    testsupport::LogCapture log;
    const QString missing = tmp.path() + "/none";
    EXPECT_TRUE(twoPhase(missing).isEmpty());
    EXPECT_TRUE(log.has("[WARNING] ZTDirectorySnapshot :: twoPhase :: Directory does not exist: " + missing));
}

TEST(DirectorySnapshot, CancelledRunGivesNothingAndSavesNothing)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);
    // The snapshot gets only a pointer to this flag, so the flag is declared first and outlives
    // it.
    std::atomic_bool cancel{false};
    ZTDirectorySnapshot snap;
    snap.cancelFlag = &cancel;
    int reports = 0;
    snap.progress = [&](const QString &, int, int) {
        // The third report sets the flag, so the run is stopped while it is under way and not
        // before it starts.
        if (++reports == 3)
            cancel = true;
    };
    QStringList changed;
    EXPECT_TRUE(snap.twoPhase(day, &changed, true).isEmpty());
    EXPECT_FALSE(QFile::exists(cachePath(day)));
    // With fewer than three reports the flag would never have been set, and the run would not have
    // been cancelled at all.
    EXPECT_GE(reports, 3);
}

TEST(DirectorySnapshot, ProgressReportsEveryDirectory)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/2024-01-01";
    makeDay(day);
    ZTDirectorySnapshot snap;
    QStringList seen;
    QList<std::tuple<QString, int, int>> dayReports;
    snap.progress = [&](const QString &path, int done, int total) {
        // A folder can be reported by the change scan and again while hashing, so only its first
        // appearance counts for the order.
        if (!seen.contains(path))
            seen.append(path);
        if (path == day)
            dayReports.append({path, done, total});
    };
    QStringList changed;
    snap.twoPhase(day, &changed, true);
    EXPECT_EQ(seen, (QStringList{day, day + "/120000", day + "/130000"}));
    ASSERT_FALSE(dayReports.isEmpty());
    // Both numbers match the day's two recording folders.
    EXPECT_EQ(dayReports.first(), std::make_tuple(day, 2, 2)) << "the change scan reports first";
}

// The fast listing must select and order exactly as QDir does, or the tree
// hash of the same folder would differ between systems.
TEST(DirectoryListing, MatchesQDirSelectionAndOrder)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // The names mix letter case, digits, an underscore and a non-ASCII letter, where sort orders
    // tend to differ. Each file's time depends on the length of its name, so b gets 1700000001 and
    // .hidden 1700000007, and mixed-up entries show.
    for (const char *name : {"b", "B", "a", "10", "9", "_x", "\xc3\x89t\xc3\xa9", "z.JSON", ".hidden"})
        writeFile(dir + "/" + QString::fromUtf8(name), name, 1700000000 + qint64(qstrlen(name)));
    QDir().mkpath(dir + "/sub2");
    QDir().mkpath(dir + "/Sub1");
    QDir().mkpath(dir + "/.ztindex");
    // Links to a file, to a folder and to nothing, and then a pipe, are entries that are neither
    // plain files nor real folders.
    ASSERT_EQ(symlink("b", QFile::encodeName(dir + "/link-file").constData()), 0);
    ASSERT_EQ(symlink("sub2", QFile::encodeName(dir + "/link-dir").constData()), 0);
    ASSERT_EQ(symlink("missing", QFile::encodeName(dir + "/dangling").constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);

    const DirectoryListing fast = DirectoryListing::read(dir, DirectoryListing::Detail::Full);
    const DirectoryListing reference = DirectoryListing::readWithQDir(dir);
    ASSERT_TRUE(fast.ok);
    EXPECT_EQ(fast.dirMtimeSecs, reference.dirMtimeSecs);
    EXPECT_EQ(fast.dirs, reference.dirs);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(fast.files.size(), reference.files.size());
    for (qsizetype i = 0; i < fast.files.size(); ++i) {
        EXPECT_EQ(fast.files[i].name, reference.files[i].name);
        EXPECT_EQ(fast.files[i].mtimeSecs, reference.files[i].mtimeSecs);
        EXPECT_EQ(fast.files[i].size, reference.files[i].size);
    }
    // The names-only listing feeds the quick count, so its number of files and its folders must
    // agree with the full one.
    const DirectoryListing names = DirectoryListing::read(dir, DirectoryListing::Detail::NamesOnly);
    EXPECT_EQ(names.files.size(), reference.files.size());
    EXPECT_EQ(names.dirs, reference.dirs);
    // A missing folder is told apart from an empty one by ok being false.
    EXPECT_FALSE(DirectoryListing::read(dir + "/none", DirectoryListing::Detail::Full).ok);
}
