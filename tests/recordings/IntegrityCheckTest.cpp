// Whole integrity checks of a small day folder whose manifest the test writes
// through Encrypt, each case damaging the day or its manifest in one way.
#include "recordings/integrity/IntegrityCheck.h"
#include "app/base/DeploymentSettings.h"
#include "player/integrity/IntegrityDialog.h"
#include "recordings/format/Encrypt.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/IntegritySignalLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tests address these files by position: entry 2 has two files before it and two after it, which
// lets a failure there show both what ran and what did not. cameras.ztnfo lies directly in the day
// and counts like the others.
const QStringList kDayFiles = {
    "100000/1_20240305_100000.ztvideo",
    "100000/1_20240305_100000.ztseek",
    "100000/1_20240305_100000_preview.jpg",
    "110000/2_20240305_110000.ztvideo",
    "cameras.ztnfo",
};

// Holds one day folder, its manifest in memory and the captured log. A test changes the files or
// the manifest, saves the manifest and calls runCheck, which returns the signals as text. Changes
// to the manifest have no effect until saveManifest is called. The members are public because the
// row lambdas reach them through a reference to this base class, which protected access would not
// allow from a TEST_F body.
class IntegrityCheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // The settings come before the day because saveManifest encrypts with Encrypt and the
        // check has to decrypt the result under the same keys.
        testsupport::writeDeploymentSettings(tmp.path(), {{"metadata/primary_key", QString(64, 'a')},
                                                          {"metadata/primary_iv", QString(32, 'b')},
                                                          {"metadata/fallback_key", QString(64, 'c')},
                                                          {"metadata/fallback_iv", QString(32, 'd')}});
        makeDay();
    }
    // The override is set through a static call and does not end with the fixture, while the
    // temporary folder does, so it is cleared here.
    void TearDown() override { DeploymentSettings::setPathOverride(QString()); }

    // A fresh day folder with its manifest entries (not yet saved).
    void makeDay()
    {
        // Each call takes a new number, run1, run2 and so on, so damage done for one table row
        // cannot reach the next.
        day = QString("%1/run%2/mirevo_1a2b-3c4d-5e6f-7a8b/2024-03-05").arg(tmp.path()).arg(++runs);
        // Older entries hold digests and absolute paths of the previous folder and must not be
        // carried over.
        manifest = QJsonArray();
        // Lengths and fill bytes differ by file: 1000 bytes of A, 8919 of B, 16838 of C, each
        // followed by the file's own name. No two files can share a digest, so a mix-up of files
        // would show.
        for (int i = 0; i < kDayFiles.size(); ++i)
            write(kDayFiles[i], QByteArray(1000 + 7919 * i, char('A' + i)) + kDayFiles[i].toUtf8());
        // Files of the program's own that never count.
        write("index.ztnfo", "own camera list");
        // With hash.json the folder holds eight files, of which the check must count five.
        write(".ztindex/ztindex_cache.v1.bin", "cache");
        for (const QString &f : kDayFiles)
            manifest.append(entry(f));
    }

    // Creates missing folders and replaces existing content. The relative path may climb out with
    // "..", which one test uses to place a file beside the day.
    void write(const QString &relative, const QByteArray &content) const
    {
        const QString path = day + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A manifest entry as the server writes it, the digest from sha256sum.
    QJsonObject entry(const QString &relative) const
    {
        const QString path = day + "/" + relative;
        QByteArray out;
        // An external program computes the digest, so the hashing under test is compared with an
        // independent result and not with itself.
        EXPECT_EQ(testsupport::runProgram("sha256sum", {path}, &out), 0);
        // sha256sum prints the digest first and the file name after it; the first 64 characters
        // are the 32 digest bytes in hexadecimal.
        return QJsonObject{{"file", QFileInfo(path).fileName()},
                           {"absolutepath", path},
                           {"path", relative},
                           {"sha256", QString::fromLatin1(out.left(64))}};
    }
    // Takes raw bytes so that tests can also store something that is not a JSON array.
    // encryptToFile returns 1 on success.
    void saveManifest(const QByteArray &plain) const
    {
        ASSERT_EQ(Encrypt().encryptToFile(plain, day + "/hash.json"), 1);
    }
    void saveManifest() const { saveManifest(QJsonDocument(manifest).toJson()); }
    void setField(int index, const QString &key, const QString &value)
    {
        // QJsonArray hands out the object by value, so the copy is changed and then put back.
        // Without the last assignment the manifest would stay as it was.
        QJsonObject o = manifest[index].toObject();
        o[key] = value;
        manifest[index] = o;
    }

    // Runs one check to its end; returns its signals.
    QStringList runCheck(const std::function<void(IntegrityCheck &)> &prepare = {}) const
    {
        IntegrityCheck check(day);
        // Connected before prepare and start, so it also records the earliest signals and those of
        // a check stopped before it begins.
        IntegritySignalLog log(check);
        if (prepare)
            prepare(check);
        check.start();
        // The events are read only after the run has ended; reading them earlier could miss the
        // verdict.
        EXPECT_TRUE(check.wait(60000));
        return log.events();
    }

    // Reads the names from the manifest in its present state, in the order in which the check
    // announces them.
    QStringList names(int n) const
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << manifest[i].toObject().value("file").toString();
        return out;
    }

    QTemporaryDir tmp;
    int runs = 0;
    QString day;
    QJsonArray manifest;
    testsupport::LogCapture logs;
};

TEST_F(IntegrityCheckTest, PristineDayPasses)
{
    saveManifest();
    EXPECT_EQ(runCheck(), passingEvents(names(kDayFiles.size())));
    EXPECT_TRUE(logs.has("[INFO] Integrity check :: start"));
    EXPECT_TRUE(logs.has("[INFO] Integrity check :: check integrity in directory " + day));
    EXPECT_TRUE(logs.has(
        QString("[INFO] Integrity check :: files count in root directory %1 : %2").arg(day).arg(kDayFiles.size())));
    EXPECT_FALSE(logs.has("check integrity :: path file :: ")) << "every absolutepath lies in the day";
    EXPECT_TRUE(logs.has("[INFO] Integrity check :: INTEGRITY OK"));
}

TEST_F(IntegrityCheckTest, ManifestOfAnotherMachineStillChecksThroughRelativePaths)
{
    // Every absolutepath now points to a drive that is not there, while the path fields stay
    // correct. The check has to fall back on the relative path and logs the file it found that
    // way.
    for (int i = 0; i < manifest.size(); ++i)
        setField(i, "absolutepath", "D:/exports/mirevo_1a2b-3c4d-5e6f-7a8b/2024-03-05/" + kDayFiles[i]);
    saveManifest();
    EXPECT_EQ(runCheck(), passingEvents(names(kDayFiles.size())));
    EXPECT_TRUE(
        logs.has("[INFO] Integrity check :: check integrity :: path file :: " + day + "/" + kDayFiles[0] + " exist"));
}

// The first failing entry ends the pass: earlier ones passed, later ones are
// never announced.
TEST_F(IntegrityCheckTest, FirstFailingEntryEndsThePass)
{
    // The damage is a function and not a finished value because each row gets its own day folder,
    // made only when the loop reaches it.
    struct Row
    {
        const char *name;
        std::function<void(IntegrityCheckTest &)> damage;
        QString log;
    };
    const Row rows[] = {
        {"one changed byte",
         [](IntegrityCheckTest &t) {
             // ReadWrite opens without truncating. Byte 500 lies within the fill of C, so one C
             // becomes Z and neither the file's length nor the number of files changes.
             QFile f(t.day + "/" + kDayFiles[2]);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(500);
             f.write("Z");
         },
         "[ERROR] Integrity check :: check integrity :: failed "},
        {"wrong digest in the manifest", [](IntegrityCheckTest &t) { t.setField(2, "sha256", QString(64, '0')); },
         "[ERROR] Integrity check :: check integrity :: failed " + QString(64, '0') + " != "},
        {"a later entry wrong as well, hashed meanwhile",
         [](IntegrityCheckTest &t) {
             // Entry 4 is wrong too, but the pass ends at entry 2. The check for exactly one
             // failure line shows that the later mismatch is not reported.
             t.setField(2, "sha256", QString(64, '0'));
             t.setField(4, "sha256", QString(64, '0'));
         },
         "[ERROR] Integrity check :: check integrity :: failed " + QString(64, '0') + " != "},
        {"digest in upper case",
         [](IntegrityCheckTest &t) {
             // The digest is the right one in another letter case. Digests are compared as exact
             // text, so the entry fails.
             t.setField(2, "sha256", t.manifest[2].toObject().value("sha256").toString().toUpper());
         },
         "[ERROR] Integrity check :: check integrity :: failed "},
        {"no digest", [](IntegrityCheckTest &t) { t.setField(2, "sha256", ""); },
         "[ERROR] Integrity check :: check integrity :: no hash log for file "},
        {"no relative path",
         [](IntegrityCheckTest &t) {
             // The absolutepath has to lead out of the day first; otherwise it would identify the
             // file and the empty path would not matter.
             t.setField(2, "absolutepath", "D:/exports/" + kDayFiles[2]);
             t.setField(2, "path", "");
         },
         "[ERROR] Integrity check :: check integrity :: couldn't find file :: 1_20240305_100000_preview.jpg"},
        {"relative path names no file",
         [](IntegrityCheckTest &t) {
             t.setField(2, "absolutepath", "D:/exports/" + kDayFiles[2]);
             t.setField(2, "path", "100000/gone.jpg");
         },
         "[ERROR] Integrity check :: check integrity :: couldn't find file :: 1_20240305_100000_preview.jpg"},
        {"relative path names a folder",
         [](IntegrityCheckTest &t) {
             // The path exists and lies inside the day but is a folder, so the failure comes when
             // it is opened, not when it is looked up.
             t.setField(2, "absolutepath", "D:/exports/" + kDayFiles[2]);
             t.setField(2, "path", "100000");
         },
         "[ERROR] Integrity check :: check integrity :: failed to open file :: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The order matters: a new day, then the damage, which may change the manifest in memory,
        // then saving it, and last clearing the log so that only lines of the check are counted.
        makeDay();
        row.damage(*this);
        saveManifest();
        logs.clear();
        // Keeps the first eight events of a passing run: the four that precede the files, then
        // begin and end for each of two files. The cut removes the positive verdict, and the
        // failing third entry with its negative verdict is added instead.
        QStringList expected = passingEvents(names(2), kDayFiles.size()).mid(0, 8);
        expected << "begin " + names(3)[2] << "end " + names(3)[2] + " 0"
                 << "end_check 0";
        EXPECT_EQ(runCheck(), expected);
        EXPECT_EQ(logs.count(row.log), 1);
        EXPECT_TRUE(logs.has("[ERROR] Integrity check :: INTEGRITY NOT CONFIRMED"));
        EXPECT_FALSE(logs.has("INTEGRITY OK"));
    }
}

// An entry may only name a file of the day folder, by its relative path. Its
// "absolutepath" is never opened: here it names an untouched copy outside the
// day, which must not vouch for the damaged file inside.
TEST_F(IntegrityCheckTest, EntriesCannotPointOutsideTheDayFolder)
{
    const QString pristine = tmp.path() + "/pristine.jpg";
    ASSERT_TRUE(QFile::copy(day + "/" + kDayFiles[0], pristine));
    // This file lands in the root, next to the day folder. Its digest in the manifest will be
    // correct, so a failed entry can only be due to where the file lies.
    write("../outside.bin", "outside");
    const QJsonObject outside = entry("../outside.bin");

    struct Row
    {
        const char *name;
        QString absolutePath;
        QString path;
        QString sha256;
        bool passes;
    };
    const QString digest0 = manifest[0].toObject().value("sha256").toString();
    // In the first two rows the path field itself leads outside. In the third it names the day's
    // own file, and only the absolutepath points to the untouched copy.
    const Row rows[] = {
        {"parent segment", outside["absolutepath"].toString(), "../outside.bin", outside["sha256"].toString(), false},
        {"absolute path", outside["absolutepath"].toString(), outside["absolutepath"].toString(),
         outside["sha256"].toString(), false},
        {"absolutepath of a pristine copy, day file damaged", pristine, kDayFiles[0], digest0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, so each row replaces the first entry alone and the other four stay
        // valid.
        QJsonArray m = manifest;
        m[0] = QJsonObject{
            {"file", "first"}, {"absolutepath", row.absolutePath}, {"path", row.path}, {"sha256", row.sha256}};
        saveManifest(QJsonDocument(m).toJson());
        // The folder is not rebuilt between rows, so the row that overwrites the file has to stay
        // last. The overwrite leaves the number of files unchanged, which lets the check get as
        // far as the digest.
        if (QString(row.name).contains("damaged"))
            write(kDayFiles[0], "damaged");
        logs.clear();
        const QStringList events = runCheck();
        EXPECT_TRUE(events.contains("end first 0")) << events.join(", ").toStdString();
        EXPECT_EQ(events.last(), "end_check 0");
        // The damaged row fails on its digest, so no line about a path outside the day is expected
        // for it.
        if (!QString(row.name).contains("damaged")) {
            EXPECT_EQ(
                logs.count("[ERROR] Integrity check :: check integrity :: path outside day folder :: " + row.path), 1);
        }
    }
}

// An entry may name its file by "absolutepath" alone, as long as that path,
// cleaned, lies inside the day folder.
TEST_F(IntegrityCheckTest, AbsolutePathInsideTheDayIsChecked)
{
    const QString outsideCopy = tmp.path() + "/copy.ztvideo";
    ASSERT_TRUE(QFile::copy(day + "/" + kDayFiles[0], outsideCopy));
    struct Row
    {
        const char *name;
        QString absolutePath;
        bool passes;
        QString log; // of a failure
    };
    const QString notFound = "couldn't find file :: " + QFileInfo(kDayFiles[0]).fileName();
    // Location is judged after cleaning: day/110000/.././100000/1_20240305_100000.ztvideo becomes
    // day/100000/1_20240305_100000.ztvideo and passes. The copy outside has the right content and
    // the right digest and is still treated as not found.
    const Row rows[] = {
        {"inside the day", day + "/" + kDayFiles[0], true, {}},
        {"inside after cleaning", day + "/110000/.././" + kDayFiles[0], true, {}},
        {"backslashes inside", QString(day + "/" + kDayFiles[0]).replace('/', '\\'), true, {}},
        {"a folder of the day", day + "/100000", false, "faile do open file :: " + day + "/100000"},
        {"the same file outside the day", outsideCopy, false, notFound},
        {"climbing out of the day", day + "/../../" + QFileInfo(outsideCopy).fileName(), false, notFound},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QJsonArray m = manifest;
        QJsonObject first = m[0].toObject();
        first["absolutepath"] = row.absolutePath;
        // With path present the check could find the file without absolutepath, and the rows would
        // not test what they name.
        first.remove("path");
        m[0] = first;
        saveManifest(QJsonDocument(m).toJson());
        logs.clear();
        const QStringList events = runCheck();
        EXPECT_EQ(events.last(), row.passes ? "end_check 1" : "end_check 0") << events.join(", ").toStdString();
        if (!row.passes) {
            EXPECT_EQ(logs.count(row.log), 1);
        }
    }
}

TEST_F(IntegrityCheckTest, CountMismatchEndsWithoutHashing)
{
    struct Row
    {
        const char *name;
        std::function<void(IntegrityCheckTest &)> damage;
        int count;
        QString missing; // manifest path expected in a "file missing" line
        QString added;   // disk path expected in a "file added" line
    };
    const Row rows[] = {
        {"extra file in a sub-folder",
         [](IntegrityCheckTest &t) { t.write("100000/sub/extra.jpg", "extra"); },
         int(kDayFiles.size()) + 1,
         {},
         "100000/sub/extra.jpg"},
        {"missing file",
         [](IntegrityCheckTest &t) { QFile::remove(t.day + "/" + kDayFiles[1]); },
         int(kDayFiles.size()) - 1,
         kDayFiles[1],
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The manifest is saved before the damage, so it describes the intact day and only the
        // disk differs from it.
        makeDay();
        saveManifest();
        row.damage(*this);
        logs.clear();
        // file_count gives the number of manifest entries, 5 in both rows, and not the number of
        // files on disk. After the failed count no begin event follows, only the negative verdict.
        EXPECT_EQ(runCheck(), (QStringList{"hash_file_found 1", QString("file_count %1").arg(kDayFiles.size()),
                                           "start_check", "file_count_check 0", "end_check 0"}));
        // The size is that of the manifest and the count that of the disk: 5(size) != 6(count) for
        // the extra file and 5(size) != 4(count) for the missing one.
        EXPECT_TRUE(
            logs.has(QString("[ERROR] Integrity check :: check integrity :: size not valid :: %1(size) != %2(count)")
                         .arg(kDayFiles.size())
                         .arg(row.count)));
        // The two lists are told apart: an extra file must give no "missing" line, and a missing
        // file no "added" line.
        EXPECT_EQ(logs.count("invalid integrity :: file missing :: "), row.missing.isEmpty() ? 0 : 1);
        EXPECT_EQ(logs.count("invalid integrity :: file added :: "), row.added.isEmpty() ? 0 : 1);
        if (!row.missing.isEmpty()) {
            EXPECT_TRUE(
                logs.has("[ERROR] Integrity check :: invalid integrity :: file missing :: " + day + "/" + row.missing));
        }
        if (!row.added.isEmpty()) {
            EXPECT_TRUE(
                logs.has("[ERROR] Integrity check :: invalid integrity :: file added :: " + day + "/" + row.added));
        }
    }
}

TEST_F(IntegrityCheckTest, UnusableManifestIsTreatedAsEmpty)
{
    struct Row
    {
        const char *name;
        std::function<void(IntegrityCheckTest &)> make;
        QString log; // empty: no "faild to openfile" line
    };
    // Only content that cannot be decrypted gives the line about opening the file. The other rows
    // differ in cause but end in the same events.
    const Row rows[] = {
        {"missing", [](IntegrityCheckTest &) {}, {}},
        {"undecryptable",
         [](IntegrityCheckTest &t) {
             QFile f(t.day + "/hash.json");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(48, '\x5a'));
         },
         "[ERROR] Integrity check :: get json array :: faild to openfile READ :: "},
        {"an object, not an array", [](IntegrityCheckTest &t) { t.saveManifest(R"({"file":"a"})"); }, {}},
        {"not JSON", [](IntegrityCheckTest &t) { t.saveManifest("not json at all"); }, {}},
        {"empty array", [](IntegrityCheckTest &t) { t.saveManifest("[]"); }, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one day folder, so the previous row's manifest has to go. The first row,
        // which writes nothing, depends on this.
        QFile::remove(day + "/hash.json");
        row.make(*this);
        logs.clear();
        // The manifest is reported as not found even when a file exists but yields no entries. The
        // count fails because zero entries face five files.
        EXPECT_EQ(runCheck(), (QStringList{"hash_file_found 0", "file_count 0", "start_check", "file_count_check 0",
                                           "end_check 0"}));
        EXPECT_TRUE(logs.has("[ERROR] Integrity check :: check integrity :: array empty :: " + day + "/hash.json"));
        EXPECT_EQ(logs.count("faild to openfile READ"), row.log.isEmpty() ? 0 : 1);
        if (!row.log.isEmpty()) {
            EXPECT_TRUE(logs.has(row.log + day + "/hash.json"));
        }
    }
}

TEST_F(IntegrityCheckTest, EmptyManifestOfAnEmptyDayIsNotConfirmed)
{
    // The program's own files remain in the folder. They do not count, so zero entries meet zero
    // files and the count check passes; the verdict must be negative all the same, because nothing
    // was verified.
    for (const QString &f : kDayFiles)
        QFile::remove(day + "/" + f);
    saveManifest("[]");
    EXPECT_EQ(runCheck(),
              (QStringList{"hash_file_found 0", "file_count 0", "start_check", "file_count_check 1", "end_check 0"}));
}

TEST_F(IntegrityCheckTest, StopEndsTheRunWithANegativeVerdict)
{
    saveManifest();
    // Asked once the first file is checked: no other is announced.
    const QStringList afterFirst = runCheck([](IntegrityCheck &check) {
        // A direct connection runs the lambda in the emitting code, before the next file is begun.
        // A queued call would wait for this thread's event loop, which does not run while runCheck
        // is blocked in wait().
        QObject::connect(
            &check, &IntegrityCheck::end_check_file, &check, [&check] { check.user_stop(); }, Qt::DirectConnection);
    });
    // Four opening events, begin and end of the first file, and the verdict. The file itself
    // passed, so only the last event changes to 0.
    QStringList expected = passingEvents(names(1), kDayFiles.size());
    expected.last() = "end_check 0";
    EXPECT_EQ(afterFirst, expected);
    EXPECT_TRUE(logs.has("[INFO] Integrity check :: stopped by user"));
    EXPECT_TRUE(logs.has("[ERROR] Integrity check :: INTEGRITY NOT CONFIRMED"));

    // Asked before the count has finished: only the verdict.
    logs.clear();
    // The stop is asked for before start(), so this also shows that starting a check does not
    // clear an earlier request.
    EXPECT_EQ(runCheck([](IntegrityCheck &check) { check.user_stop(); }), QStringList{"end_check 0"});
    EXPECT_TRUE(logs.has("[INFO] Integrity check :: stopped by user during file count"));
}

// Asked while a large file is being hashed: its hashing ends within a block,
// the file is not vouched for, no digest is compared, nothing else is
// announced.
TEST_F(IntegrityCheckTest, StopDuringHashingEndsItWithinABlock)
{
    const QString big = "120000/3_20240305_120000.ztvideo";
    QDir().mkpath(QFileInfo(day + "/" + big).absolutePath());
    QFile f(day + "/" + big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 512 << 20 is 536870912 bytes, or 512 MiB. The shift is done in qint64, the type that resize
    // takes.
    ASSERT_TRUE(f.resize(qint64(512) << 20)); // sparse: quick to make, slow to hash whole
    f.close();
    // The digest would not match: a comparison would log it.
    manifest.prepend(QJsonObject{{"file", QFileInfo(big).fileName()},
                                 {"absolutepath", day + "/" + big},
                                 {"path", big},
                                 {"sha256", QString(64, '0')}});
    // The large file stands first in the manifest, so the first begin event belongs to it and the
    // stop arrives before any other file is announced.
    saveManifest();
    const QStringList events = runCheck([](IntegrityCheck &check) {
        QObject::connect(
            &check, &IntegrityCheck::begin_check_file, &check, [&check] { check.user_stop(); }, Qt::DirectConnection);
    });
    // The count includes the added file on both sides, 6 entries and 6 files, so the check reaches
    // the hashing. The interrupted file ends with 0 because its digest is unknown.
    EXPECT_EQ(events, (QStringList{"hash_file_found 1", QString("file_count %1").arg(kDayFiles.size() + 1),
                                   "start_check", "file_count_check 1", "begin " + QFileInfo(big).fileName(),
                                   "end " + QFileInfo(big).fileName() + " 0", "end_check 0"}));
    EXPECT_FALSE(logs.has("check integrity :: failed ")) << "the hashing went to the end";
    EXPECT_TRUE(logs.has("[ERROR] Integrity check :: INTEGRITY NOT CONFIRMED"));
}

// The dialog wired to a real check the way the player wires them.
TEST_F(IntegrityCheckTest, DialogFollowsARealCheck)
{
    saveManifest();
    const QString root = QFileInfo(day).absolutePath();
    IntegrityCheck check(day);
    // The dialog is deleted after it is closed. QPointer turns null at that moment, which the last
    // line waits for; a plain pointer would dangle.
    QPointer<IntegrityDialog> dialog = new IntegrityDialog(root, "2024-03-05");
    // These connections use the default type, so signals emitted outside this thread are queued
    // and reach the dialog only when this thread processes events, as during waitUntil. They are
    // made before start() so that no early signal is lost.
    QObject::connect(&check, &IntegrityCheck::hash_file_found, dialog, &IntegrityDialog::is_hash_file_found);
    QObject::connect(&check, &IntegrityCheck::file_count, dialog, &IntegrityDialog::get_file_count);
    QObject::connect(&check, &IntegrityCheck::start_check, dialog, &IntegrityDialog::start_check);
    QObject::connect(&check, &IntegrityCheck::file_count_check, dialog, &IntegrityDialog::is_file_count_check);
    QObject::connect(&check, &IntegrityCheck::begin_check_file, dialog, &IntegrityDialog::begin_check_file);
    QObject::connect(&check, &IntegrityCheck::end_check_file, dialog, &IntegrityDialog::end_check_file);
    QObject::connect(&check, &IntegrityCheck::end_check, dialog, &IntegrityDialog::end_check);
    QObject::connect(dialog, &IntegrityDialog::user_stopped, &check, &IntegrityCheck::user_stop);
    dialog->show();
    check.start();
    auto *bar = dialog->findChild<QProgressBar *>();
    // This text is taken as the sign that the verdict has reached the dialog; the values below are
    // only final after it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->format() == "Intégrité validée"; }));
    // The bar ends at the number of files, 5, and not at 100 percent.
    EXPECT_EQ(bar->value(), kDayFiles.size());
    EXPECT_EQ(dialog->findChild<QPushButton *>()->text(), "Fermer");
    // The dialog can show the verdict slightly before the run itself has ended, and the check must
    // have ended before it is destroyed with this scope.
    EXPECT_TRUE(check.wait(10000));
    dialog->findChild<QPushButton *>()->click();
    // Deletion need not happen within the click, so the test waits for it instead of checking at
    // once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return dialog.isNull(); }));
}

} // namespace
