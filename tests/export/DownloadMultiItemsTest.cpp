/*
 * Drives a row that downloads several files one after another, against a local Python server whose
 * request path picks the reply: a normal file, a wrong digest, an HTTP error, a flaky or a slow
 * transfer. Each test builds a row from item lists, and most then start it and let the event loop
 * run until the row's state, its label, a log line or a file on disk shows the expected step.
 * Results are read from the done and failed lists and checked against what is really in the output
 * folder. The server and its request log are shared by the whole suite, while the output folder
 * belongs to one test.
 */
#include "export/download/DownloadMultiItems_Presentation.h"

#include "app/SqueezeLabel.h"
#include "tests/common/DesktopUrlRecorder.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PythonServer.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DownloadMultiItemsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist first, as the server is given a log path inside it.
        dir = std::make_unique<QTemporaryDir>();
        server = std::make_unique<testsupport::PythonServer>(QString(VZ_SOURCE_DIR) + "/tests/export/download_server.py",
                                                             QStringList{"--log", dir->filePath("requests.log")});
    }
    static void TearDownTestSuite()
    {
        // Reverse order of the setup: the server goes before the directory that holds its log.
        server.reset();
        dir.reset();
    }
    // A failed assertion here makes GoogleTest skip the test body, so no test runs against port 0.
    void SetUp() override { ASSERT_NE(server->port(), 0); }

    // The path chooses how the server answers and the name is the target inside this test's
    // folder; the two are independent, so several items can fetch the same path. The path is
    // substituted last, so a percent sign in it is not taken for a placeholder.
    RecordingPathInfo item(const QString &path, const QString &name, const QString &sizeKb = {})
    {
        RecordingPathInfo info;
        info.setUrl(QString("http://127.0.0.1:%1%2").arg(server->port()).arg(path));
        info.setFilePath(out.filePath(name));
        info.setFileName(name);
        info.setSize(sizeKb);
        return info;
    }

    // Finished does not mean successful: a row whose items were given up ends here too, so callers
    // still check both lists.
    static bool waitFinished(DownloadMultiItems_Presentation &row)
    {
        return testsupport::waitUntil([&] { return row.isFinished(); }, std::chrono::seconds(30));
    }

    // The workers' files beside their targets, while a transfer runs.
    QStringList partFiles() const { return QDir(out.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden); }

    // Lowercase hex, the form in which the row records an item's digest.
    static QString sha(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }

    static std::unique_ptr<QTemporaryDir> dir;
    static std::unique_ptr<testsupport::PythonServer> server;
    // GoogleTest builds a new fixture for each test, so files left by one test cannot satisfy or
    // upset another.
    QTemporaryDir out;
};

std::unique_ptr<QTemporaryDir> DownloadMultiItemsTest::dir;
std::unique_ptr<testsupport::PythonServer> DownloadMultiItemsTest::server;

TEST_F(DownloadMultiItemsTest, SummariesOfTheWindowsConstructor)
{
    // The three-argument constructor takes the failed items first and the finished ones second.
    // The rows here are never shown, so isVisible() would be false for every button; isHidden()
    // tells whether a button was hidden explicitly.
    const DownloadMultiItems_Presentation doneOnly({}, {item("/file", "a"), item("/file", "b")}, out.path());
    EXPECT_EQ(doneOnly.fileNameLabel->text(), "2 fichiers téléchargés");
    EXPECT_TRUE(doneOnly.tryAgainButton->isHidden());
    EXPECT_TRUE(doneOnly.isFinished());
    EXPECT_FALSE(doneOnly.openRepButton->isHidden());

    const DownloadMultiItems_Presentation failedOnly({item("/file", "a"), item("/file", "b")}, {}, out.path());
    EXPECT_EQ(failedOnly.fileNameLabel->text(), "2 fichiers en erreurs");
    EXPECT_FALSE(failedOnly.tryAgainButton->isHidden());

    // One failed and one finished item: the total is the sum of both lists, hence 1 / 2.
    const DownloadMultiItems_Presentation part({item("/file", "a")}, {item("/file", "b")}, out.path());
    EXPECT_EQ(part.fileNameLabel->text(), "1 / 2 fichiers téléchargés");

    // With two arguments the items are still to be fetched, so the row is neither started nor
    // finished.
    const DownloadMultiItems_Presentation first({item("/file", "a"), item("/file", "b")}, out.path());
    EXPECT_EQ(first.fileNameLabel->text(), "2 fichiers");
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(first.isStarted());
}

TEST_F(DownloadMultiItemsTest, FileHashRequestAddedThroughTheQuery)
{
    // The parameter is added with "?" or, after an existing query, with "&", and the %20 must stay
    // encoded. The exe, dmg and zip addresses come back unchanged, even with a query, and a
    // file_hash already present keeps its value, here 0.
    const QList<QPair<QString, QString>> rows{
        {"http://h/f.ztvideo", "http://h/f.ztvideo?file_hash=1"},
        {"http://h/f.ztvideo?key=a%20b", "http://h/f.ztvideo?key=a%20b&file_hash=1"},
        {"http://h/setup.exe", "http://h/setup.exe"},
        {"http://h/p.dmg", "http://h/p.dmg"},
        {"http://h/a.zip?x=1", "http://h/a.zip?x=1"},
        {"http://h/f?file_hash=0", "http://h/f?file_hash=0"},
    };
    for (const auto &[url, expected] : rows)
        EXPECT_EQ(DownloadMultiItems_Presentation::withFileHashRequest(url), expected) << url.toStdString();
    EXPECT_EQ(DownloadMultiItems_Presentation::maskUrlQuery("http://h/f?key=secret"), "http://h/f?<query>");
}

TEST_F(DownloadMultiItemsTest, DownloadsEveryItemInKibibytesAndRecordsItsDigest)
{
    DownloadMultiItems_Presentation row({item("/file", "a.bin", "100"), item("/nodigest", "b.bin", "100"),
                                         item("/file", "c.bin", "100")},
                                        {}, out.path());
    row.start_downloading_item();
    // The bar's range comes from the announced sizes, 3 x 100, not from what the server sends.
    EXPECT_EQ(row.progressBar->maximum(), 300);
    EXPECT_FALSE(row.stopButton->isHidden());
    ASSERT_TRUE(waitFinished(row));
    ASSERT_EQ(row.doneItems().size(), 3);
    EXPECT_TRUE(row.failedItems().isEmpty());
    // This includes b.bin, fetched from /nodigest: its recorded digest must match the file on disk
    // as well.
    for (const RecordingPathInfo &done : row.doneItems())
        EXPECT_EQ(done.sha256(), sha(done.filePath())) << done.fileName().toStdString();
    // The label counts what was received, 3 x 64 = 192, and not the announced 300.
    EXPECT_EQ(row.downloadInfoLabel->text(), "3 / 3 fichier(s) - 192 ko");
    EXPECT_TRUE(row.isSuccessful());
    // Each request asked the server for the file's digest.
    QFile log(dir->filePath("requests.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // A lower bound, because other tests of the suite write to the same log. The space after the 1
    // ends the address in the request line, so the parameter must come last.
    EXPECT_GE(log.readAll().count("?file_hash=1 "), 3);
}

TEST_F(DownloadMultiItemsTest, FailedItemIsRetriedWithDoublingWaitsThenGivenUp)
{
    testsupport::LogCapture log;
    DownloadMultiItems_Presentation row({item("/flaky/never/99", "a.bin"), item("/flaky/second/1", "b.bin")}, {},
                                        out.path());
    // Set before the start so that the first wait already uses it.
    row.setBackoffBaseMs(10);
    row.start_downloading_item();
    ASSERT_TRUE(waitFinished(row));
    // The waits are 10, 20, 40, 80 and 160 ms, 310 ms in all.
    for (int retry = 1; retry <= 5; ++retry)
        EXPECT_TRUE(log.has(QString("error :: retry %1 in %2 ms :: ").arg(retry).arg(10 << (retry - 1))));
    // Five retries after the first attempt make six attempts, then the item is given up once.
    EXPECT_FALSE(log.has("error :: retry 6 in"));
    EXPECT_EQ(log.count("error :: item failed :: "), 1);
    // The second item starts again from no retry: it needs one and passes.
    ASSERT_EQ(row.failedItems().size(), 1);
    EXPECT_EQ(row.failedItems().first().fileName(), "a.bin");
    ASSERT_EQ(row.doneItems().size(), 1);
    EXPECT_EQ(row.doneItems().first().fileName(), "b.bin");
    // Once for each item: a count carried over from a.bin would have left b.bin without a first
    // retry.
    EXPECT_EQ(log.count("error :: retry 1 in 10 ms :: "), 2);
}

TEST_F(DownloadMultiItemsTest, StopDuringTheBackoffCancelsTheRetry)
{
    testsupport::LogCapture log;
    DownloadMultiItems_Presentation row({item("/flaky/stopped/99", "a.bin")}, {}, out.path());
    // Long enough for the pause to fall within the wait, which begins once the retry line is
    // logged.
    row.setBackoffBaseMs(200);
    row.start_downloading_item();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("error :: retry 1 in 200 ms"); }));
    row.pause();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has("[INFO] Download Multi Items Presentation :: retry cancelled (stopped during backoff)"); }));
    EXPECT_FALSE(log.has("error :: retry 2 in"));
}

TEST_F(DownloadMultiItemsTest, DigestMismatchGivesTheItemUp)
{
    DownloadMultiItems_Presentation row({item("/baddigest", "a.bin"), item("/file", "b.bin")}, {}, out.path());
    row.setBackoffBaseMs(10);
    row.start_downloading_item();
    ASSERT_TRUE(waitFinished(row));
    ASSERT_EQ(row.failedItems().size(), 1);
    EXPECT_EQ(row.failedItems().first().fileName(), "a.bin");
    // Giving up the first item does not end the queue: the next one is still fetched.
    ASSERT_EQ(row.doneItems().size(), 1);
    EXPECT_EQ(row.doneItems().first().fileName(), "b.bin");
    // The wrong bytes never took the item's name.
    EXPECT_FALSE(QFile::exists(out.filePath("a.bin")));
    EXPECT_TRUE(row.downloadInfoLabel->text().contains(
        "échec de a.bin (Fichier corrompu : empreinte SHA-256 différente de celle annoncée), aucun fichier écrit"))
        << row.downloadInfoLabel->text().toStdString();
}

// A failure after a success: the finished file stays, through the retries,
// the giving up and a restart of the row the window makes of it; the label
// says what failed and that nothing was written for it.
TEST_F(DownloadMultiItemsTest, FailedItemNeverRemovesAFinishedOne)
{
    const RecordingPathInfo a = item("/file", "a.bin");
    const RecordingPathInfo b = item("/status/500/html", "b.bin");
    DownloadMultiItems_Presentation row({a, b}, {}, out.path());
    row.setBackoffBaseMs(10);
    row.start_downloading_item();
    ASSERT_TRUE(waitFinished(row));
    ASSERT_EQ(row.doneItems().size(), 1);
    ASSERT_EQ(row.failedItems().size(), 1);
    ASSERT_TRUE(QFile::exists(a.filePath()));
    // Taken before the restart, so that the comparison at the end shows the finished file was left
    // as it was.
    const QString digest = sha(a.filePath());
    EXPECT_EQ(row.doneItems().first().sha256(), digest);
    // Only the finished file counts, in the number and in the 64 ko.
    EXPECT_EQ(row.downloadInfoLabel->text(),
              "1 / 2 fichier(s) - 64 ko - échec de b.bin (Erreur HTTP 500 : le serveur n'a pas envoyé le fichier), aucun fichier écrit");

    DownloadMultiItems_Presentation again(row.failedItems(), row.doneItems(), out.path());
    again.setBackoffBaseMs(10);
    QTest::mouseClick(again.tryAgainButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return again.isFinished() && again.failedItems().size() == 1; },
                                       std::chrono::seconds(30)));
    EXPECT_EQ(sha(a.filePath()), digest);
    EXPECT_FALSE(QFile::exists(b.filePath()));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(DownloadMultiItemsTest, PauseThenResumeStartsTheItemAfresh)
{
    DownloadMultiItems_Presentation row({item("/slow", "slow.bin")}, {}, out.path());
    row.start_downloading_item();
    // A partial file proves that the transfer is under way, so the pause interrupts a running
    // worker and not a start still pending.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !partFiles().isEmpty(); }));
    row.pause();
    EXPECT_EQ(row.downloadInfoLabel->text(), "En pause - reprise au prochain démarrage");
    EXPECT_EQ(row.tryAgainButton->text(), "Reprendre");
    EXPECT_FALSE(row.tryAgainButton->isHidden());
    EXPECT_TRUE(row.isPaused());
    // The stopped worker's error only updates the buttons; the partial file
    // goes with it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return partFiles().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(out.filePath("slow.bin")));
    EXPECT_TRUE(row.doneItems().isEmpty());

    QTest::mouseClick(row.tryAgainButton, Qt::LeftButton);
    EXPECT_FALSE(row.isPaused());
    EXPECT_TRUE(row.isStarted());
    EXPECT_FALSE(row.stopButton->isHidden());
    // The earlier partial file was seen to disappear, so this one can only come from the new
    // transfer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !partFiles().isEmpty(); }));
    // Ends the restarted transfer before the row and its folder go.
    row.stop();
}

TEST_F(DownloadMultiItemsTest, StopButtonAsksThenStops)
{
    DownloadMultiItems_Presentation row({item("/slow", "slow.bin")}, {}, out.path());
    row.show();
    row.start_downloading_item();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !partFiles().isEmpty(); }));
    testsupport::DialogAnswer confirm;
    // The answer is prepared before the click, because a modal question keeps mouseClick() from
    // returning until it is closed.
    confirm.messageBox("Oui");
    QTest::mouseClick(row.stopButton, Qt::LeftButton);
    EXPECT_EQ(confirm.text, "Confirmer l'arrêt du téléchargement ?");
    // The aborted worker's error shows the user's stop; the row waits to be
    // tried again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return row.downloadInfoLabel->text() == "Arrêt Utilisateur"; }));
    EXPECT_FALSE(row.tryAgainButton->isHidden());
    EXPECT_TRUE(row.stopButton->isHidden());
    EXPECT_FALSE(row.isSuccessful());
    EXPECT_FALSE(QFile::exists(out.filePath("slow.bin")));
    // Waited for separately, since the label may change before the partial file is gone.
    EXPECT_TRUE(testsupport::waitUntil([&] { return partFiles().isEmpty(); }));
}

TEST_F(DownloadMultiItemsTest, OpenShowsTheDestinationFolder)
{
    testsupport::DesktopUrlRecorder opened;
    DownloadMultiItems_Presentation row({}, {item("/file", "a.bin")}, out.path());
    QTest::mouseClick(row.openRepButton, Qt::LeftButton);
    row.open();
    // One address from the button and one from the direct call, on a row that was never started.
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(out.path()));
    EXPECT_FALSE(row.isError());
}

} // namespace
