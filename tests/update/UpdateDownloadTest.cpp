// The download of an offered package from the local HTTPS update service:
// target dialog, progress, digest, hand-over to the (recording) launcher, and
// every way it can fail without leaving a file under the target name.
#include "tests/update/UpdateService.h"

#include "tests/common/DialogAnswer.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "update/DownloadBinary.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

using testsupport::DialogAnswer;
using updatetest::metadata;
using updatetest::packageObject;
using updatetest::RecordingLauncher;
using updatetest::UpdateService;

namespace {

// The same size always gives the same bytes, beginning 7, 138, 13 (269 & 0xFF). As 131 is odd, all
// 256 values occur before the row repeats. i * 131 stays within int up to about 16 million bytes,
// so larger packages need a wider type.
QByteArray packageBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

// A file that can't be opened gives an empty array, the same as an empty file; comparing with
// known bytes catches both.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lower-case hex without separators, the plain form that tests change to try other spellings.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The spies are declared after the checker they watch, and so are built after it and destroyed
// before it. They collect for the whole test, so a test that downloads several times clears the
// one it counts before each round.
class UpdateDownload : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(service.isRunning()); }

    // Publishes a package in the STABLE index and lets the checker find it.
    void offer(const QString &name, const QByteArray &bytes, const QString &sha256)
    {
        // The file is written before the index that names it. The version 3.5.3 is newer than the
        // checker's 3.5.2, which makes it an offer; the digest is published as given, so tests can
        // hand in a wrong one.
        service.writeFile("files/" + name, bytes);
        service.writeJson(UpdateService::product() + "3.5/STABLE/index.json",
                          {metadata("3.5.3", {}, service.url("files/notes.md")),
                           packageObject(name, service.url("files/" + name), DownloadBinary::hostPlatformTag(),
                                         sha256, bytes.size())});
        // A spy for this call alone, so a second offer() in the same test waits for its own
        // announcement and not for an earlier one.
        QSignalSpy available(&checker, &DownloadBinary::updateAvailable);
        checker.startCheck();
        ASSERT_TRUE(available.wait(20000));
    }

    QString target(const QString &name = "package.zip") const { return downloads.filePath(name); }
    // Hidden files count as well, so a leftover temporary file can't go unnoticed.
    QStringList filesLeft() const { return QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden); }

    // Runs the download of the offered package into target() until one of
    // its end signals.
    void download(const QString &targetName = "package.zip")
    {
        // The answer must be ready before the start, since the file dialog opens and is answered
        // before installLastAssetDetached returns.
        answer.fileDialog(target(targetName));
        ASSERT_TRUE(checker.installLastAssetDetached(false));
        testsupport::waitUntil(
            [&] {
                // A failure or a digest mismatch ends the wait at once. A finished download does
                // not: the launcher's answer follows, so with finished at 1 and both launch
                // signals at 0 the wait goes on. Old entries in these spies would end it too
                // early.
                return finished.size() + failed.size() + verification.size() > 0 &&
                       (failed.size() + verification.size() > 0 || launched.size() + launchFailed.size() > 0);
            },
            std::chrono::seconds(30));
    }

    // The service comes first among the members and so outlives the checker that may still have
    // requests to it.
    UpdateService service;
    // Records the path it is given instead of opening the file; its accept flag lets a test play a
    // refusal.
    RecordingLauncher launcher;
    QTemporaryDir downloads;
    DownloadBinary checker{"3.5.2", nullptr};
    DialogAnswer answer;
    QSignalSpy started{&checker, &DownloadBinary::downloadStarted};
    QSignalSpy progress{&checker, &DownloadBinary::downloadProgress};
    QSignalSpy finished{&checker, &DownloadBinary::downloadFinished};
    QSignalSpy failed{&checker, &DownloadBinary::downloadFailed};
    QSignalSpy verification{&checker, &DownloadBinary::verificationFailed};
    QSignalSpy launched{&checker, &DownloadBinary::installerLaunched};
    QSignalSpy launchFailed{&checker, &DownloadBinary::installerLaunchFailed};
};

} // namespace

TEST_F(UpdateDownload, VerifiedPackageIsHandedToTheLauncher)
{
    // The extra 17 bytes keep the size from being a round number of blocks, so the last, partly
    // filled piece has to arrive and be written too.
    const QByteArray bytes = packageBytes(3 * 1024 * 1024 + 17);
    // Upper case in colon-separated pairs: the same digest.
    QString digest;
    const QString plain = sha256Of(bytes).toUpper();
    // 64 hex digits become 32 pairs with 31 colons between them. Together with the outer blanks
    // this tests that the published text is brought into one form before the comparison.
    for (int i = 0; i < plain.size(); i += 2)
        digest += (i ? ":" : "") + plain.mid(i, 2);
    offer("VEDavaza-3.5.3.zip", bytes, " " + digest + " ");
    download();

    ASSERT_EQ(failed.size() + verification.size(), 0)
        << (failed.isEmpty() ? "" : failed[0][0].toString().toStdString());
    EXPECT_TRUE(answer.seen());
    // The download folder does not exist here: the dialog keeps the name.
    EXPECT_EQ(QFileInfo(answer.text).fileName(), "VEDavaza-3.5.3.zip");
    // The filter follows the ending of the package name.
    EXPECT_EQ(answer.nameFilters, QStringList{"Fichier (*.zip)"});
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toUrl(), QUrl(service.url("files/VEDavaza-3.5.3.zip")));
    EXPECT_EQ(started[0][1].toString(), target());
    // The number of progress signals depends on how the data arrives, so only the last one is
    // compared: received and total both equal the package size.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last()[0].toLongLong(), bytes.size());
    EXPECT_EQ(progress.last()[1].toLongLong(), bytes.size());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toString(), target());
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0][0].toString(), target());
    EXPECT_EQ(launcher.paths, QStringList{target()});
    EXPECT_EQ(readFile(target()), bytes);
    // The package is the only file, so nothing temporary stays behind after a success either.
    EXPECT_EQ(filesLeft(), QStringList{"package.zip"});
}

// A digest is required: a package published without one is refused in the same way as one with a
// wrong digest.
TEST_F(UpdateDownload, WrongOrMissingDigestIsNeverOpened)
{
    const QByteArray bytes = packageBytes(200000);
    struct Row { const char *label, *digest; };
    const Row rows[] = {{"wrong digest", "00ff"}, {"no digest", ""}};
    for (const Row &row : rows) {
        offer("p.zip", bytes, row.digest);
        // Without this, the entry of the first row would end the second wait before its download
        // is done.
        verification.clear();
        download(QString("%1.zip").arg(row.digest[0] ? "wrong" : "none"));
        ASSERT_EQ(verification.size(), 1) << row.label;
        // The signal carries the published text first and the digest worked out from the received
        // bytes second.
        EXPECT_EQ(verification[0][0].toString(), row.digest) << row.label;
        EXPECT_EQ(verification[0][1].toString(), sha256Of(bytes)) << row.label;
    }
    // The digest is tested before downloadFinished is sent, so a refused package never counts as
    // finished.
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(launcher.paths.isEmpty());
}

// One offer serves all four rows, which also shows that a failed download leaves the offer usable
// for another try.
TEST_F(UpdateDownload, FailedTransfersLeaveNoFile)
{
    const QByteArray bytes = packageBytes(2 * 1024 * 1024);
    offer("p.zip", bytes, sha256Of(bytes));
    const QString path = "/files/p.zip";
    // A null error means that the text comes from the network layer and only has to be there; a
    // given one is compared exactly.
    struct Row { const char *label; QJsonObject rule; const char *error; };
    // The first two rows stop after 100000 of 2097152 bytes, one by ending the transfer and one by
    // going silent. The third would leave HTTPS, which is refused, and the fourth leads to a file
    // that does not exist.
    const Row rows[] = {
        {"truncated transfer", {{path, QJsonObject{{"truncate", 100000}}}}, nullptr},
        {"stalled transfer", {{path, QJsonObject{{"stall_after", 100000}}}}, "Téléchargement annulé."},
        {"redirect to plain HTTP", {{path, QJsonObject{{"redirect", "http://127.0.0.1:9/p.zip"}}}}, nullptr},
        {"missing package", {{path, QJsonObject{{"redirect", service.url("files/none.zip")}}}}, nullptr},
    };
    // 1.5 s without data ends the stalled row quickly, well within the 30 s that download() waits.
    checker.setDownloadTransferTimeout(1500);
    for (const Row &row : rows) {
        service.setBehaviour(row.rule);
        failed.clear();
        download();
        ASSERT_EQ(failed.size(), 1) << row.label;
        const QString error = failed[0][0].toString();
        if (row.error)
            EXPECT_EQ(error, row.error) << row.label;
        else
            EXPECT_FALSE(error.isEmpty()) << row.label;
        EXPECT_TRUE(filesLeft().isEmpty()) << row.label << ": " << filesLeft().join(", ").toStdString();
    }
    EXPECT_TRUE(verification.isEmpty());
    EXPECT_TRUE(launcher.paths.isEmpty());
}

// The 4 MiB package meets a limit of 1 MiB, so the transfer itself is fine and the writing fails.
TEST_F(UpdateDownload, FullDiskFailsTheCommit)
{
    const QByteArray bytes = packageBytes(4 * 1024 * 1024);
    offer("p.zip", bytes, sha256Of(bytes));
    {
        // Set only after offer(), because this process also writes the package into the service's
        // folder and would hit the limit there. The block lifts it again before the results are
        // looked at.
        testsupport::FileSizeLimit limit(1024 * 1024);
        // Without an active limit the download would simply succeed and the test would prove
        // nothing.
        ASSERT_TRUE(limit.active);
        download();
    }
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), "Échec de l’enregistrement du fichier.");
    EXPECT_TRUE(filesLeft().isEmpty()) << filesLeft().join(", ").toStdString();
    EXPECT_TRUE(launcher.paths.isEmpty());
}

TEST_F(UpdateDownload, CancelledTargetDialogSendsNothing)
{
    offer("p.zip", "x", sha256Of("x"));
    answer.fileDialog({});
    // The call returns true although the dialog is cancelled; the cancel is told only by
    // downloadFailed, which has been sent by the time it returns.
    ASSERT_TRUE(checker.installLastAssetDetached(false));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), "Opération annulée par l’utilisateur.");
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(service.requests().filter("files/p.zip").size(), 0);
}

// The texts the user reads are translatable in DownloadBinary's context,
// whichever part of the updater shows them.
TEST_F(UpdateDownload, TextsKeepTheCheckersTranslationContext)
{
    struct Translator : QTranslator
    {
        // A QTranslator with no file loaded reports itself as empty; this makes it count as
        // filled.
        bool isEmpty() const override { return false; }
        // Brackets mark what was translated in this context. A null string for other contexts lets
        // Qt fall back to the source text, so a text asked for under another class name shows up
        // without brackets.
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            return QLatin1String(context) == "DownloadBinary" ? "[" + QString::fromUtf8(source) + "]" : QString();
        }
    } translator;
    QCoreApplication::installTranslator(&translator);
    offer("p.zip", "x", sha256Of("x"));
    answer.fileDialog({});
    checker.installLastAssetDetached(false);
    // Opened directly, without a download, just to read its title.
    checker.showDownloadProgress({}, "p.zip");
    QString title;
    // The window has no parent, so it is found among the top-level widgets. Its title has to be
    // read before closeProgressDialog.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<QProgressDialog *>(w))
            title = p->windowTitle();
    checker.closeProgressDialog();
    // Removed before the comparisons, so an early return from a failed ASSERT can't leave it
    // installed.
    QCoreApplication::removeTranslator(&translator);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), "[Opération annulée par l’utilisateur.]");
    EXPECT_EQ(title, "[Téléchargement en cours…]");
}

TEST_F(UpdateDownload, RefusedLaunchIsReported)
{
    const QByteArray bytes = packageBytes(1000);
    offer("p.zip", bytes, sha256Of(bytes));
    launcher.accept = false;
    download();
    ASSERT_EQ(launchFailed.size(), 1);
    EXPECT_EQ(launchFailed[0][0].toString(), "Impossible d’ouvrir le fichier téléchargé.");
    // The download itself succeeded, so both its end and the refused launch are reported.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(QFile::exists(target())) << "the verified file stays";
}

TEST_F(UpdateDownload, QuitsShortlyAfterTheLaunchWhenAsked)
{
    const QByteArray bytes = packageBytes(1000);
    offer("p.zip", bytes, sha256Of(bytes));
    answer.fileDialog(target());
    // Started from inside the loop that runs below, because the quit is meant for that loop and
    // would be lost if it came before the loop was running.
    QTimer::singleShot(0, &checker, [&] {
        checker.startDownload(QUrl(service.url("files/p.zip")), "p.zip", sha256Of(bytes), true, false, true);
    });
    // The application's own loop: the launch ends it (closing the file
    // dialog must not).
    EXPECT_EQ(updatetest::runApplicationLoop(std::chrono::seconds(20)), 0);
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(UpdateDownload, StartingACheckAbandonsTheDownload)
{
    const QByteArray bytes = packageBytes(1024 * 1024);
    offer("p.zip", bytes, sha256Of(bytes));
    // Keeps the download under way until the new check starts; a complete transfer would leave
    // nothing to abandon.
    service.setBehaviour({{"/files/p.zip", QJsonObject{{"stall_after", 100000}}}});
    answer.fileDialog(target());
    ASSERT_TRUE(checker.installLastAssetDetached(false));
    ASSERT_EQ(started.size(), 1);
    // Waits until the service has seen the request, so that the check interrupts a real transfer
    // and not one still to be sent.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !service.requests().filter("/files/p.zip").isEmpty(); }));
    QSignalSpy available(&checker, &DownloadBinary::updateAvailable);
    checker.startCheck();
    ASSERT_TRUE(available.wait(20000));
    EXPECT_TRUE(failed.isEmpty()) << "an abandoned download reports nothing";
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(UpdateDownload, ProgressWindowWithoutALength)
{
    const QByteArray bytes = packageBytes(1024 * 1024);
    offer("p.zip", bytes, sha256Of(bytes));
    service.setBehaviour({{"/files/p.zip", QJsonObject{{"no_length", true}}}});
    answer.fileDialog(target());
    // The name is left empty on purpose: the window then shows p.zip, taken from the address.
    checker.startDownload(QUrl(service.url("files/p.zip")), QString(), sha256Of(bytes), false, true, true);
    // Without a dialog parent the progress window is a top-level one.
    QProgressDialog *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<QProgressDialog *>(w))
            shown = p;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Téléchargement de la mise à jour");
    EXPECT_EQ(shown->labelText(), "Téléchargement du paquet\nFichier : p.zip");
    // The window is deleted by the checker, so after the end only this guarded pointer may be used
    // and no longer the plain one.
    QPointer<QProgressDialog> watched = shown;
    // No length announced: the busy indicator.
    checker.updateDownloadProgress(0, -1);
    // A maximum of 0 is how QProgressDialog shows a busy bar. The call above passes -1 as total by
    // hand, so this does not depend on when data arrives.
    EXPECT_EQ(shown->maximum(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return launched.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return watched.isNull(); })) << "closed and deleted at the end";
}

TEST_F(UpdateDownload, ChangelogOfTheOfferedRelease)
{
    // Set for the whole process, and not put back at the end of the test.
    QCoreApplication::setApplicationVersion("3.5.2");
    service.writeFile("files/notes.md", "# Notes\n\n- corrigé");
    offer("p.zip", "x", sha256Of("x"));
    QSignalSpy ready(&checker, &DownloadBinary::changelogReady);
    checker.fetchChangelog(false);
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_EQ(ready[0][0].toString(), "# Notes\n\n- corrigé");
    EXPECT_TRUE(service.requests().contains("GET /files/notes.md AutoUpdate/3.5.2"));

    // No major release: its address is empty, the answer is at once.
    checker.fetchChangelog(true);
    // Counted without running the event loop, so the signal was sent during the call. Waiting for
    // it here would miss it.
    ASSERT_EQ(ready.size(), 2);
    EXPECT_EQ(ready[1][0].toString(), QString());

    testsupport::LogCapture log;
    // The notes can no longer be fetched. The answer still comes, with an empty text, and the
    // reason goes to the log, so a caller waiting for changelogReady is not left hanging.
    QFile::remove(service.root() + "/files/notes.md");
    checker.fetchChangelog(false);
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_EQ(ready[2][0].toString(), QString());
    EXPECT_EQ(log.lines().filter("[WARN] Auto Update :: changelog fetch :: ").size(), 1);
}

// Case, blanks and colons in the published digest don't matter. Line breaks and tabs are not
// removed and make it differ, and an empty text matches nothing.
TEST(DownloadTexts, DigestComparison)
{
    const QString digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    struct Row { const char *label; QString expected; bool matches; };
    const Row rows[] = {
        {"same text", digest, true},
        {"upper case", digest.toUpper(), true},
        {"blanks between groups", "9f86d081 884c7d65 9a2feaa0 c55ad015 a3bf4f1b 2b0b822c d15d6c15 b0f00a08", true},
        {"colon pairs", "9F:86:D0:81:88:4C:7D:65:9A:2F:EA:A0:C5:5A:D0:15:A3:BF:4F:1B:2B:0B:82:2C:D1:5D:6C:15:B0:F0:0A:08",
         true},
        {"line break inside", digest.left(10) + "\n" + digest.mid(10), false},
        {"tab at the end", digest + "\t", false},
        {"other digest", QString(digest).replace(0, 1, "0"), false},
        {"empty", "", false},
    };
    // The published text goes first and is the one brought into form; the second is the computed
    // digest in plain lower case.
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::sha256Matches(row.expected, digest), row.matches) << row.label;
}

TEST(DownloadTexts, ByteSizesAndDurations)
{
    struct Size { qint64 bytes; const char *text; };
    // A unit starts at 1024 of the one below, so 1023 stays in octets. Three digits are shown:
    // 1536 / 1024 gives 1.50 and 10485760 gives 10.0. To is the largest unit, so 2048 To is not
    // carried further, and negative values stay in octets. The shift by 40 needs the LL, as it
    // goes beyond int.
    const Size sizes[] = {{512, "512 octets"},     {1023, "1023 octets"},         {1024, "1.00 Ko"},
                          {1536, "1.50 Ko"},       {10485760, "10.0 Mo"},          {-5, "-5 octets"},
                          {0, "0 octets"},         {1536LL * 1024 * 1024, "1.50 Go"}, {2048LL << 40, "2048 To"}};
    for (const Size &s : sizes)
        EXPECT_EQ(DownloadBinary::formatByteSize(s.bytes), s.text) << s.bytes;

    struct Duration { qint64 seconds; const char *text; };
    // Hours appear only when there are some: 3723 s is 1 h, 2 min and 3 s, and 750 s is 12 min 30
    // s. Minutes get a leading zero only after hours, and a negative time shows as 0:00.
    const Duration durations[] = {{3600, "1:00:00"}, {3723, "1:02:03"}, {59, "0:59"}, {750, "12:30"}, {-5, "0:00"}};
    for (const Duration &d : durations)
        EXPECT_EQ(DownloadBinary::formatDuration(d.seconds), d.text) << d.seconds;
}
