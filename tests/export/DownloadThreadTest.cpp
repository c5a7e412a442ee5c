/*
 * Runs the download worker against local test servers and checks both what it signals and what it
 * leaves on disk. Each test goes through download(), which starts a worker on the fixture's
 * target, waits for its end and then delivers the queued signals into an Outcome. The servers are
 * shared by the whole suite, while the output folder and the target are new for each test. The
 * cases cover server answers, broken transfers, a stop, certificate trust and disks that refuse
 * the file.
 */
#include "export/download/ZTDownload_thread.h"
#include "export/download/ZTDownloadTarget.h"

#include "app/base/DeploymentSettings.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SmallTmpfs.h"
#include "tests/export/DownloadServers.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the body expected from /file, so it has to match what the server script sends byte for
// byte. Byte i is (7i + 3) mod 256: 3, 10, 17 and so on, repeating after 256 bytes.
QByteArray servedFile()
{
    QByteArray data(65536, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + 3) % 256);
    return data;
}

// The row side of a download: a local path and the output file.
struct Target : ZTDownloadTarget
{
    QString path;
    QFile file;
    QString fileName() const override { return path; }
    // Hands out a reference, so the worker uses the same QFile that download() closes afterwards.
    QFile &outputFile() override { return file; }
};

// What the worker reported, collected on the test's thread through queued
// connections once the worker has ended.
struct Outcome
{
    // A count rather than a flag, so a signal sent twice fails the test.
    int finished = 0;
    QString digest;
    QStringList errors;
    qint64 lastReceived = 0;
    int progress = 0;
};

class DownloadThreadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { servers = std::make_unique<exporttest::DownloadServers>(); }
    static void TearDownTestSuite() { servers.reset(); }
    void SetUp() override
    {
        // Checked first because url() needs both servers; a failed assertion here keeps the test
        // body from running.
        ASSERT_TRUE(servers->ok());
        // Written again before each test, since the HTTPS test replaces the CA entry.
        servers->trustTestCa();
        target.path = out.filePath("item.bin");
    }
    void TearDown() override { DeploymentSettings::setPathOverride({}); }

    static QString url(const QString &path, bool tls = false) { return servers->url(path, tls); }
    // Every file of the target's folder: the worker's own file beside the
    // target must never outlive the transfer.
    QStringList filesOfTheFolder() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden); }

    // Runs one whole transfer on the fixture's target. whileRunning is called on the test's thread
    // between start() and wait(), which is the place to act on a worker that is still busy.
    Outcome download(const QString &address, const std::function<void(ZTDownload_thread &)> &whileRunning = {},
                     long lowSpeedTime = 30)
    {
        ZTDownload_thread worker(&target, address);
        worker.setLowSpeedTime(lowSpeedTime);
        Outcome outcome;
        // Lives in the test's thread and serves as the context of the connections. Without it the
        // lambdas would run in the emitting thread and change outcome from there.
        QObject receiver;
        QObject::connect(&worker, &ZTDownload_thread::download_finished, &receiver, [&](const QString &sha) {
            ++outcome.finished;
            outcome.digest = sha;
        });
        QObject::connect(&worker, &ZTDownload_thread::download_error, &receiver,
                         [&](const QString &, const QString &message) { outcome.errors << message; });
        QObject::connect(&worker, &ZTDownload_thread::downloadProgress, &receiver, [&](qint64 received, qint64) {
            outcome.lastReceived = received;
            ++outcome.progress;
        });
        worker.start();
        if (whileRunning)
            whileRunning(worker);
        worker.wait();
        // No event loop runs here, so the queued calls are delivered by hand. This has to follow
        // wait(), or signals sent late by the worker would be missed.
        QCoreApplication::sendPostedEvents();
        // The table tests reuse one Target, so each run hands the file back closed.
        target.file.close();
        return outcome;
    }

    static std::unique_ptr<exporttest::DownloadServers> servers;
    QTemporaryDir out;
    Target target;
};

std::unique_ptr<exporttest::DownloadServers> DownloadThreadTest::servers;

// One answer of the server and its expected effect. A non-null error also means that no finish is
// expected, and digest is then not looked at.
struct AnswerCase
{
    const char *name;
    const char *path;
    const char *error;   // expected message; nullptr: finished
    bool digest;         // finished with the announced digest
    const char *content; // expected file content: "file", "json", "" (no file)
};

// A bad status wins over the body, but a JSON message is kept: /json gives "Fichier introuvable"
// alone, while /status/404/json gives "Erreur HTTP 404 : Fichier introuvable". With an
// octet-stream body the same status gets the fixed sentence instead.
const AnswerCase kAnswers[] = {
    {"OctetStreamWithDigest", "/file", nullptr, true, "file"},
    {"OctetStreamWithoutDigest", "/nodigest", nullptr, false, "file"},
    {"ApplicationJsonIsAFile", "/appjson", nullptr, false, "json"},
    {"NoContentTypeIsAFile", "/notype", nullptr, false, "file"},
    {"HtmlServerError", "/html500", "Server error 500", false, ""},
    {"HtmlErrorPage", "/html", "IO FAILED", false, ""},
    {"JsonReturnCode", "/json", "Fichier introuvable", false, ""},
    {"JsonEmptyReturnCode", "/jsonempty", "Erreur de téléchargement", false, ""},
    {"EmptyBody", "/empty", "Fichier non lisible", false, ""},
    {"FirstLineSaysError", "/errorline", "Fichier vide", false, ""},
    {"RedirectIsNotFollowed", "/redirect", "Erreur HTTP 302 : le serveur n'a pas envoyé le fichier", false, ""},
    {"RedirectWithABody", "/status/302/octet", "Erreur HTTP 302 : le serveur n'a pas envoyé le fichier", false, ""},
    {"NotFoundAsOctetStream", "/status/404/octet", "Erreur HTTP 404 : le serveur n'a pas envoyé le fichier", false, ""},
    {"ServerErrorWithoutType", "/status/500/none", "Erreur HTTP 500 : le serveur n'a pas envoyé le fichier", false, ""},
    {"NotFoundWithItsReturnCode", "/status/404/json", "Erreur HTTP 404 : Fichier introuvable", false, ""},
};

TEST_F(DownloadThreadTest, AnswersOfTheServer)
{
    const QByteArray file = servedFile();
    const QString sha = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
    for (const AnswerCase &row : kAnswers) {
        SCOPED_TRACE(row.name);
        // Removes the file of the previous row, which could otherwise pass for this row's result.
        QFile::remove(target.path);
        const Outcome outcome = download(url(row.path));
        if (row.error) {
            EXPECT_EQ(outcome.finished, 0);
            // Comparing the whole list also proves that the error was signalled exactly once.
            EXPECT_EQ(outcome.errors, QStringList{QString::fromUtf8(row.error)});
        } else {
            EXPECT_EQ(outcome.finished, 1);
            EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join("|").toStdString();
            // Without an announced digest the worker reports an empty one, and QString compares
            // null and empty as equal.
            EXPECT_EQ(outcome.digest.trimmed(), row.digest ? sha : QString());
        }
        // Whether or not the target exists, a leftover file under another name breaks this
        // comparison.
        EXPECT_EQ(filesOfTheFolder(), QFile::exists(target.path) ? QStringList{"item.bin"} : QStringList{});
        const QString content = QString::fromLatin1(row.content);
        if (content.isEmpty()) {
            EXPECT_FALSE(QFile::exists(target.path));
            continue;
        }
        QFile written(target.path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), content == "file" ? file : QByteArray("{\"a\": 1}\n"));
    }
    // The redirect was answered, never followed.
    QFile log(servers->dir.filePath("http.log"));
    // The count of 1 comes from the OctetStreamWithDigest row. The server and its log last for the
    // whole suite, so a plain HTTP request for /file made by another test before this one would be
    // counted too.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("GET /file "), 1);
}

TEST_F(DownloadThreadTest, TransferFailuresEndWithLibcurlsTextAndNoFile)
{
    struct Row
    {
        const char *name;
        QString address;
        long lowSpeedTime;
    };
    // The stalled row lowers the limit from 30 to 1 so that the test does not wait long for the
    // transfer to be given up.
    const Row rows[] = {
        {"ServerClosesMidBody", url("/cut"), 30},
        {"StalledTransferIsAbandoned", url("/stall"), 1},
        {"NobodyListens", "http://127.0.0.1:1/file", 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = download(row.address, {}, row.lowSpeedTime);
        EXPECT_EQ(outcome.finished, 0);
        // Has to stop the test on failure, because first() below needs a non-empty list.
        ASSERT_EQ(outcome.errors.size(), 1);
        // Only the presence of a text is checked, as libcurl's wording is not fixed by this test.
        EXPECT_FALSE(outcome.errors.first().isEmpty());
        EXPECT_FALSE(QFile::exists(target.path));
    }
}

TEST_F(DownloadThreadTest, StopAbortsTheTransferAndRemovesThePartialFile)
{
    testsupport::LogCapture log;
    // A failed assertion in this lambda leaves only the lambda, so download() still waits for the
    // worker and collects its signals.
    const Outcome outcome = download(url("/slow"), [&](ZTDownload_thread &worker) {
        // Bytes are on disk, under the worker's own name.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QStringList files = filesOfTheFolder();
            // Looks for a single non-empty file whatever its name, so the test does not depend on
            // how the worker names its partial file.
            return files.size() == 1 && QFileInfo(out.filePath(files.first())).size() > 0;
        }));
        worker.setStop();
    });
    EXPECT_EQ(outcome.finished, 0);
    // A stop counts as a failed transfer: one error and no finish.
    EXPECT_EQ(outcome.errors.size(), 1);
    EXPECT_FALSE(QFile::exists(target.path));
    EXPECT_TRUE(filesOfTheFolder().isEmpty()) << filesOfTheFolder().join(' ').toStdString();
    EXPECT_TRUE(log.has("[INFO] ZTDownload thread :: progress_callback :: stop thread detected"));
}

// A file already at the target stays as it was whatever ends the transfer
// badly, and only a complete, verified transfer replaces it.
TEST_F(DownloadThreadTest, FailedTransferLeavesTheFileThatWasThere)
{
    const QByteArray before("the user's own file\n");
    const auto writeBefore = [&] {
        QFile file(target.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(before), before.size());
    };
    const auto content = [&] {
        QFile file(target.path);
        // The marker tells a missing file from an empty one when the comparison fails.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    };
    struct Row
    {
        const char *name;
        const char *path;
        long lowSpeedTime;
    };
    // The rows fail at different stages: /cut breaks off during the body, while /baddigest is
    // refused for its digest.
    const Row rows[] = {
        {"cut mid-body", "/cut", 30},   {"stalled", "/stall", 1},        {"error status", "/status/500/octet", 30},
        {"error page", "/html", 30},    {"wrong digest", "/baddigest", 30}, {"first line says Error", "/errorline", 30},
        {"empty body", "/empty", 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Restores the old content for each row, so one row's damage cannot show up in the next.
        writeBefore();
        const Outcome outcome = download(url(row.path), {}, row.lowSpeedTime);
        EXPECT_EQ(outcome.finished, 0);
        EXPECT_EQ(outcome.errors.size(), 1);
        EXPECT_EQ(content(), before);
        EXPECT_EQ(filesOfTheFolder(), QStringList{"item.bin"});
    }
    // The counterpart of the rows above: the same target is replaced once a transfer succeeds, so
    // the old file did not survive merely because replacing never works.
    const Outcome replaced = download(url("/file"));
    EXPECT_EQ(replaced.finished, 1);
    EXPECT_EQ(content(), servedFile());
    EXPECT_EQ(filesOfTheFolder(), QStringList{"item.bin"});
}

TEST_F(DownloadThreadTest, HttpsIsVerifiedAgainstTheConfiguredAuthorities)
{
    const Outcome trusted = download(url("/file", true));
    EXPECT_EQ(trusted.finished, 1);
    // The last progress report reaches the full size of the body.
    EXPECT_EQ(trusted.lastReceived, 65536);
    EXPECT_GT(trusted.progress, 0);

    // Without the test CA the server's certificate is refused.
    QTemporaryDir other;
    // A second authority made the same way, which did not sign the running server's certificate.
    // The refusal therefore comes from the wrong CA and not from a missing or unreadable file.
    ASSERT_TRUE(testsupport::makeTestCertificates(other.path()));
    testsupport::writeDeploymentSettings(servers->dir.path(), {{"tls/ca_file", other.filePath("ca.pem")}});
    // The trusted transfer left its file here; without this the last check would find it.
    QFile::remove(target.path);
    const Outcome untrusted = download(url("/file", true));
    EXPECT_EQ(untrusted.finished, 0);
    ASSERT_EQ(untrusted.errors.size(), 1);
    EXPECT_FALSE(QFile::exists(target.path));
}

TEST_F(DownloadThreadTest, UnwritableTargetIsReported)
{
    target.path = out.filePath("no/such/folder/item.bin");
    const Outcome outcome = download(url("/file"));
    EXPECT_EQ(outcome.finished, 0);
    ASSERT_EQ(outcome.errors.size(), 1);
    // Only the prefix is compared, since the rest describes the cause.
    EXPECT_TRUE(outcome.errors.first().startsWith("Erreur à l'ouverture du fichier : ")) << outcome.errors.first().toStdString();
}

TEST_F(DownloadThreadTest, FullDiskIsReportedAsSuch)
{
    const QString folder = out.filePath("disk");
    testsupport::SmallTmpfs disk(folder, 256);
    // Where the small disk cannot be mounted, the test is skipped with the reason instead of
    // failing.
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    // Less room than the file, and not a whole number of the transfer's
    // chunks: the write that meets the end stores part of its chunk.
    ASSERT_TRUE(disk.leaveFree(10000));
    target.path = folder + "/item.bin";
    const Outcome outcome = download(url("/file"));
    EXPECT_EQ(outcome.finished, 0);
    EXPECT_EQ(outcome.errors, QStringList{"Erreur à l'enregistrement : disque plein"});
    // The filler alone remains, so the partly written download was removed from the full disk.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
}

// A disk with room but no free inode refuses the new file with the code of
// a full disk, and is said to be full as well.
TEST_F(DownloadThreadTest, DiskWithoutAFreeInodeIsReportedAsFull)
{
    const QString folder = out.filePath("disk");
    testsupport::SmallTmpfs disk(folder, 1024, 16);
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    ASSERT_TRUE(disk.useAllInodes());
    target.path = folder + "/item.bin";
    const Outcome outcome = download(url("/file"));
    EXPECT_EQ(outcome.finished, 0);
    // The message speaks of opening, not of saving as in the test above, because creating the file
    // fails before any byte is written.
    EXPECT_EQ(outcome.errors, QStringList{"Erreur à l'ouverture du fichier : disque plein"});
    EXPECT_FALSE(QFile::exists(target.path));
}

} // namespace
