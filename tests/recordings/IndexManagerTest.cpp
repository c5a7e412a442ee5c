/*
 * Checks how a day folder is sorted into lists of videos, alarms, tags, audio and previews, and
 * how those lists are stored in a JSON index and read back. The index lies outside the day, under
 * .ztindex/<date>/ in the root, and carries a hash of the day's tree that tells whether it still
 * matches. Tests either generate an index through generate() or write one by hand, then read it
 * with readIndex(), which uses a new manager so that the result comes from disk. Later tests move
 * the root, limit the file size or damage the index between those two steps.
 */
#include "recordings/index/ZTDirectorySnapshot.h"
#include "recordings/format/ZTFile.h"
#include "recordings/index/ZTIndexManager.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/recordings/SnapshotFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace snapshotfixture;
using testsupport::LogCapture;

namespace {

// Keeps the order of the list, so comparisons made with it check the sorting as well as the
// content.
QStringList pathsOf(const QFileInfoList &files)
{
    QStringList paths;
    for (const QFileInfo &file : files)
        paths.append(file.absoluteFilePath());
    return paths;
}

// The index read fills the first five lists; ztnfo is filled only by the sort over several
// directories and stays empty after readIndex.
struct Lists
{
    QFileInfoList video, alarm, tag, audio, preview, ztnfo;
};

Lists readIndex(const QString &day)
{
    Lists l;
    ZTIndexManager().get_value_from_indexfile(day, &l.video, &l.alarm, &l.tag, &l.audio, &l.preview);
    return l;
}

// Uses EXPECT for all five lists, so one wrong list does not hide the state of the others.
void expectGroundTruth(const Lists &l, const testsupport::SampleDay &day)
{
    EXPECT_EQ(pathsOf(l.video), day.videoFiles);
    EXPECT_EQ(pathsOf(l.alarm), day.alarmFiles);
    EXPECT_EQ(pathsOf(l.tag), day.tagFiles);
    EXPECT_EQ(pathsOf(l.audio), day.audioFiles);
    EXPECT_EQ(pathsOf(l.preview), day.previewFiles);
}

// Hashes the tree with a new snapshot object, so the value owes nothing to an earlier scan. The
// list of changed entries is required by the call and dropped here.
QString freshHash(const QString &day)
{
    ZTDirectorySnapshot snap;
    QStringList changed;
    return snap.twoPhase(day + "/", &changed, true);
}

// A file that cannot be opened or parsed gives an empty object, so the caller's checks on its
// values fail instead of the helper.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    return writeFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Runs the generation of one folder and collects its signals in order.
QStringList generate(const QString &path)
{
    ZTIndexManager manager;
    QStringList events;
    QObject::connect(&manager, &ZTIndexManager::success, [&] { events << "success"; });
    QObject::connect(&manager, &ZTIndexManager::errorOccurred, [&](const QString &m) { events << "error:" + m; });
    QObject::connect(&manager, &ZTIndexManager::finished, [&] { events << "finished"; });
    // The lambdas are called directly by the emitting code and no event loop runs here, so the
    // returned list holds just what was emitted before this call came back.
    manager.background_generation(path);
    return events;
}

} // namespace

TEST(IndexManager, GeneratedDaySortsIntoTheGroundTruthLists)
{
    // This test only reads the tree, so a shared export is enough. Tests that generate an index or
    // change files make their own.
    const auto &ex = testsupport::sharedSampleExport({"--alarms", "2", "--tags", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    Lists l;
    ZTIndexManager().parse_informations_with_multiple_directory(day.path, &l.video, &l.alarm, &l.tag, &l.audio,
                                                                &l.preview, &l.ztnfo);
    expectGroundTruth(l, day);
    EXPECT_EQ(l.ztnfo.size(), day.recordings.size()) << "one camera list per recording";
    // Without these two checks, an export lacking alarms or tags would compare empty lists with
    // empty lists and prove nothing.
    EXPECT_FALSE(day.alarmFiles.isEmpty());
    EXPECT_FALSE(day.tagFiles.isEmpty());
}

TEST(IndexManager, GenerationWritesIndexAndCameraListThatReadBack)
{
    const auto ex = testsupport::makeSampleExport({"--days", "1"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    EXPECT_EQ(generate(day.path), (QStringList{"success", "finished"}));

    const QString indexPath = ex.root + "/.ztindex/" + day.date + "/ztvideoindex.json";
    ZTIndexManager manager;
    // The day folder, the same folder with a trailing slash and a file directly inside it all lead
    // to one index path. The root belongs to no single day and gives an empty path.
    EXPECT_EQ(manager.get_ztvideo_indexfile_path(QFileInfo(day.path)), indexPath);
    EXPECT_EQ(manager.get_ztvideo_indexfile_path(QFileInfo(day.path + "/")), indexPath);
    EXPECT_EQ(manager.get_ztvideo_indexfile_path(QFileInfo(day.manifestPath)), indexPath) << "a file of the day folder";
    EXPECT_TRUE(manager.get_ztvideo_indexfile_path(QFileInfo(ex.root)).isEmpty());

    QFile file(indexPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Pins the stored bytes, not just the parsed values: compact form, keys in the sorted order
    // QJsonObject keeps, and an empty date_directory array first.
    EXPECT_TRUE(bytes.startsWith("{\"date_directory\":[],\"last_modified\":\""));
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.value("root_directory").toString(), day.path + "/");

    // Opening the day: the stored hash matches a fresh one, the lists come
    // from the index.
    EXPECT_EQ(manager.get_ztvideo_indexfile_lastmodified_hash(QFileInfo(day.path)), freshHash(day.path));
    expectGroundTruth(readIndex(day.path), day);

    CameraNameTable cameras = ZTFile::check_and_parse_nfo_file(QFileInfo(day.path + "/index.ztnfo"), {});
    // Equal sizes plus a lookup of each expected camera make the two tables equal; the lookups
    // alone would let extra cameras through.
    EXPECT_EQ(cameras.size(), ex.cameras.size());
    for (auto it = ex.cameras.constBegin(); it != ex.cameras.constEnd(); ++it)
        EXPECT_EQ(cameras.value(it.key()), it.value());
}

TEST(IndexManager, CameraListFromOldFormFilesOrLeftAlone)
{
    const auto ex = testsupport::makeSampleExport({"--nfo-form", "old"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    const QString dayList = day.path + "/index.ztnfo";
    // Removes any list the export came with, so the one read below can only come from this
    // generation.
    QFile::remove(dayList);
    ASSERT_EQ(generate(day.path).last(), "finished");
    const CameraNameTable cameras = ZTFile::check_and_parse_nfo_file(QFileInfo(dayList), {});
    EXPECT_EQ(cameras.size(), ex.cameras.size()) << "written in the new form from the old-form files";
    for (auto it = ex.cameras.constBegin(); it != ex.cameras.constEnd(); ++it)
        EXPECT_EQ(cameras.value(it.key()), it.value());

    // Without any camera file the day keeps the list it had.
    for (const testsupport::SampleRecording &r : day.recordings)
        QFile::remove(r.nfo);
    // The text is no camera list, so finding the same bytes afterwards shows that the file was
    // neither rebuilt nor emptied.
    ASSERT_TRUE(writeFile(dayList, "kept as it was"));
    ASSERT_EQ(generate(day.path).last(), "finished");
    QFile kept(dayList);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept as it was");
}

TEST(IndexManager, MovedRootIsRebasedAndRewrittenOnce)
{
    const auto ex = testsupport::makeSampleExport({});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    ASSERT_EQ(generate(ex.days[0].path).last(), "finished");
    // Only the parent folder changes. The root keeps its own name, and with it the form by which
    // it is recognised as a root.
    const QString rootName = QFileInfo(ex.root).fileName();
    const QString movedRoot = ex.dir + "/elsewhere/" + rootName;
    // QDir::rename does not create missing parent folders, so the target's parent has to exist
    // first.
    QDir().mkpath(ex.dir + "/elsewhere");
    ASSERT_TRUE(QDir().rename(ex.root, movedRoot));
    const QString movedDay = movedRoot + "/" + ex.days[0].date;

    LogCapture log;
    ZTIndexManager manager;
    EXPECT_EQ(manager.get_ztvideo_indexfile_lastmodified_hash(QFileInfo(movedDay)), freshHash(movedDay))
        << "the tree hash does not depend on where the tree lies";
    const Lists moved = readIndex(movedDay);
    ASSERT_EQ(moved.video.size(), ex.days[0].videoFiles.size());
    // Each path must differ from the generated one by its root prefix alone, and keep its position
    // in the list.
    for (qsizetype i = 0; i < moved.video.size(); ++i)
        EXPECT_EQ(moved.video[i].absoluteFilePath(), QString(ex.days[0].videoFiles[i]).replace(ex.root, movedRoot));
    EXPECT_EQ(log.count("root moved — rewriting index"), 1);

    const QJsonObject stored = readJson(movedRoot + "/.ztindex/" + ex.days[0].date + "/ztvideoindex.json");
    // The rewrite stores the day without a trailing slash, whereas generation stores it with one.
    // A reader of the index has to accept both forms.
    EXPECT_EQ(stored.value("root_directory").toString(), movedDay);
    EXPECT_TRUE(stored.value("ztvideo_files").toArray().first().toString().startsWith(movedDay + "/"));

    log.clear();
    // This read uses another manager, so the absence of a rewrite is due to the stored file and
    // not to something remembered from the first read.
    EXPECT_EQ(pathsOf(readIndex(movedDay).video), pathsOf(moved.video));
    EXPECT_EQ(log.count("root moved"), 0) << "read again: nothing to rewrite";
}

// A full disk: the day index and its rewrite after a move either land whole
// or leave the old file, never a cut-off one reported as written.
TEST(IndexManager, FullDiskKeepsTheOldIndex)
{
    const auto ex = testsupport::makeSampleExport({});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    ASSERT_EQ(generate(ex.days[0].path).last(), "finished");
    const QString rootName = QFileInfo(ex.root).fileName();
    const QString movedRoot = ex.dir + "/elsewhere/" + rootName;
    QDir().mkpath(ex.dir + "/elsewhere");
    ASSERT_TRUE(QDir().rename(ex.root, movedRoot));
    const QString movedDay = movedRoot + "/" + ex.days[0].date;
    const QString indexPath = movedRoot + "/.ztindex/" + ex.days[0].date + "/ztvideoindex.json";
    QFile stored(indexPath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();
    // The limit below is 100 bytes. An index already smaller than that could be rewritten in full,
    // and the test would pass without meeting the limit.
    ASSERT_GT(before.size(), 200);

    LogCapture log;
    ZTIndexManager manager;
    Lists moved;
    QString written;
    // Starts as true so that the false expected later must come from the call.
    bool wrote = true;
    {
        // The block keeps the limit to the two writes under test; it ends before the results are
        // examined.
        testsupport::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active);
        moved = readIndex(movedDay);
        // The payload is 5000 spaces and two braces, 5002 bytes of valid JSON, so size is the only
        // reason for it to fail.
        wrote = manager.writeDayIndexJson(QFileInfo(movedDay), QByteArray(5000, ' ') + "{}", &written);
    }
    EXPECT_EQ(moved.video.size(), ex.days[0].videoFiles.size()) << "the lists are read all the same";
    EXPECT_EQ(log.count("cannot rewrite index"), 1);
    EXPECT_FALSE(wrote);
    // On failure no path is handed back, so a caller cannot take the old file for the newly
    // written one.
    EXPECT_TRUE(written.isEmpty());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before);
    // A failed write must also leave no partial or temporary file beside the index.
    EXPECT_EQ(QDir(QFileInfo(indexPath).absolutePath()).entryList(QDir::Files), QStringList{"ztvideoindex.json"});
}

// The index is outside input: the entries it gives must stay inside the day.
TEST(IndexManager, IndexEntriesAreRebasedOrRefused)
{
    // Only the folders are created, none of the listed videos. Entries are therefore accepted or
    // refused by their path alone, not by whether the file exists.
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/mirevo_0123-4567-89ab-cdef";
    const QString day = root + "/2024-01-01";
    QDir().mkpath(day + "/100000");
    struct Case
    {
        const char *name;
        QString stored;
        QString expected; // empty: refused
    };
    // Rebasing keeps what follows the day's date and puts it under the present day:
    // D:/x/.../2024-01-01/100000/a.ztvideo becomes day/100000/a.ztvideo. The result must still lie
    // in the day once cleaned. D:/x/2024-01-01/../../secret.ztvideo would become
    // day/../../secret.ztvideo, two levels above the day, and is refused. Backslashes count as
    // separators in both steps.
    const Case cases[] = {
        {"relative, taken in the day", "100000/1_20240101_100000.ztvideo", day + "/100000/1_20240101_100000.ztvideo"},
        {"other drive, rebased by its date", "D:/x/mirevo_0123-4567-89ab-cdef/2024-01-01/100000/a.ztvideo",
         day + "/100000/a.ztvideo"},
        {"backslashes, rebased by its date", "E:\\old\\2024-01-01\\100000\\b.ztvideo", day + "/100000/b.ztvideo"},
        {"under the stored root", "/media/old/2024-01-01/100000/c.ztvideo", day + "/100000/c.ztvideo"},
        {"absolute elsewhere", "/etc/passwd", ""},
        {"relative climbing out", "../../../etc/passwd", ""},
        {"climbing out after the date", "D:/x/2024-01-01/../../secret.ztvideo", ""},
        {"another day of the same root", root + "/2024-01-02/100000/d.ztvideo", ""},
        {"climbing out of the stored root", "/media/old/2024-01-01/../../../etc/shadow", ""},
        // "\" is part of a file name here: kept raw, this entry would name a
        // file "2024-01-01\x.ztvideo" in the root.
        {"backslash after the day folder", day + "\\x.ztvideo", day + "/x.ztvideo"},
        {"whole path with backslashes", QString(day).replace('/', '\\') + "\\100000\\e.ztvideo",
         day + "/100000/e.ztvideo"},
        {"backslashes climbing out of the day", day + "\\..\\..\\..\\etc\\passwd", ""},
        {"backslashes climbing out to the top", "\\..\\..\\..\\..\\..\\..\\x.ztvideo", ""},
    };
    QJsonArray videos;
    for (const Case &c : cases)
        videos.append(c.stored);
    // The stored root differs from the real day folder, so the first read also goes through the
    // rewrite that follows a move.
    QJsonObject object{{"root_directory", "/media/old/2024-01-01/"}, {"ztvideo_files", videos}, {"last_modified", "x"}};
    ASSERT_TRUE(writeJson(root + "/.ztindex/2024-01-01/ztvideoindex.json", object));

    LogCapture log;
    // Kept apart from got, which the loop empties, because the second read is compared with it at
    // the end.
    const QStringList firstRead = pathsOf(readIndex(day).video);
    QStringList got = firstRead;
    int refused = 0;
    // Accepted entries come back in stored order, so each one is taken from the front while
    // refused rows take nothing. A wrongly accepted entry would shift the rows after it or be left
    // over at the end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected.isEmpty()) {
            ++refused;
            // The log writes "\\" escaped; those rows are counted below.
            if (!c.stored.contains('\\')) {
                EXPECT_TRUE(log.has("entry outside the day folder dropped :: " + c.stored));
            }
            continue;
        }
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got.takeFirst().toStdString(), c.expected.toStdString());
    }
    EXPECT_TRUE(got.isEmpty());
    // Of the 13 rows 7 are refused, and each must be logged exactly once, including the rows with
    // backslashes skipped above.
    EXPECT_EQ(log.count("entry outside the day folder dropped :: "), refused);
    const QJsonArray rewritten =
        readJson(root + "/.ztindex/2024-01-01/ztvideoindex.json").value("ztvideo_files").toArray();
    EXPECT_EQ(rewritten.size(), 6) << "refused entries are not written back";
    EXPECT_EQ(rewritten.at(0).toString(), "100000/1_20240101_100000.ztvideo") << "relative entries stay as written";

    // The rewritten index reads back to the same entries, and rewrites
    // nothing more.
    log.clear();
    EXPECT_EQ(pathsOf(readIndex(day).video), firstRead);
    EXPECT_EQ(log.count("root moved"), 0);
}

// The one-folder sort keeps its own rules: a video goes only when its twin
// is missing or both are empty, previews by a case-sensitive "contains",
// entries of any kind.
TEST(IndexManager, OneFolderSortRules)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // ASSERT_TRUE returns from the lambda only, so a failed write is reported but the test carries
    // on.
    const auto put = [&](const QString &name, const QByteArray &bytes) { ASSERT_TRUE(writeFile(dir + "/" + name, bytes)); };
    put("kept.ztvideo", "v");
    put("kept.ztseek", "s");
    put("empty-twin.ztvideo", "v");
    put("empty-twin.ztseek", "");
    put("empty-video.ztvideo", "");
    put("empty-video.ztseek", "s");
    put("both-empty.ztvideo", "");
    put("both-empty.ztseek", "");
    put("no-twin.ztvideo", "v");
    put("a.zttag", "t");
    put("1_20240101_100000_preview.jpg", "p");
    put("2_20240101_100000_videopreview.jpg.jpg", "p");
    // Capitals do not match the preview rule of this sort, so the picture falls into the alarm
    // list.
    put("3_20240101_100000_PREVIEW.jpg", "a");
    put("1_2_20240101_100000.jpg", "a");
    put("sound.ztaudio", "a");
    put("sound.ztaudioseek", "s");
    QDir().mkpath(dir + "/folder.zttag");

    QFileInfoList video, alarm, tag, audio, preview;
    ZTIndexManager().parse_informations(dir, &video, &alarm, &tag, &audio, &preview);
    // Sorts the names first, so this test makes no demand on the order in which the folder is
    // listed.
    const auto names = [](const QFileInfoList &files) {
        QStringList n;
        for (const QFileInfo &f : files)
            n.append(f.fileName());
        n.sort();
        return n;
    };
    EXPECT_EQ(names(video), (QStringList{"empty-twin.ztvideo", "empty-video.ztvideo", "kept.ztvideo"}));
    EXPECT_EQ(names(tag), (QStringList{"a.zttag", "folder.zttag"}));
    EXPECT_EQ(names(preview),
              (QStringList{"1_20240101_100000_preview.jpg", "2_20240101_100000_videopreview.jpg.jpg"}));
    EXPECT_EQ(names(alarm), (QStringList{"1_2_20240101_100000.jpg", "3_20240101_100000_PREVIEW.jpg"}));
    EXPECT_EQ(names(audio), QStringList{"sound.ztaudio"});

    // One entry is put in beforehand, so the check can tell a list left alone from a list that was
    // cleared. An empty path must do the former.
    QFileInfoList untouched{QFileInfo("x")};
    ZTIndexManager().parse_informations(QString(), &untouched, &alarm, &tag, &audio, &preview);
    EXPECT_EQ(untouched.size(), 1);
}

// The sort over a day's sub-folders is stricter than the one-folder sort. A video needs data and a
// .ztseek twin that are both non-empty, so recordings 3 and 4 go; audio needs its .ztaudioseek, so
// recording 1 gives a video but no audio. Previews are recognised in capitals too.
TEST(IndexManager, SortRulesOnAHandMadeDay)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/mirevo_0000-0000-0000-0002/2024-01-01";
    // Folder b is written before folder a, while the expected video list starts with a, so the
    // order cannot come from creation time.
    writeFile(day + "/b/2_20240101_100000.ztvideo", "v");
    writeFile(day + "/b/2_20240101_100000.ztseek", "s");
    writeFile(day + "/a/1_20240101_100000.ztvideo", "v");
    writeFile(day + "/a/1_20240101_100000.ztseek", "s");
    writeFile(day + "/a/1_20240101_100000.ztaudio", "a"); // no .ztaudioseek
    writeFile(day + "/a/3_20240101_100000.ztvideo", "v");
    writeFile(day + "/a/3_20240101_100000.ztseek", "");  // empty twin
    writeFile(day + "/a/4_20240101_100000.ztvideo", ""); // empty data
    writeFile(day + "/a/4_20240101_100000.ztseek", "s");
    writeFile(day + "/a/5_20240101_100000.ztaudio", "a");
    writeFile(day + "/a/5_20240101_100000.ztaudioseek", "s");
    writeFile(day + "/a/CAM_1_PREVIEW.JPG", "p");
    writeFile(day + "/a/cam_1_videopreview.jpg", "p");
    writeFile(day + "/a/cam_1_alarm.jpg", "j");
    writeFile(day + "/a/1_7_20240101_100000.zttag", "t");
    // Only files directly inside a sub-folder are sorted. This one lies above that level and the
    // one in a/deeper below it, and neither appears in the alarm list.
    writeFile(day + "/loose.jpg", "j");
    writeFile(day + "/a/deeper/2_1_20240101_100000.jpg", "j");

    Lists l;
    ZTIndexManager().parse_informations_with_multiple_directory(day, &l.video, &l.alarm, &l.tag, &l.audio, &l.preview,
                                                                &l.ztnfo);
    EXPECT_EQ(pathsOf(l.video),
              (QStringList{day + "/a/1_20240101_100000.ztvideo", day + "/b/2_20240101_100000.ztvideo"}));
    EXPECT_EQ(pathsOf(l.audio), QStringList{day + "/a/5_20240101_100000.ztaudio"});
    EXPECT_EQ(pathsOf(l.preview), (QStringList{day + "/a/CAM_1_PREVIEW.JPG", day + "/a/cam_1_videopreview.jpg"}));
    EXPECT_EQ(pathsOf(l.alarm), QStringList{day + "/a/cam_1_alarm.jpg"});
    EXPECT_EQ(pathsOf(l.tag), QStringList{day + "/a/1_7_20240101_100000.zttag"});
}

TEST(IndexManager, GenerationOutcomes)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/MIREVO_0A1B-2C3D-4E5F-6A7B";
    const QString day = root + "/2024-01-01";
    writeFile(day + "/100000/1_20240101_100000.ztvideo", "v");
    // The empty twin makes the only video unusable, which the day's first generation below must
    // report.
    writeFile(day + "/100000/1_20240101_100000.ztseek", "");
    const QString plain = tmp.path() + "/plain";
    QDir().mkpath(plain);

    EXPECT_EQ(generate(plain),
              (QStringList{"error:Le dossier " + plain + "/ n'est pas un dossier mirevo.", "finished"}));
    // A root is accepted and reported as a success although no index is made for it; indexes
    // belong to days.
    EXPECT_EQ(generate(root), (QStringList{"success", "finished"}));
    EXPECT_FALSE(QFile::exists(root + "/.ztindex")) << "the root itself: nothing generated";

    // Capitals are accepted; no usable video still leaves an index, which
    // then matches and reads as empty lists.
    EXPECT_EQ(generate(day),
              (QStringList{"error:Aucun enregistrement trouvé dans le dossier " + day + "/", "finished"}));
    EXPECT_EQ(ZTIndexManager().get_ztvideo_indexfile_lastmodified_hash(QFileInfo(day)), freshHash(day));
    EXPECT_TRUE(readIndex(day).video.isEmpty());

    // The index cannot be written where a file stands in for its folder.
    writeFile(day + "/100000/1_20240101_100000.ztseek", "s");
    // The folder left by the previous generation has to go before a file can take its name. The
    // twin now has content, so the error expected next is about writing, not about missing
    // recordings.
    QDir(root + "/.ztindex").removeRecursively();
    writeFile(root + "/.ztindex", "not a folder");
    EXPECT_EQ(generate(day), (QStringList{"error:Échec d'écriture de l'index pour " + day + "/", "finished"}));
}

TEST(IndexManager, MissingOrBrokenIndexReadsAsNothing)
{
    QTemporaryDir tmp;
    const QString day = tmp.path() + "/mirevo_0000-0000-0000-0003/2024-01-01";
    // The day exists without an index, which is the ordinary state before its first generation.
    QDir().mkpath(day);
    LogCapture log;
    ZTIndexManager manager;
    EXPECT_TRUE(manager.get_ztvideo_indexfile_lastmodified_hash(QFileInfo(day)).isEmpty());
    EXPECT_TRUE(readIndex(day).video.isEmpty());
    EXPECT_TRUE(log.has("get_value_from_indexfile :: failed to open index file: "));

    // The JSON is cut off inside an array. Hash and lists come back empty just as for a missing
    // file, and only the log line tells the two apart.
    writeFile(tmp.path() + "/mirevo_0000-0000-0000-0003/.ztindex/2024-01-01/ztvideoindex.json", "{\"ztvideo_files\":[");
    EXPECT_TRUE(manager.get_ztvideo_indexfile_lastmodified_hash(QFileInfo(day)).isEmpty());
    EXPECT_TRUE(readIndex(day).video.isEmpty());
    EXPECT_TRUE(log.has("get_value_from_indexfile :: invalid JSON: "));

    // The temporary folder is neither a day nor inside a root, so no index path can be derived and
    // no file is tried.
    EXPECT_TRUE(readIndex(tmp.path()).video.isEmpty());
    EXPECT_TRUE(log.has("get_value_from_indexfile :: empty index path (bad root?)"));
}
