// "Exporter" from the export controller on a generated export, the transfer
// window's scheduling and lists, and the single-file download row.
#include "export/ExportController.h"
#include "export/transfer/DownloadItem_Presentation.h"
#include "export/transfer/Download_presentation.h"
#include "export/transfer/EditTableView.h"
#include "export/transfer/EncodeItem_Presentation.h"

#include "app/base/DeploymentSettings.h"
#include "app/SqueezeLabel.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"
#include "tests/export/DownloadServers.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gives each test its own settings and export folders and a controller on the first day of the
// generated export. The sample is shared between tests, so exports must write under out and leave
// it as it is.
class StartExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex().ok) << ex().error.toStdString();
        // Sends the application's settings to a temporary folder, so that the user's own stay
        // untouched. QSettings objects that exist already keep their path, so this comes before
        // the one made below.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        // Exports take this as their target folder, which is why the copies checked later are
        // found under out.
        QSettings("Mirevo", "VEDavaza").setValue("export/lastDir", out.path());
    }
    static const testsupport::SampleExport &ex() { return testsupport::sharedSampleExport(); }

    // Hands the controller the first day's video files together with the camera to export; range
    // and format are set by each test afterwards.
    void initController(ExportController &controller, int camera = 1, const QString &at = "2024-03-15 10:00:10.000")
    {
        QList<QFileInfo> files;
        for (const QString &path : ex().days[0].videoFiles)
            files << QFileInfo(path);
        controller.init(files, camera, "1", ex().days[0].path, at);
    }

    QTemporaryDir settings;
    QTemporaryDir out;
};

TEST_F(StartExportTest, RangeErrorsAreRefusedWithTheirCodes)
{
    struct Row
    {
        const char *name;
        const char *begin, *end;
        int code;
    };
    // -1 stands both for a begin time that does not read and for one without a recording. Equal
    // begin and end give -13, as the end must lie after the begin.
    const Row rows[] = {
        {"BeginDoesNotRead", "25:00:00", "10:00:20", -1},
        {"EndDoesNotRead", "10:00:00", "xx", -2},
        {"EndNotAfterBegin", "10:00:20", "10:00:20", -13},
        {"BeginBeforeTheFirstRecording", "09:59:00", "10:00:20", -1},
        {"BeginAfterTheLastFrame", "10:05:00", "10:06:00", -1},
    };
    testsupport::RecordingDialogs boxes;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExportController controller;
        initController(controller);
        controller.setBeginTime(row.begin);
        controller.setEndTime(row.end);
        QList<int> codes;
        QObject::connect(&controller, &ExportController::error, [&](int code) { codes << code; });
        // The code is read straight after the call, without waiting: a refusal is signalled before
        // doExport() returns.
        EXPECT_FALSE(controller.doExport());
        EXPECT_EQ(codes, QList<int>{row.code});
    }
    EXPECT_EQ(boxes.texts().size(), 5);
    EXPECT_EQ(boxes.texts().first(), "Aucun enregistrement disponible à l'heure de début choisie.");
}

TEST_F(StartExportTest, FilesOfTheRange)
{
    ExportController controller;
    initController(controller);
    // A time in the gap takes the file before it; past the day's last frame
    // only an end finds the last file.
    EXPECT_EQ(controller.findFileForTime("100230", true), "1_20240315_100100");
    EXPECT_EQ(controller.findFileForTime("100000", true), "1_20240315_100000");
    // The second argument is true for a begin and false for an end: 10:05:00 gives no file for the
    // first and the 10:03:00 file for the second.
    EXPECT_EQ(controller.findFileForTime("100500", true), "");
    EXPECT_EQ(controller.findFileForTime("100500", false), "1_20240315_100300");
    EXPECT_EQ(controller.findFileForTime("095900", true), "");
    EXPECT_EQ(ExportController::lastSeekTimestamp("/no/such.ztseek"), "");
    EXPECT_EQ(ExportController::lastSeekTimestamp(ex().days[0].recordingsOf(1).last().videoIndex),
              ex().days[0].recordingsOf(1).last().frames.last().stamp);
}

TEST_F(StartExportTest, EncodedExportRunsInItsTransferWindowAndEndsInTheSucceededTab)
{
    ExportController controller;
    initController(controller);
    controller.setFormatIndex(2); // MJPEG (.avi)
    // Three seconds across 10:01:00, where another file of camera 1 starts, so the export has to
    // join frames of two files.
    controller.setBeginTime("10:00:58");
    controller.setEndTime("10:01:01");
    QSignalSpy closed(&controller, &ExportController::requestClose);
    // True means that the export was accepted and started; the result comes later and is awaited
    // below.
    ASSERT_TRUE(controller.doExport());
    EXPECT_EQ(closed.count(), 1);
    Download_presentation *window = controller.lastTransferWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Téléchargement");
    EXPECT_EQ(window->size(), QSize(1080, 768));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->rows(DownloadPresentationModel::Kind::Succeeded).size() == 1; },
                                       std::chrono::seconds(60)));
    EXPECT_TRUE(window->rows(DownloadPresentationModel::Kind::Running).isEmpty());
    EXPECT_EQ(window->form().tabWidget->tabText(0), "Réussis (1)");
    const QString output = controller.outputFilePath();
    const auto info = testsupport::probeMedia(output);
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    // 25 frames a second for 3 seconds, plus the frame at the end itself: 76.
    EXPECT_EQ(info.stream("video")->frames, 3 * 25 + 1);
    window->grab().save(QString(VZ_BINARY_DIR) + "/tests/export/transfer_window_success.png");

    // Exporting again to the same file asks first; No changes nothing.
    const QDateTime written = QFileInfo(output).lastModified();
    // Takes the place of the question box for the rest of the test, so no dialog waits for a user;
    // the answer is no until answerYes is set.
    testsupport::RecordingDialogs question;
    testsupport::LogCapture log;
    EXPECT_FALSE(controller.doExport());
    EXPECT_EQ(question.titledTexts(), QStringList{"Exportation | Le fichier « " + QFileInfo(output).fileName() +
                                                  " » existe déjà.\nVoulez-vous l'écraser ?"});
    EXPECT_TRUE(question.asked.value(0).noByDefault);
    EXPECT_TRUE(log.has("écrasement refusé par l'utilisateur"));
    // The unchanged time shows that the refusal came before anything was written to the file.
    EXPECT_EQ(QFileInfo(output).lastModified(), written);
    question.answerYes = true;
    EXPECT_TRUE(controller.doExport());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            auto *w = controller.lastTransferWindow();
            // The first window still holds its own succeeded row and would meet the condition at
            // once, so the wait asks for a different window.
            return w && w != window && w->rows(DownloadPresentationModel::Kind::Succeeded).size() == 1;
        },
        std::chrono::seconds(60)));
    controller.lastTransferWindow()->close();
    window->close();
}

// A raw export copies the recording's files instead of encoding them. The copies keep a folder
// layout below the target: root name, day, then the start time of the recording.
TEST_F(StartExportTest, CameraNamedByLabelOnlyOrUnknown)
{
    ExportController controller;
    initController(controller, 2);
    controller.setFormatIndex(4); // raw
    controller.setBeginTime("10:00:00");
    controller.setEndTime("10:00:30");
    QSignalSpy ended(&controller, &ExportController::endingsignal);
    QSignalSpy failed(&controller, &ExportController::rawExportFailed);
    ASSERT_TRUE(controller.doExport());
    EXPECT_EQ(controller.cameraId(), 2);
    // Only camera 2's files are copied.
    const QString rootName = QFileInfo(ex().root).fileName();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() == 1; }));
    EXPECT_TRUE(QFile::exists(out.path() + "/" + rootName + "/2024-03-15/100000/2_20240315_100000.ztseek"));
    EXPECT_FALSE(QFile::exists(out.path() + "/" + rootName + "/2024-03-15/100000/1_20240315_100000.ztvideo"));
    // The same range again copies nothing (the copies are there): no success.
    ASSERT_TRUE(controller.doExport());
    // doExport() has returned true here too, as it is only after the start that the export finds
    // nothing to copy; the failure therefore comes by signal.
    ASSERT_TRUE(testsupport::waitUntil([&] { return failed.size() == 1; }));
    EXPECT_TRUE(failed[0][0].toString().startsWith("L'exportation a échoué : aucun fichier n'a été copié."));
    EXPECT_EQ(ended.size(), 1);
}

// Follows rows through the window: addItem() starts a row while fewer than two are active, a row
// that ends gives up its slot, and the next waiting row then starts. A failed row moves to a list
// of its own.
TEST_F(StartExportTest, WindowRunsTwoRowsAtATimeAndFilesFailuresApart)
{
    Download_presentation window;
    QTemporaryDir files;
    auto *first = new EncodeItem_Presentation(files.filePath("a.mp4"));
    auto *second = new EncodeItem_Presentation(files.filePath("b.mp4"));
    auto *third = new EncodeItem_Presentation(files.filePath("c.mp4"));
    for (EncodeItem_Presentation *row : {first, second, third})
        row->setType("vedavaza");
    // In place before the first row is added: a message box raised by its failure could hold the
    // test until someone answered.
    testsupport::DialogAnswer boxes;
    boxes.everyMessageBox();
    window.addItem(first);
    // Without a worker a row fails at once and leaves its run slot.
    ASSERT_EQ(window.rows(DownloadPresentationModel::Kind::Failed).size(), 1);
    auto *failed = qobject_cast<DownloadItem_Presentation *>(window.rows(DownloadPresentationModel::Kind::Failed)[0]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->downloadInfoLabel->text(), "Erreur à l'initialisation de l'export.");
    EXPECT_TRUE(failed->openButton->isHidden());
    EXPECT_EQ(window.form().tabWidget->tabText(1), "Échoués (1)");
    EXPECT_EQ(window.form().tabWidget->tabBar()->tabTextColor(1), QColor(Qt::red));
    EXPECT_EQ(window.form().failure_downloadsView->model()->data(
                  window.form().failure_downloadsView->model()->index(0, 0), Qt::ToolTipRole),
              "Erreur à l'initialisation de l'export.");
    // The failed line goes with the Delete key; the colour follows.
    window.form().failure_downloadsView->setCurrentIndex(window.form().failure_downloadsView->model()->index(0, 0));
    QTest::keyClick(window.form().failure_downloadsView, Qt::Key_Delete);
    EXPECT_TRUE(window.rows(DownloadPresentationModel::Kind::Failed).isEmpty());
    // Objects released through deleteLater() are destroyed by the event loop, which is not running
    // here; this carries out the pending deletions at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Rows that never end hold their slots: the third waits.
    auto *runA = new DownloadItem_Presentation(static_cast<QNetworkAccessManager *>(nullptr), "http://127.0.0.1:1/a",
                                               false, nullptr, files.filePath("a.bin"), {});
    auto *runB = new DownloadItem_Presentation(static_cast<QNetworkAccessManager *>(nullptr), "http://127.0.0.1:1/b",
                                               false, nullptr, files.filePath("b.bin"), {});
    auto *wait = new DownloadItem_Presentation(static_cast<QNetworkAccessManager *>(nullptr), "http://127.0.0.1:1/c",
                                               false, nullptr, files.filePath("c.bin"), {});
    window.addItem(runA);
    window.addItem(runB);
    window.addItem(wait);
    EXPECT_TRUE(runA->isStarted());
    EXPECT_TRUE(runB->isStarted());
    EXPECT_FALSE(wait->isStarted());
    EXPECT_EQ(wait->downloadInfoLabel->text(), "En attente...");
    // Two rows hold the slots, while the label counts all three in the list, the waiting one
    // included.
    EXPECT_EQ(window.countActive(), 2);
    EXPECT_EQ(window.form().label_current_download->text(), "En cours (3)");
    // Delete on a running row leaves it in place.
    window.form().downloadsView->setCurrentIndex(window.form().downloadsView->model()->index(0, 0));
    QTest::keyClick(window.form().downloadsView, Qt::Key_Delete);
    EXPECT_EQ(window.rows(DownloadPresentationModel::Kind::Running).size(), 3);
    // One ends: the waiting one starts.
    runA->finished();
    // finished() is called by hand, without a real transfer; the freed slot goes to the waiting
    // row within that call.
    EXPECT_TRUE(wait->isStarted());
    // These two were never added to the window, so the test still owns them.
    delete second;
    delete third;
}

// The single-file row against the download test server.
class SingleFileRowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { servers = std::make_unique<exporttest::DownloadServers>(); }
    static void TearDownTestSuite() { servers.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(servers->ok());
        // Done again before each test, since UntrustedCertificateIsRefused puts another CA into
        // the settings.
        servers->trustTestCa();
    }
    // The override is a static setting shared by the process; it is cleared so that other suites
    // do not inherit it.
    void TearDown() override { DeploymentSettings::setPathOverride({}); }
    static QString url(const QString &path, bool tls = false) { return servers->url(path, tls); }
    // Starts a row and returns it once it has ended, with success or not, so callers may read its
    // state and label at once.
    std::unique_ptr<DownloadItem_Presentation> download(const QString &address, const QString &name)
    {
        auto row = std::make_unique<DownloadItem_Presentation>(&manager, address, false, nullptr, out.filePath(name),
                                                               QString());
        row->start_downloading_item();
        EXPECT_TRUE(testsupport::waitUntil([&] { return row->isFinished(); }, std::chrono::seconds(30)));
        return row;
    }

    static std::unique_ptr<exporttest::DownloadServers> servers;
    QNetworkAccessManager manager;
    QTemporaryDir out;
};

// A static member that is not inline needs this one definition outside the class.
std::unique_ptr<exporttest::DownloadServers> SingleFileRowTest::servers;

TEST_F(SingleFileRowTest, AnswersOfTheServer)
{
    struct Row
    {
        const char *name;
        const char *path;
        bool tls;
        const char *text; // nullptr: succeeded
    };
    // The text shown depends on what came: a page's markup as it stands, the status line before
    // the page for a 500, the message alone for JSON. A file of no bytes also counts as a failure.
    const Row rows[] = {
        {"FileWithDigest", "/file", false, nullptr},
        {"FileWithoutDigest", "/nodigest", false, nullptr},
        {"FileOverHttps", "/file", true, nullptr},
        {"HtmlPageAsPlainText", "/html", false, "Erreur de téléchargement - <html><body><b>Introuvable</b></body></html>"},
        {"ServerErrorPage", "/html500", false,
         "Erreur de téléchargement - HTTP/1.1 500 Internal Server Error <html>oops</html>"},
        {"JsonReturnCode", "/json", false, "Erreur de téléchargement - Fichier introuvable"},
        {"EmptyFile", "/empty", false, "Erreur de téléchargement - Fichier vide"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own file name, so a file left by one cannot pass for the result of
        // another.
        const QString name = QString(row.name) + ".bin";
        const auto result = download(url(row.path, row.tls), name);
        if (!row.text) {
            EXPECT_TRUE(result->isSuccessful());
            EXPECT_EQ(QFileInfo(out.filePath(name)).size(), 65536);
            continue;
        }
        EXPECT_TRUE(result->isError());
        EXPECT_FALSE(result->tryAgainButton->isHidden());
        EXPECT_EQ(result->downloadInfoLabel->text(), QString::fromUtf8(row.text));
        // By default a label renders text that looks like HTML; the plain format shows the
        // server's page as literal characters instead.
        EXPECT_EQ(result->downloadInfoLabel->textFormat(), Qt::PlainText);
        EXPECT_FALSE(QFile::exists(out.filePath(name)));
    }
}

TEST_F(SingleFileRowTest, UntrustedCertificateIsRefused)
{
    // A second set of certificates: its CA did not sign the one the server presents, so the
    // connection must fail.
    QTemporaryDir other;
    ASSERT_TRUE(testsupport::makeTestCertificates(other.path()));
    testsupport::writeDeploymentSettings(servers->dir.path(), {{"tls/ca_file", other.filePath("ca.pem")}});
    const auto result = download(url("/file", true), "untrusted.bin");
    EXPECT_TRUE(result->isError());
    EXPECT_TRUE(result->downloadInfoLabel->text().startsWith("Erreur réseau : ")) << result->downloadInfoLabel->text().toStdString();
    // Accepts an empty file as well as none; what must not happen is that bytes reach the disk.
    EXPECT_FALSE(QFile::exists(out.filePath("untrusted.bin")) && QFileInfo(out.filePath("untrusted.bin")).size() > 0);
}

TEST_F(SingleFileRowTest, StopThenTryAgainDownloadsAfresh)
{
    DownloadItem_Presentation row(&manager, url("/slow"), false, nullptr, out.filePath("slow.bin"), QString());
    row.start_downloading_item();
    // Bytes on disk show that the transfer is under way, so the stop falls in the middle of it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(out.filePath("slow.bin")).size() > 0; }));
    QTest::mouseClick(row.stopButton, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return row.isFinished(); }));
    // A stopped row is neither failed nor successful, yet it is finished and offers another try.
    EXPECT_FALSE(row.isError());
    EXPECT_FALSE(row.tryAgainButton->isHidden());
    EXPECT_FALSE(row.isSuccessful());
    const qint64 partial = QFileInfo(out.filePath("slow.bin")).size();
    QTest::mouseClick(row.tryAgainButton, Qt::LeftButton);
    EXPECT_TRUE(row.isStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(out.filePath("slow.bin")).size() > 0; }));
    EXPECT_LE(QFileInfo(out.filePath("slow.bin")).size(), partial + 4096);
    // The row lives on the stack, so the running transfer is stopped before it is destroyed.
    row.stop();
}

TEST(SingleFileRow, ErrorPagesAreCut)
{
    const QString page = DownloadItem_Presentation::errorPageText(QByteArray(2000, 'x'));
    // A page over the limit gives kShownErrorChars characters and one more.
    EXPECT_EQ(page.size(), DownloadItem_Presentation::kShownErrorChars + 1);
}

} // namespace
