// Integrity checks of days written by the project's sample-export generator:
// a pristine day and the generator's faulty variants.
#include "recordings/IntegrityCheck.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/recordings/IntegritySignalLog.h"

#include <gtest/gtest.h>

namespace {

struct Run
{
    QStringList events;
    QStringList logs;
};

Run checkDay(const QString &day)
{
    testsupport::LogCapture capture;
    IntegrityCheck check(day);
    IntegritySignalLog log(check);
    check.start();
    EXPECT_TRUE(check.wait(120000));
    return {log.events(), capture.lines()};
}

QStringList entryNames(const testsupport::SampleDay &day, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << day.manifest[i].file;
    return names;
}

} // namespace

TEST(IntegrityGeneratedDay, PassesWhenPristine)
{
    struct Row
    {
        const char *name;
        QStringList options;
    };
    const Row rows[] = {
        {"default export", {}},
        {"manifest with another machine's paths", {"--foreign-paths"}},
        {"manifest under the fallback key pair", {"--fallback", "manifest"}},
        {"two streams, three cameras", {"--cameras", "3", "--interleave", "2"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto ex = testsupport::makeSampleExport(row.options);
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const testsupport::SampleDay &day = ex.days[0];
        ASSERT_GT(day.manifest.size(), 10);
        const Run run = checkDay(day.path);
        EXPECT_EQ(run.events, passingEvents(entryNames(day, int(day.manifest.size()))));
        EXPECT_TRUE(run.logs.contains("[INFO] Integrity check :: INTEGRITY OK"));
    }
}

TEST(IntegrityGeneratedDay, WrongDigestFailsAtItsEntry)
{
    const auto ex = testsupport::makeSampleExport({"--wrong-digest", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    ASSERT_TRUE(day.manifest[2].wrong);
    const QString bad = day.manifest[2].file;

    const Run run = checkDay(day.path);
    QStringList expected = passingEvents(entryNames(day, 2), day.manifest.size()).mid(0, 8);
    expected << "begin " + bad << "end " + bad + " 0"
             << "end_check 0";
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(run.logs.filter("[ERROR] Integrity check :: check integrity :: failed " + day.manifest[2].sha256 +
                              " != ")
                  .size(),
              1);
}

TEST(IntegrityGeneratedDay, TruncatedDataFileFails)
{
    const auto ex = testsupport::makeSampleExport({"--truncate"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    QString truncated;
    for (const auto &r : day.recordings) {
        if (r.truncatedTo >= 0)
            truncated = r.video;
    }
    ASSERT_FALSE(truncated.isEmpty());
    const Run run = checkDay(day.path);
    EXPECT_EQ(run.events.filter(" 0").size(), 2) << run.events.join("\n").toStdString(); // its entry, the verdict
    EXPECT_TRUE(run.events.contains("end " + QFileInfo(truncated).fileName() + " 0"));
    EXPECT_EQ(run.events.last(), "end_check 0");
}

TEST(IntegrityGeneratedDay, MissingFileFailsTheCount)
{
    const auto ex = testsupport::makeSampleExport({"--missing-file"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    ASSERT_EQ(day.missing.size(), 1);

    const Run run = checkDay(day.path);
    EXPECT_EQ(run.events, (QStringList{"hash_file_found 1", QString("file_count %1").arg(day.manifest.size()),
                                       "start_check", "file_count_check 0", "end_check 0"}));
    EXPECT_EQ(run.logs.filter("invalid integrity :: file missing :: ").size(), 1);
    EXPECT_TRUE(run.logs.contains("[ERROR] Integrity check :: invalid integrity :: file missing :: " + day.missing[0]));
    EXPECT_TRUE(run.logs.filter("invalid integrity :: file added :: ").isEmpty());
}

TEST(IntegrityGeneratedDay, UndecryptableManifestIsNotFound)
{
    const auto ex = testsupport::makeSampleExport({"--undecryptable", "manifest"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];

    const Run run = checkDay(day.path);
    EXPECT_EQ(run.events,
              (QStringList{"hash_file_found 0", "file_count 0", "start_check", "file_count_check 0", "end_check 0"}));
    EXPECT_TRUE(run.logs.contains("[ERROR] Integrity check :: get json array :: faild to openfile READ :: " +
                                  day.manifestPath));
    EXPECT_TRUE(run.logs.contains("[ERROR] Encrypt :: Decrypt file :: decrypt failed"));
}
