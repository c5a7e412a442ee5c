/*
 * Runs the extractor on archives that a Python script builds afresh for each test, and checks what
 * reaches the disk, the signals, the user's message and the log. SetUp prepares a temporary tree,
 * extract() performs one run and gathers its signals in a Result, and filesWritten() then lists
 * the files in the tree outside the archives folder. Results are read as soon as startExtraction()
 * returns, so the tests depend on its signals having been emitted by then. Tests that need another
 * destination build the extractor themselves.
 */
#include "export/download/ArchiveExtractor.h"
#include "export/download/ThreadLocale.h"

#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The marker text keeps a missing file apart from an empty one in a failed comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

class ArchiveExtractorTest : public ::testing::Test
{
protected:
    // A fatal failure in here keeps the test body from running, so no test works on a half-built
    // tree.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        archives = tmp.filePath("archives");
        // The destination sits two levels down, so that "../x" and
        // "../../x" would both land inside tmp where the test can see them.
        destination = tmp.filePath("out/dest");
        QDir().mkpath(archives);
        // The destination exists before the run, so a test can first put its own links and files
        // there.
        QDir().mkpath(destination);
        ASSERT_EQ(testsupport::runProgram("python3", {QString(VZ_SOURCE_DIR) + "/tests/export/make_archives.py", archives}),
                  0);
    }

    // The map folds a path hashed twice into one key, while hashSignals still counts both.
    // Comparing the two therefore reveals duplicates. The defaults make a run that never signals
    // its end look like a failure with a count of 0.
    struct Result
    {
        bool success = false;
        int finishedCount = 0;
        QMap<QString, QString> hashes;
        int hashSignals = 0;
        QString message;
    };

    Result extract(const QString &archive, bool deleteArchive = false)
    {
        ArchiveExtractor extractor(archives + "/" + archive, destination);
        extractor.setDeleteArchive(deleteArchive);
        Result result;
        // Connected without a context object, the lambda runs directly in the thread that emits.
        // It writes to a local by reference, so no signal may arrive after this method has
        // returned.
        QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, [&](bool ok) {
            result.success = ok;
            ++result.finishedCount;
        });
        QObject::connect(&extractor, &ArchiveExtractor::fileHashed, [&](const QString &path, const QString &sha) {
            // Keys are relative to the destination, so tests can look up "sub/deeper/b.txt"
            // without knowing the temporary path.
            result.hashes.insert(QDir(destination).relativeFilePath(path), sha);
            ++result.hashSignals;
        });
        extractor.startExtraction();
        result.message = extractor.message();
        return result;
    }

    // Every file under tmp, relative to it, outside the archives folder.
    QStringList filesWritten() const
    {
        QStringList files;
        // Hidden and System make dot files, fifos and dangling links show up as well, so leftovers
        // of those kinds cannot go unnoticed. Links to folders are neither listed nor followed, so
        // a file reached through one appears only under its real path.
        QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(tmp.path()).relativeFilePath(it.next());
            if (!rel.startsWith("archives/"))
                files << rel;
        }
        // The iterator promises no order; the expected lists are compared in sorted order.
        files.sort();
        return files;
    }

    // Deletes the whole tree when the fixture goes, which requires that everything in it can still
    // be removed.
    QTemporaryDir tmp;
    QString archives;
    QString destination;
};

TEST_F(ArchiveExtractorTest, ExtractsRegularFilesHashesThemAndRemovesTheArchive)
{
    const Result result = extract("good.tar.gz", true);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.finishedCount, 1);
    EXPECT_TRUE(result.message.isEmpty()) << result.message.toStdString();
    EXPECT_FALSE(QFile::exists(archives + "/good.tar.gz"));
    // The upper-case suffix is deliberate input: the file is extracted, yet the rule that leaves
    // it unhashed must ignore case.
    EXPECT_EQ(filesWritten(), (QStringList{"out/dest/a.txt", "out/dest/sub/deeper/b.txt", "out/dest/x.ZTTAR"}));
    // Each file once, the .zttar one not at all.
    EXPECT_EQ(result.hashSignals, 2);
    EXPECT_EQ(result.hashes.value("a.txt"),
              QString(QCryptographicHash::hash("alpha\n", QCryptographicHash::Sha256).toHex()));
    // SHA-256 gives 32 bytes, hence 64 hex digits.
    EXPECT_EQ(result.hashes.value("sub/deeper/b.txt").size(), 64);
    EXPECT_FALSE(result.hashes.contains("x.ZTTAR"));
}

TEST_F(ArchiveExtractorTest, HostileTarEntriesWriteNothingOutsideTheDestination)
{
    testsupport::LogCapture log;
    const Result result = extract("hostile.tar");
    // Entries refused for their type or for leaving the destination do not make the run a failure,
    // unlike the names and places the file system refuses in later tests.
    EXPECT_TRUE(result.success) << result.message.toStdString();
    // Only the plain file inside the destination is written: no climbing
    // name, no absolute name re-rooted, no link of either kind, no fifo.
    EXPECT_EQ(filesWritten(), QStringList{"out/dest/good.txt"});
    EXPECT_FALSE(QFileInfo::exists(destination + "/link"));
    EXPECT_FALSE(QFileInfo::exists(destination + "/uplink"));
    EXPECT_TRUE(log.has("[WARN] ArchiveExtractor :: entree hors du dossier de destination, ignoree :: ../evil.txt"));
    for (const char *name : {"/abs/path.txt", "link", "uplink", "hard", "hardabs", "fifo"})
        EXPECT_TRUE(log.has(QString("[WARN] ArchiveExtractor :: entree ignoree (type non regulier) :: ") + name))
            << name;
}

TEST_F(ArchiveExtractorTest, HostileZipEntriesWriteNothingOutsideTheDestination)
{
    testsupport::LogCapture log;
    const Result result = extract("hostile.zip");
    EXPECT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(filesWritten(), QStringList{"out/dest/ok/fine.txt"});
    EXPECT_TRUE(log.has("entree hors du dossier de destination, ignoree :: ../evil.txt"));
}

TEST_F(ArchiveExtractorTest, TruncatedArchiveFailsAndKeepsWhatWasRead)
{
    // Removal is requested here so that the archive's survival below proves that failure overrides
    // the request.
    const Result result = extract("truncated.tar.gz", true);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.finishedCount, 1);
    EXPECT_TRUE(result.message.startsWith("Lecture de l'archive interrompue avant la fin")) << result.message.toStdString();
    EXPECT_TRUE(result.message.endsWith("Les 1 fichier(s) déjà extraits sont conservés.")) << result.message.toStdString();
    // The entry cut short leaves nothing behind, under its name or another.
    EXPECT_EQ(filesWritten(), QStringList{"out/dest/first.txt"});
    // A failed extraction never removes the archive.
    EXPECT_TRUE(QFile::exists(archives + "/truncated.tar.gz"));
}

TEST_F(ArchiveExtractorTest, NamesThatCleanToTheDestinationAreSkipped)
{
    // Both "." and "sub/.." resolve to the destination folder itself. Writing a file there would
    // clash with the folder, so they are treated like names outside it, and the run still
    // succeeds.
    testsupport::LogCapture log;
    const Result result = extract("dots.tar");
    EXPECT_TRUE(result.success) << result.message.toStdString();
    EXPECT_TRUE(QFileInfo(destination).isDir());
    EXPECT_EQ(filesWritten(), QStringList{"out/dest/kept.txt"});
    for (const char *name : {".", "sub/.."})
        EXPECT_TRUE(log.has(QString("[WARN] ArchiveExtractor :: entree hors du dossier de destination, ignoree :: ") + name))
            << name;
}

TEST_F(ArchiveExtractorTest, FoldersAreNeverCreatedThroughALinkOfTheDestination)
{
    const QString outside = tmp.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // As text, prelink/newdir/p.txt lies inside the destination, but on disk it leads to
    // outside/newdir. Checking the name alone would miss this, and creating the parent folders
    // would already write outside.
    ASSERT_TRUE(QFile::link(outside, destination + "/prelink"));
    testsupport::LogCapture log;
    const Result result = extract("throughlink.tar");
    EXPECT_TRUE(result.success) << result.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outside + "/newdir"));
    EXPECT_EQ(filesWritten(), QStringList{"out/dest/plain/q.txt"});
    EXPECT_TRUE(log.has("entree hors du dossier de destination, ignoree :: prelink/newdir/p.txt"));
}

// The counterpart of the previous test: the destination may itself be a link, and only links below
// it are refused. Both archives go into the same folder one after the other, so the final list
// holds the files of both.
TEST_F(ArchiveExtractorTest, DestinationReachedThroughALinkWorksAndStillConfines)
{
    const QString linked = tmp.filePath("out/linked");
    ASSERT_TRUE(QFile::link(destination, linked));
    for (const char *archive : {"good.tar.gz", "hostile.tar"}) {
        SCOPED_TRACE(archive);
        ArchiveExtractor extractor(archives + "/" + archive, linked);
        bool success = false;
        QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, [&](bool ok) { success = ok; });
        extractor.startExtraction();
        EXPECT_TRUE(success) << extractor.message().toStdString();
    }
    EXPECT_EQ(filesWritten(), (QStringList{"out/dest/a.txt", "out/dest/good.txt", "out/dest/sub/deeper/b.txt",
                                           "out/dest/x.ZTTAR"}));
}

TEST_F(ArchiveExtractorTest, ArchiveExpandingPastItsLimitIsRefusedBeforeWriting)
{
    // Guards the test's own input: if the archive or the factor grew so that their product reached
    // 64 MiB, the test would stop here instead of failing later for an unclear reason.
    ASSERT_LT(QFileInfo(archives + "/bomb.zip").size() * ArchiveExtractor::sizeLimitFactor, 64 * 1024 * 1024);
    const Result result = extract("bomb.zip", true);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.startsWith("Archive refusée : son contenu dépasse ")) << result.message.toStdString();
    EXPECT_TRUE(result.message.endsWith("Aucun fichier n'a été extrait.")) << result.message.toStdString();
    EXPECT_TRUE(filesWritten().isEmpty()) << filesWritten().join(' ').toStdString();
    EXPECT_TRUE(QFile::exists(archives + "/bomb.zip"));
}

TEST_F(ArchiveExtractorTest, UnreadableArchiveFailsWithLibarchivesText)
{
    QFile junk(archives + "/junk.zip");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no archive at all");
    // Flushes the text to disk before the extractor opens the file.
    junk.close();
    EXPECT_FALSE(extract("junk.zip").success);
    const QString message = extract("missing.zip").message;
    EXPECT_TRUE(message.startsWith("Archive missing.zip illisible (")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("Aucun fichier n'a été extrait.")) << message.toStdString();
    EXPECT_TRUE(filesWritten().isEmpty());
}

TEST_F(ArchiveExtractorTest, ManySmallEntriesAreEachWrittenAndHashedOnce)
{
    const Result result = extract("many.zip", true);
    EXPECT_TRUE(result.success);
    // 3000 signals over 3000 different paths mean that none was missed and none came twice.
    EXPECT_EQ(result.hashSignals, 3000);
    EXPECT_EQ(result.hashes.size(), 3000);
    EXPECT_FALSE(QFile::exists(archives + "/many.zip"));
}

TEST_F(ArchiveExtractorTest, ArchiveThatCannotBeRemovedReportsIt)
{
    // An immutable file can be neither removed nor renamed, even by root.
    const QString archive = archives + "/good.tar.gz";
    // Setting the flag needs both the privilege and a file system that supports it, so a refusal
    // skips the test.
    if (testsupport::runProgram("chattr", {"+i", archive}) != 0)
        GTEST_SKIP() << "this file system keeps no immutable flag";
    const Result result = extract("good.tar.gz", true);
    // Cleared before any check, since the temporary folder could not be deleted while the flag is
    // set.
    testsupport::runProgram("chattr", {"-i", archive});
    EXPECT_FALSE(result.success);
    // The comparison is exact, and this message has a typographic apostrophe where the others use
    // a straight one.
    EXPECT_EQ(result.message, QString("Extraction réussie, mais suppression de l’archive échouée."));
    EXPECT_TRUE(QFile::exists(destination + "/a.txt"));
    EXPECT_EQ(result.hashSignals, 2);
}

TEST_F(ArchiveExtractorTest, NamesUpToTheSystemsLimitAreExtractedAndALongerOneIsSkipped)
{
    testsupport::LogCapture log;
    const Result result = extract("longnames.tar", true);
    // One character past the usual limit of 255 bytes for a single name. In the second entry it is
    // the folder that is too long, not the file. The accepted 255-letter name also shows that a
    // temporary name cannot be made by adding a suffix to the entry's own.
    const QString refused(256, 'd');
    const QString refusedFolder = QString(256, 'e') + "/inner.txt";
    // The entries after the refused one are extracted too, and no part file
    // is left behind.
    QStringList expected{QString(240, 'a'), QString(250, 'b'), QString(255, 'c'), "after.txt"};
    // Matching the empty start of each string puts the folder in front of every name.
    expected.replaceInStrings(QRegularExpression("^"), "out/dest/");
    expected.sort();
    EXPECT_EQ(filesWritten(), expected);
    EXPECT_EQ(contentOf(destination + "/" + QString(255, 'c')), "255\n");
    EXPECT_EQ(contentOf(destination + "/after.txt"), "after\n");
    for (const QString &name : {refused, refusedFolder})
        EXPECT_TRUE(log.has("[WARN] ArchiveExtractor :: entree ignoree (nom refuse par le systeme de fichiers) :: " +
                            name + " :: "));
    // A file the destination lacks is no success, and the archive that still
    // holds it stays.
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Extraction incomplète. 2 entrée(s) non extraite(s), leur nom étant refusé par le "
                              "système de fichiers : " +
                                  refused + ", " + refusedFolder + ". L'archive est conservée.");
    EXPECT_TRUE(QFile::exists(archives + "/longnames.tar"));
    EXPECT_EQ(result.hashSignals, 4);
}

// Whatever the program's locale: a plain C one has no room for an accent.
TEST_F(ArchiveExtractorTest, OldZipNamesAreReadInTheZipCodePage)
{
    for (const char *localeName : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(localeName);
        // Clears the first locale's files, so that the second run cannot pass on them. The
        // extractor then has to create the destination itself.
        QDir(destination).removeRecursively();
        // Lives for one pass of the loop and must be a named object, as a temporary would end
        // before the extraction.
        const ThreadLocale locale(LC_ALL_MASK, localeName);
        ASSERT_TRUE(locale.active());
        const Result result = extract("oldnames.zip");
        EXPECT_TRUE(result.success) << result.message.toStdString();
        EXPECT_EQ(filesWritten(),
                  (QStringList{"out/dest/camàra.txt", "out/dest/camèra.txt", "out/dest/caméra.txt",
                               "out/dest/dossier/reçu.txt", "out/dest/naïve.txt", "out/dest/vidéo.txt"}));
        // Three of the names differ by a single accented letter, so the contents show that each
        // was decoded to the right one and not merely to some valid name.
        EXPECT_EQ(contentOf(destination + "/caméra.txt"), "e acute\n");
        EXPECT_EQ(contentOf(destination + "/camèra.txt"), "e grave\n");
        EXPECT_EQ(contentOf(destination + "/camàra.txt"), "a grave\n");
        EXPECT_EQ(contentOf(destination + "/vidéo.txt"), "utf-8 without the flag\n");
        EXPECT_EQ(result.hashes.size(), 6);
    }
}

TEST_F(ArchiveExtractorTest, EntriesEndingOnOnePathAreReportedAndNoneReplaced)
{
    testsupport::LogCapture log;
    const Result result = extract("samepath.zip", true);
    EXPECT_FALSE(result.success);
    // Two entries decode to the same path. The first keeps it, as its content below shows, and the
    // loss of the second turns the run into a failure that keeps the archive despite the request
    // to remove it.
    EXPECT_EQ(result.message, "Extraction incomplète. 1 entrée(s) non extraite(s), leur chemin étant déjà celui "
                              "d'une autre entrée de l'archive : caméra.txt. L'archive est conservée.");
    EXPECT_EQ(filesWritten(), (QStringList{"out/dest/autre.txt", "out/dest/caméra.txt"}));
    EXPECT_EQ(contentOf(destination + "/caméra.txt"), "first\n");
    EXPECT_TRUE(log.has("[WARN] ArchiveExtractor :: entree ignoree (chemin deja pris par une autre entree) :: caméra.txt"));
    EXPECT_TRUE(QFile::exists(archives + "/samepath.zip"));
}

// An entry whose name libarchive cannot give (flagged UTF-8 and not) is
// left out with a word, never taken for the destination itself; the entries
// around it are extracted and the archive is kept.
TEST_F(ArchiveExtractorTest, EntryWithAnUnreadableNameIsReportedAndTheRestExtracted)
{
    testsupport::LogCapture log;
    const Result result = extract("badutf8.zip", true);
    EXPECT_FALSE(result.success);
    // With no name to show, the entry is identified by its position, counted from 1.
    EXPECT_EQ(result.message, "Extraction incomplète. 1 entrée(s) non extraite(s), leur nom étant illisible (pas "
                              "dans le codage que l'archive annonce) : entrée n° 2. L'archive est conservée.");
    EXPECT_EQ(filesWritten(), (QStringList{"out/dest/one.txt", "out/dest/trois-è.txt"}));
    EXPECT_TRUE(log.has("[WARN] ArchiveExtractor :: entree ignoree (nom illisible) :: entree 2"));
    // An unreadable name taken as empty would resolve to the destination itself and be logged
    // under this other reason.
    EXPECT_FALSE(log.has("hors du dossier de destination"));
    EXPECT_TRUE(QFile::exists(archives + "/badutf8.zip"));
    EXPECT_EQ(result.hashSignals, 2);
}

// A file where an entry needs a folder, or a folder where its file goes:
// that entry is left out with its reason, the ones after it are extracted,
// and what stood there stays as it was.
TEST_F(ArchiveExtractorTest, SomethingStandingWhereAnEntryGoesSkipsOnlyThatEntry)
{
    ASSERT_TRUE(QDir().mkpath(destination + "/taken"));
    QFile inside(destination + "/taken/inside.txt");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("the user's\n");
    inside.close();
    testsupport::LogCapture log;
    const Result result = extract("blocked.tar", true);
    EXPECT_FALSE(result.success);
    // The two obstacles differ in origin: "f" is a file extracted earlier from this same archive,
    // while "taken" is the folder made above, before the run.
    EXPECT_EQ(result.message, "Extraction incomplète. 2 entrée(s) non extraite(s), leur place étant déjà occupée : "
                              "f/g.txt (« f » est un fichier, pas un dossier), taken (un dossier porte déjà ce nom). "
                              "L'archive est conservée.");
    EXPECT_EQ(filesWritten(), (QStringList{"out/dest/after.txt", "out/dest/f", "out/dest/taken/inside.txt"}));
    EXPECT_EQ(contentOf(destination + "/f"), "a file\n");
    EXPECT_EQ(contentOf(destination + "/after.txt"), "after\n");
    EXPECT_TRUE(log.has("[WARN] ArchiveExtractor :: entree ignoree (place deja occupee) :: f/g.txt :: "));
    EXPECT_TRUE(QFile::exists(archives + "/blocked.tar"));
    // Only what this run wrote is reported: the user's file is not.
    EXPECT_EQ(result.hashes.keys(), (QStringList{"after.txt", "f"}));
}

// Entries skipped for a shared path are named also when the extraction then
// fails.
TEST_F(ArchiveExtractorTest, FailureAfterSkippedEntriesNamesThemToo)
{
    // Removal is not requested, so the message ends with the skipped path and says nothing of the
    // archive being kept.
    const Result result = extract("samepath-cut.tar.gz");
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.startsWith("Lecture de l'archive interrompue avant la fin")) << result.message.toStdString();
    EXPECT_TRUE(result.message.endsWith("Les 1 fichier(s) déjà extraits sont conservés. 1 entrée(s) non extraite(s), "
                                        "leur chemin étant déjà celui d'une autre entrée de l'archive : a.txt."))
        << result.message.toStdString();
    EXPECT_EQ(filesWritten(), QStringList{"out/dest/a.txt"});
}

// A part file an earlier, crashed run left, and the user's own files, are
// not what this run extracted: they are neither hashed nor touched.
TEST_F(ArchiveExtractorTest, FilesThatWereThereBeforeAreNotReportedAsExtracted)
{
    // The first name has the form of a part file, so a cleanup or a hashing pass that went by
    // suffix would catch it.
    for (const char *name : {"0123456789abcdef.part", "mine.txt"}) {
        QFile file(destination + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("before\n");
    }
    const Result result = extract("good.tar.gz");
    EXPECT_TRUE(result.success) << result.message.toStdString();
    // A QMap lists its keys in sorted order, whatever the order of the signals.
    EXPECT_EQ(result.hashes.keys(), (QStringList{"a.txt", "sub/deeper/b.txt"}));
    EXPECT_EQ(contentOf(destination + "/mine.txt"), "before\n");
    EXPECT_EQ(contentOf(destination + "/0123456789abcdef.part"), "before\n");
}

// A destination whose path is near the system's limit: a short entry whose
// path the system accepts is extracted (its part file's path is no longer
// than its own), one whose path passes the limit is skipped with the
// warning, and the entries after it are extracted.
TEST_F(ArchiveExtractorTest, DestinationNearThePathLimitExtractsWhatFits)
{
    // Linux accepts paths of up to 4095 bytes. With the slash, f.txt makes 4080 and after.txt
    // 4084, while the 30-letter name makes 4105. A 21-character part name like the one in the
    // previous test would make 4096, so even f.txt would fail with it.
    constexpr int kDestinationLength = 4074;
    QString deep = destination;
    // Each round adds 201 characters, and the last folder fills the rest: from 3900, 173 letters
    // and a slash give 4074. No single name passes 200 letters, so only the path's total length is
    // put to the test.
    while (deep.size() < kDestinationLength - 201)
        deep += "/" + QString(200, 'p');
    deep += "/" + QString(kDestinationLength - deep.size() - 1, 'q');
    // The limit counts encoded bytes, so an accent in the temporary path would upset the sums
    // above.
    ASSERT_EQ(QFile::encodeName(deep).size(), kDestinationLength);
    ASSERT_TRUE(QDir().mkpath(deep));
    testsupport::LogCapture log;
    ArchiveExtractor extractor(archives + "/nearlimit.tar", deep);
    // Starts as true so that a missing signal fails the check below.
    bool success = true;
    int hashed = 0;
    QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, [&](bool ok) { success = ok; });
    QObject::connect(&extractor, &ArchiveExtractor::fileHashed, [&](const QString &, const QString &) { ++hashed; });
    extractor.startExtraction();
    EXPECT_FALSE(success);
    const QString refused(30, 'y');
    EXPECT_EQ(extractor.message(), "Extraction incomplète. 1 entrée(s) non extraite(s), leur nom étant refusé par le "
                                   "système de fichiers : " +
                                       refused + ".");
    // Lists hidden files too, so a part file left behind would show.
    EXPECT_EQ(QDir(deep).entryList(QDir::Files | QDir::Hidden), (QStringList{"after.txt", "f.txt"}));
    EXPECT_EQ(contentOf(deep + "/f.txt"), "short\n");
    EXPECT_TRUE(log.has("[WARN] ArchiveExtractor :: entree ignoree (nom refuse par le systeme de fichiers) :: " +
                        refused + " :: "));
    EXPECT_EQ(hashed, 2);
}

} // namespace
