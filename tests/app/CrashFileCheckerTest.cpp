/*
 * Fills a temporary crash database with dumps of chosen ages, runs checkCrashFiles(), and looks at
 * which files remain and which dialogs are open. The fixture's HomeOverride must be in place
 * before a dump is written, since the database path follows from HOME. Dialogs and the
 * silent-deletion flag outlive a single check, so TearDown() clears both.
 */
#include "app/CrashFileChecker.h"
#include "app/base/Http_singleton.h"
#include "app/ReporterWidget.h"
#include "tests/app/CrashTestSupport.h"
#include "tests/common/LogCapture.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

using namespace crashtest;

namespace {

class CrashFileCheckerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Open dialogs are top-level widgets that would survive the test and be counted by the
        // next one.
        deleteReporters();
        Http_singleton::instance()->setDeleteCrashDumpsSilently(false);
    }

    // The age becomes a modification time in the past: 30 minutes gives -1800 seconds. The
    // relative path is part of the content, so dumps at different paths differ.
    QString dump(const QString &relative, int minutesAgo, bool withMeta = true)
    {
        return writeDump(home.database() + "/" + relative, "MDMP" + relative.toUtf8(),
                         QDateTime::currentDateTime().addSecs(-60 * minutesAgo), withMeta);
    }

    // Cuts exactly four characters, so "a.dmp" and "A.DMP" become "a.meta" and "A.meta".
    static QString meta(const QString &dumpPath) { return dumpPath.left(dumpPath.size() - 4) + ".meta"; }

    HomeOverride home;
};

TEST_F(CrashFileCheckerTest, KeepsTheNewestDumpAndOffersIt)
{
    // The ages are 30, 1 and 10 minutes over two subfolders, so the newest has to be picked across
    // the whole database, not per folder.
    const QString old1 = dump("pending/a.dmp", 30);
    const QString newest = dump("pending/b.dmp", 1);
    const QString old2 = dump("reports/c.dmp", 10);
    CrashFileChecker::checkCrashFiles();

    EXPECT_FALSE(QFile::exists(old1));
    EXPECT_FALSE(QFile::exists(meta(old1)));
    EXPECT_FALSE(QFile::exists(old2));
    EXPECT_FALSE(QFile::exists(meta(old2)));
    EXPECT_TRUE(QFile::exists(newest));
    EXPECT_TRUE(QFile::exists(meta(newest)));

    const QList<ReporterWidget *> reporters = openReporters();
    ASSERT_EQ(reporters.size(), 1);
    ReporterWidget *reporter = reporters.first();
    EXPECT_TRUE(reporter->isVisible());
    EXPECT_FALSE(reporter->isModal());
    EXPECT_TRUE(reporter->windowFlags() & Qt::WindowStaysOnTopHint);
    const QString date = QFileInfo(newest).lastModified().toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(reporter->findChild<QLabel *>("crashdateLabel")->text(), "Date de l'incident : " + date);
}

TEST_F(CrashFileCheckerTest, DumpsStillBeingWrittenAreLeftAlone)
{
    const QString fresh = dump("new/a.dmp", 0);
    CrashFileChecker::checkCrashFiles();
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(openReporters().isEmpty());

    // The dump under "new" is younger than this one. If it took part in the choice, this one would
    // be deleted as outdated.
    const QString older = dump("pending/b.dmp", 20);
    CrashFileChecker::checkCrashFiles();
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(older));
    EXPECT_EQ(openReporters().size(), 1);
}

TEST_F(CrashFileCheckerTest, UpperCaseExtensionIsFoundAndItsTwinRemoved)
{
    const QString upper = dump("pending/A.DMP", 20);
    // The kept dump has no twin, so a missing ".meta" must not stop it from being offered.
    const QString newest = dump("pending/b.dmp", 1, /*withMeta=*/false);
    ASSERT_TRUE(QFile::exists(home.database() + "/pending/A.meta"));
    CrashFileChecker::checkCrashFiles();
    EXPECT_FALSE(QFile::exists(upper));
    EXPECT_FALSE(QFile::exists(home.database() + "/pending/A.meta"));
    EXPECT_TRUE(QFile::exists(newest));
    EXPECT_EQ(openReporters().size(), 1);
}

TEST_F(CrashFileCheckerTest, NoFolderOrNoDumpOpensNothing)
{
    testsupport::LogCapture log;
    CrashFileChecker::checkCrashFiles();
    EXPECT_TRUE(openReporters().isEmpty());
    // Checked before the second run, which may log more. With no folder present, the directory
    // line is the only one.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.has("[INFO] Crash File checker :: directory + " + home.database()));
    writeFile(home.database() + "/pending/notes.txt", "x");
    CrashFileChecker::checkCrashFiles();
    EXPECT_TRUE(openReporters().isEmpty());
    EXPECT_TRUE(QFile::exists(home.database() + "/pending/notes.txt"));
}

TEST_F(CrashFileCheckerTest, SilentDeletionRemovesEveryDumpWithoutDialog)
{
    const QString a = dump("pending/a.dmp", 3);
    const QString b = dump("pending/b.dmp", 2);
    // With this flag even the newest dump is deleted, and no dialog opens.
    Http_singleton::instance()->setDeleteCrashDumpsSilently(true);
    CrashFileChecker::checkCrashFiles();
    for (const QString &path : {a, b}) {
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(meta(path)));
    }
    EXPECT_TRUE(openReporters().isEmpty());
}

} // namespace

namespace {

TEST_F(CrashFileCheckerTest, AHomeBelowAFolderNamedNewHidesNothing)
{
    const QString home2 = home.home() + "/new/user";
    // Replaces the value set by the fixture, whose destructor still restores the original HOME it
    // saved. home.database() keeps pointing at the first folder, so the dump path is spelled out
    // below. Only a "new" folder inside the database may exclude a dump, not one higher up.
    qputenv("HOME", home2.toUtf8());
    const QString path =
        writeDump(home2 + "/.VEDavaza/crash_reports/pending/a.dmp", "MDMP", QDateTime::currentDateTime());
    CrashFileChecker::checkCrashFiles();
    EXPECT_EQ(openReporters().size(), 1);
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
