#include "export/download/DownloadEncodeItem_Presentation.h"

#include "app/SqueezeLabel.h"
#include "app/base/UserFolder.h"
#include "export/download/ZTDownload_encode_data.h"
#include "export/export_error.h"
#include "export/transfer/Download_presentation.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/PythonServer.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include <chrono>
#include <iostream>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Kind = DownloadPresentationModel::Kind;

const QString kKey = QStringLiteral("rowKey");

// Waits for the window to have deleted the worker. A worker whose thread was
// over when its last row went is deleted by a deleteLater() posted outside
// any event loop, which only an explicit delivery runs here (the program's
// event loop runs it at once).
template <typename Worker>
bool waitUntilDeleted(const QPointer<Worker> &worker, std::chrono::milliseconds timeout)
{
    return testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return worker.isNull();
        },
        timeout);
}

TEST(DownloadEncodeRowTest, PositionsMoveTheBarWithinTheRange)
{
    DownloadEncodeItem_Presentation row(nullptr, "/tmp/plage.mp4");
    row.frame_downloaded_encoded("2024-05-06 10:15:00.000", "2024-05-06 10:15:06.000");
    EXPECT_EQ(row.totalSeconds(), 6);
    EXPECT_EQ(row.progressBar->maximum(), 6);
    EXPECT_EQ(row.progressBar->value(), 0);
    row.frame_downloaded_encoded("2024-05-06 10:15:04.000", "2024-05-06 10:15:06.000");
    EXPECT_EQ(row.progressBar->maximum(), 6);
    EXPECT_EQ(row.progressBar->value(), 4);
    EXPECT_EQ(row.downloadInfoLabel->text(),
              "Téléchargement / encodage en cours [ 2024-05-06 10:15:04.000 > 2024-05-06 10:15:06.000 ]");
    // Past the end: beyond the maximum, which the bar ignores.
    row.frame_downloaded_encoded("2024-05-06 10:15:09.000", "2024-05-06 10:15:06.000");
    EXPECT_EQ(row.progressBar->value(), 4);
    row.generic_message("Archivage des fichiers en cours ... [/tmp/p.zip]");
    EXPECT_EQ(row.downloadInfoLabel->text(), "Archivage des fichiers en cours ... [/tmp/p.zip]");
}

TEST(DownloadEncodeRowTest, StartWithoutWorkerStaysStarted)
{
    DownloadEncodeItem_Presentation row(nullptr, "/tmp/plage.mp4");
    row.start_downloading_item();
    EXPECT_TRUE(row.isStarted());
    EXPECT_FALSE(row.isFinished());
    EXPECT_FALSE(row.isError());
}

class DownloadEncodeWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<QTemporaryDir>();
        savedHome = qgetenv("HOME");
        qputenv("HOME", home->path().toUtf8());
        QDir().mkpath(userFolderPath());
        server = std::make_unique<testsupport::PythonServer>(
            QString(VZ_SOURCE_DIR) + "/tests/export/playback_server.py",
            QStringList{"--key", kKey, "--delay-ms", "30"});
    }
    static void TearDownTestSuite()
    {
        server.reset();
        qputenv("HOME", savedHome);
        home.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_NE(server->port(), 0);
    }

    // A row of the encode type following a job of 6 s of JPEG frames.
    DownloadEncodeItem_Presentation *encodeRow(const QString &format, QPointer<ZTDownload_encode_data> *worker)
    {
        const QString output = tmp.filePath("plage.mp4");
        auto *job = new ZTDownload_encode_data("http", "127.0.0.1", QString::number(server->port()), kKey,
                                               "20240506101500", output, format, QString(), "Caméra", 2, 0, 1, 6);
        *worker = job;
        auto *row = new DownloadEncodeItem_Presentation(nullptr, output);
        row->setType("encode");
        row->setWorker(job);
        return row;
    }

    // Adds a row of that format to the window, lets it start and stops it
    // with its button; returns the failed row that replaces it.
    DownloadEncodeItem_Presentation *stoppedRow(Download_presentation &window, const QString &format,
                                                QPointer<ZTDownload_encode_data> *worker)
    {
        auto *row = encodeRow(format, worker);
        window.addItem(row);
        if (!testsupport::waitUntil([&] { return row->progressBar->value() >= 1; }, 30s))
            return nullptr;
        QTest::mouseClick(row->stopButton, Qt::LeftButton);
        if (window.rows(Kind::Failed).size() != 1)
            return nullptr;
        return qobject_cast<DownloadEncodeItem_Presentation *>(window.rows(Kind::Failed).first());
    }

    QTemporaryDir tmp;
    static inline std::unique_ptr<QTemporaryDir> home;
    static inline QByteArray savedHome;
    static inline std::unique_ptr<testsupport::PythonServer> server;
};

TEST_F(DownloadEncodeWindowTest, FinishedJobGoesToTheSucceededListAndItsWorkerIsDeleted)
{
    Download_presentation window;
    QPointer<ZTDownload_encode_data> worker;
    window.addItem(encodeRow("raw", &worker));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.rows(Kind::Succeeded).size() == 1; }, 60s));
    EXPECT_TRUE(window.rows(Kind::Running).isEmpty());
    EXPECT_TRUE(window.rows(Kind::Failed).isEmpty());
    auto *display = qobject_cast<DownloadEncodeItem_Presentation *>(window.rows(Kind::Succeeded).first());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->fileName(), tmp.filePath("plage.mp4"));
    EXPECT_TRUE(display->openButton->isVisibleTo(display));
    EXPECT_TRUE(waitUntilDeleted(worker, 10s));
    const auto info = testsupport::probeMedia(tmp.filePath("plage.mp4"));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.stream("video")->frames, 61);
}

TEST_F(DownloadEncodeWindowTest, StopFailsTheRowAndRelancerRestartsTheSameWorker)
{
    testsupport::LogCapture log;
    Download_presentation window;
    window.show();
    QPointer<ZTDownload_encode_data> worker;
    auto *failed = stoppedRow(window, "h264", &worker);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(window.rows(Kind::Running).isEmpty());
    EXPECT_EQ(failed->downloadInfoLabel->text(), export_error::exportErrorMessage(-34));
    EXPECT_EQ(failed->worker(), worker.data());
    EXPECT_TRUE(failed->tryAgainButton->isVisibleTo(failed));
    EXPECT_FALSE(failed->openButton->isVisibleTo(failed));
    // The worker ends its job (the user's stop), which adds nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return worker && worker->isFinished(); }, 30s));
    // What the worker sent before its end is posted by now: deliver it.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.rows(Kind::Failed).size(), 1);
    EXPECT_FALSE(QFile::exists(tmp.filePath("plage.mp4")));

    QTest::mouseClick(failed->tryAgainButton, Qt::LeftButton);
    EXPECT_TRUE(window.rows(Kind::Failed).isEmpty());
    ASSERT_EQ(window.rows(Kind::Running).size(), 1);
    auto *again = qobject_cast<DownloadEncodeItem_Presentation *>(window.rows(Kind::Running).first());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->worker(), worker.data());
    const bool succeeded = testsupport::waitUntil([&] { return window.rows(Kind::Succeeded).size() == 1; }, 60s);
    if (!succeeded)
        for (const QString &line : log.lines())
            std::cerr << line.toStdString() << "\n";
    ASSERT_TRUE(succeeded);
    const auto info = testsupport::probeMedia(tmp.filePath("plage.mp4"));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.stream("video")->codec, "h264");
    EXPECT_EQ(info.stream("video")->frames, 61);
}

// A worker whose first run lasts until the test lets it end, as a stopped
// run that is still remuxing or closing its stream; later runs are real. The
// gate and the count are the test's: the window deletes the worker once its
// row has succeeded, which may be before the test looks again.
class HeldWorker : public ZTDownload_encode_data
{
public:
    template <typename... Args>
    HeldWorker(QSemaphore &gate, std::atomic<int> &runs, Args &&...args)
        : ZTDownload_encode_data(std::forward<Args>(args)...), m_gate(gate), m_runs(runs)
    {
    }

protected:
    void run() override
    {
        if (m_runs.fetch_add(1) > 0) {
            ZTDownload_encode_data::run();
            return;
        }
        m_gate.acquire();
    }

private:
    QSemaphore &m_gate; // the first run ends once released
    std::atomic<int> &m_runs;
};

// Opens the gate when the test ends, on every path: a thread left waiting on
// it would outlive the semaphore.
struct GateOpener
{
    QSemaphore gate;
    ~GateOpener() { gate.release(); }
};

// Relancer while the stopped run's thread is still ending: the new row starts
// the same worker once that thread is over.
TEST_F(DownloadEncodeWindowTest, RelancerWhileTheStoppedRunStillEnds)
{
    testsupport::LogCapture log;
    // Before the window: it outlives the rows that hold the worker.
    GateOpener held;
    std::atomic<int> runs{0};
    Download_presentation window;
    window.show();
    const QString output = tmp.filePath("plage.mp4");
    QPointer<HeldWorker> worker = new HeldWorker(held.gate, runs, "http", "127.0.0.1", QString::number(server->port()),
                                                 kKey, "20240506101500", output, "h264", QString(), "Caméra", 2, 0,
                                                 1, 6);
    auto *row = new DownloadEncodeItem_Presentation(nullptr, output);
    row->setType("encode");
    row->setWorker(worker.data());
    window.addItem(row);
    ASSERT_TRUE(testsupport::waitUntil([&] { return runs.load() == 1; }));
    QTest::mouseClick(row->stopButton, Qt::LeftButton);
    ASSERT_EQ(window.rows(Kind::Failed).size(), 1);
    auto *failed = qobject_cast<DownloadEncodeItem_Presentation *>(window.rows(Kind::Failed).first());
    ASSERT_NE(failed, nullptr);
    // Held by the gate, the worker cannot go before it is released.
    ASSERT_TRUE(worker && worker->isRunning());
    QTest::mouseClick(failed->tryAgainButton, Qt::LeftButton);
    ASSERT_EQ(window.rows(Kind::Running).size(), 1);
    EXPECT_TRUE(log.has("previous run still ending :: start once it is over"));
    // The gate holds the thread, so nothing ends it: what the click queued
    // is all that could start the worker again.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 1) << "not started over the running thread";
    held.gate.release();
    // From here on the worker may be gone at any moment.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.rows(Kind::Succeeded).size() == 1; }, 60s));
    EXPECT_EQ(runs.load(), 2);
    EXPECT_TRUE(window.rows(Kind::Failed).isEmpty());
    const auto info = testsupport::probeMedia(output);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.stream("video")->frames, 61);
    EXPECT_TRUE(waitUntilDeleted(worker, 10s));
}

// The worker of a row that failed goes when the window closes. A raw range
// stopped by the user still remuxes and packs what it received before it
// ends, which on a loaded machine under the sanitizers takes a while.
TEST_F(DownloadEncodeWindowTest, FailedRowsWorkerGoesWithTheWindow)
{
    QPointer<ZTDownload_encode_data> worker;
    {
        Download_presentation window;
        window.show();
        ASSERT_NE(stoppedRow(window, "raw", &worker), nullptr);
        ASSERT_NE(worker.data(), nullptr);
    }
    EXPECT_TRUE(waitUntilDeleted(worker, 180s));
}

} // namespace
