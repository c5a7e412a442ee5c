// Integrity checks of days written by the project's sample-export generator:
// a pristine day and the generator's faulty variants.
#include "recordings/integrity/IntegrityCheck.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/recordings/IntegritySignalLog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Result of one finished check, kept apart from the objects that produced it so tests can inspect
// it after they are gone. Events are plain strings in order of arrival, with flags written as 1 or
// 0, such as "end_check 0". logged() returns a number of lines: some tests compare it exactly,
// others use it as a condition where any match will do.
struct CheckRun
{
    QStringList events;
    QStringList logs;
    // Log lines that hold the text (the debug stream quotes each line).
    qsizetype logged(const QString &text) const { return logs.filter(text).size(); }
};

// Runs a whole check and returns what it signalled and logged. The order matters: the capture
// exists before the check so that lines from its construction are kept, and the signal log is
// attached before start() so that no early signal is lost.
CheckRun checkDay(const QString &day)
{
    testsupport::LogCapture capture;
    IntegrityCheck check(day);
    IntegritySignalLog log(check);
    check.start();
    // The wait is bounded, so a hanging check is reported as a failure. It is an EXPECT because
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(check.wait(120000));
    return {log.events(), capture.lines()};
}

// Takes the first count names in manifest order, the order in which the tests expect files to be
// checked. count must not exceed the size of the manifest.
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
    // These variants differ in how the manifest is written, yet all must give the same sequence of
    // events and the same verdict.
    const Row rows[] = {
        {"default export", {}},
        {"manifest with another machine's paths", {"--foreign-paths"}},
        {"manifest under the fallback key pair", {"--fallback", "manifest"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto ex = testsupport::makeSampleExport(row.options);
        // Checked before days[0] is read, as a failed export may hold no day.
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const testsupport::SampleDay &day = ex.days[0];
        // Keeps the test from passing on an almost empty export, where few files would be
        // compared.
        ASSERT_GT(day.manifest.size(), 10);
        const CheckRun run = checkDay(day.path);
        EXPECT_EQ(run.events, passingEvents(entryNames(day, int(day.manifest.size()))));
        EXPECT_TRUE(run.logged("[INFO] Integrity check :: INTEGRITY OK"));
    }
}

TEST(IntegrityGeneratedDay, WrongDigestFailsAtItsEntry)
{
    const auto ex = testsupport::makeSampleExport({"--wrong-digest", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    // Confirms that the generator's argument 2 is a zero-based manifest index, which the expected
    // events below rely on.
    ASSERT_TRUE(day.manifest[2].wrong);
    const QString bad = day.manifest[2].file;

    const CheckRun run = checkDay(day.path);
    // The first eight events are the four opening ones (hash_file_found, file_count, start_check,
    // file_count_check) plus begin and end for two good entries. The cut drops the passing
    // verdict. The full manifest size is passed because file_count reports every entry, not just
    // the two named here.
    QStringList expected = passingEvents(entryNames(day, 2), day.manifest.size()).mid(0, 8);
    // The failing entry is followed directly by the verdict: no later entry may begin.
    expected << "begin " + bad << "end " + bad + " 0"
             << "end_check 0";
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(run.logged("[ERROR] Integrity check :: check integrity :: failed " + day.manifest[2].sha256 + " != "), 1);
}

TEST(IntegrityGeneratedDay, TruncatedDataFileFails)
{
    const auto ex = testsupport::makeSampleExport({"--truncate"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    QString truncated;
    // A value of truncatedTo from 0 upwards marks the shortened recording. The assertion after the
    // loop makes sure one was found.
    for (const auto &r : day.recordings) {
        if (r.truncatedTo >= 0)
            truncated = r.video;
    }
    ASSERT_FALSE(truncated.isEmpty());
    const CheckRun run = checkDay(day.path);
    // Only its entry and the verdict fail.
    EXPECT_EQ(run.events.filter(QRegularExpression(" 0$")),
              (QStringList{"end " + QFileInfo(truncated).fileName() + " 0", "end_check 0"}));
    EXPECT_EQ(run.events.last(), "end_check 0");
}

TEST(IntegrityGeneratedDay, MissingFileFailsTheCount)
{
    const auto ex = testsupport::makeSampleExport({"--missing-file"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    ASSERT_EQ(day.missing.size(), 1);

    const CheckRun run = checkDay(day.path);
    // file_count still reports the number of manifest entries although one file is gone from disk.
    // Once the counts differ no file is begun, and the verdict follows at once.
    EXPECT_EQ(run.events, (QStringList{"hash_file_found 1", QString("file_count %1").arg(day.manifest.size()),
                                       "start_check", "file_count_check 0", "end_check 0"}));
    EXPECT_EQ(run.logged("invalid integrity :: file missing :: "), 1);
    EXPECT_TRUE(run.logged("[ERROR] Integrity check :: invalid integrity :: file missing :: " + day.missing[0]));
    // A missing file must not also be reported as an added one.
    EXPECT_EQ(run.logged("invalid integrity :: file added :: "), 0);
}

TEST(IntegrityGeneratedDay, UndecryptableManifestIsNotFound)
{
    const auto ex = testsupport::makeSampleExport({"--undecryptable", "manifest"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];

    const CheckRun run = checkDay(day.path);
    // A manifest that cannot be decrypted is reported as not found, with zero entries. The check
    // still sends its full opening sequence and a verdict, so a listener always gets an end_check
    // here.
    EXPECT_EQ(run.events,
              (QStringList{"hash_file_found 0", "file_count 0", "start_check", "file_count_check 0", "end_check 0"}));
    EXPECT_TRUE(
        run.logged("[ERROR] Integrity check :: get json array :: faild to openfile READ :: " + day.manifestPath));
    EXPECT_TRUE(run.logged("[ERROR] Encrypt :: Decrypt file :: decrypt failed"));
}
