// The driver interface: result and error dispatch, the generic reply check,
// the operations a driver does not serve, worker loss and the end of a
// driver whose transfer hangs.
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/ptz/MockCamera.h"
#include "tests/ptz/TestDriver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>

#include <functional>

#include <gtest/gtest.h>

using ptztest::MockCamera;
using ptztest::TestDriver;

namespace {

// Passing the signals as member pointers lets the compiler check them; a renamed signal stops the
// build instead of leaving a spy that records nothing.
constexpr auto kFinished = &NativePTZInterface::send_request_finished;
constexpr auto kFinishedEx = &NativePTZInterface::send_request_finished_ex;
constexpr auto kStatus = &NativePTZInterface::status_message;

// A port on 127.0.0.1 where nothing listens.
QString closedPort()
{
    // Port 0 lets the system pick a free port. The server closes when the function returns, so
    // connecting to the returned number is refused, as long as no other process takes the port in
    // the meantime.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QString::number(server.serverPort());
}

} // namespace

TEST(PtzDispatchTest, ProbeFailuresAreLoggedButNotShown)
{
    // Two spellings of the probe prefix and one ordinary command. Each round has its own driver,
    // log and spies, so no count carries over from the round before.
    for (const QString command : {"Probe:OpticsGetCapabilities", "probe:GetServices", "PTZ:ContinuousMove"}) {
        testsupport::LogCapture log;
        TestDriver driver(closedPort());
        QSignalSpy finished(&driver, kFinished);
        QSignalSpy finishedEx(&driver, kFinishedEx);
        QSignalSpy status(&driver, kStatus);
        driver.setCommand(command);
        driver.sendGet(driver.base() + "/x");
        // The flag must already read false when sendGet returns, and true once the result has been
        // signalled; callers can poll it between the two.
        EXPECT_FALSE(driver.isRequestFinished());
        ASSERT_TRUE(testsupport::waitUntil([&] { return finishedEx.count() == 1; }));
        EXPECT_TRUE(driver.isRequestFinished());
        // A transfer that ends without any HTTP answer gives -1. A reply judged bad gives -2 and
        // an operation the driver does not serve gives 0, as the tests below show.
        EXPECT_EQ(finished[0].at(0).toInt(), -1);
        EXPECT_EQ(finishedEx[0].at(0).toInt(), -1);
        EXPECT_EQ(finishedEx[0].at(1).toString(), command);
        const QString error = finishedEx[0].at(2).toString();
        EXPECT_EQ(error, "Couldn't connect to server");
        const bool probe = command.startsWith("probe", Qt::CaseInsensitive);
        EXPECT_EQ(log.has("[INFO] Native PTZ interface :: probe failed :: " + error), probe);
        EXPECT_EQ(log.has("[ERROR] Native PTZ interface :: error :: " + error), !probe);
        // An assertion, not an expectation, because status[0] is read next and would be out of
        // range on an empty spy.
        ASSERT_EQ(status.count(), probe ? 0 : 1) << command.toStdString();
        if (!probe) {
            // The status message carries -2 although both finished signals carried -1 for the same
            // failure. The last value is the driver name that TestDriver sets.
            EXPECT_EQ(status[0], (QList<QVariant>{-2, command, error, "TEST"}));
        }
    }
}

TEST(PtzDispatchTest, ErrorStatusFailsUnlessTheDriverReadsErrorPages)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    const QString page = "<html><body><h1>401 Unauthorized</h1></body></html>";
    // "/fine" has no rule here, so the camera answers it with its default 200 and "OK".
    camera.setRules({{"/denied", {.status = 401, .body = page, .contentType = "text/html"}},
                     {"/missing", {.status = 404, .body = "Not Found"}}});
    for (const bool readsPages : {false, true}) {
        TestDriver driver(camera.portText());
        driver.readsErrorPages = readsPages;
        // Three requests go out back to back. Without queue mode a waiting job would be replaced
        // by the next one and the third result would never come.
        driver.setQueueMode(true);
        QSignalSpy finishedEx(&driver, kFinishedEx);
        QSignalSpy status(&driver, kStatus);
        // The command is set before each send and must stay with that job: the results below carry
        // "Move", "ProbeMissing" and "Fine" although all three were sent before the first was
        // checked.
        driver.setCommand("Move");
        driver.sendGet(driver.base() + "/denied");
        driver.setCommand("ProbeMissing");
        driver.sendGet(driver.base() + "/missing");
        driver.setCommand("Fine");
        driver.sendGet(driver.base() + "/fine");
        ASSERT_TRUE(testsupport::waitUntil([&] { return finishedEx.count() == 3; }));
        // Only the code depends on the setting. The body of the error page is delivered both
        // times, with -2 when the HTTP status decides and 1 when the driver reads the page itself.
        const int failed = readsPages ? 1 : -2;
        EXPECT_EQ(finishedEx[0], (QList<QVariant>{failed, "Move", page}));
        EXPECT_EQ(finishedEx[1], (QList<QVariant>{failed, "ProbeMissing", "Not Found"}));
        EXPECT_EQ(finishedEx[2], (QList<QVariant>{1, "Fine", "OK"}));
        if (readsPages) {
            EXPECT_EQ(status.count(), 0);
        } else {
            ASSERT_EQ(status.count(), 1); // the probe's failure is not shown
            // The message shown to the user names the HTTP status, while the result signal for the
            // same request carries the page text.
            EXPECT_EQ(status[0], (QList<QVariant>{-2, "Move", "HTTP error 401", "TEST"}));
        }
    }
}

TEST(PtzDispatchTest, VerboseDriverLogsEveryResponse)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The prefix "/" matches every path, so this one rule answers whatever the driver asks.
    camera.setRule("/", {.body = "position=1"});
    testsupport::LogCapture log;
    TestDriver driver(camera.portText(), {}, {}, true);
    QSignalSpy finishedEx(&driver, kFinishedEx);
    driver.sendGet(driver.base() + "/q");
    ASSERT_TRUE(testsupport::waitUntil([&] { return finishedEx.count() == 1; }));
    EXPECT_TRUE(log.has("[INFO] Native PTZ interface :: response :: position=1"));
    EXPECT_TRUE(log.has("[INFO] PTZ JOB WORKER :: perform :: " + driver.base() + "/q"));
}

TEST(PtzGenericReplyCheckTest, Table)
{
    // The prefix is 18 characters long, and 18 + 782 = 800, well above the 500 characters a fault
    // text may keep.
    const QString longFault = "Invalid Parameter " + QString(782, 'x');
    struct Row
    {
        const char *name;
        QString reply;
        int status;
        QString fault;
    };
    // A leading OK does not save a reply that mentions an error later, and the fault words count
    // in any case. The last row adds blanks around the text: they must go before the cut to 500,
    // or two of them would be part of the expected result.
    const Row rows[] = {
        {"blanks and line breaks", " \r\n\t \n", -2, "Empty response"},
        {"plain OK", "OK", 1, ""},
        {"key=value reply", "presetposno1=Gate\n", 1, ""},
        {"OK then the word error", "OK but Error later\n", -2, "OK but Error later"},
        {"NG in lower case", "  ng: bad channel  ", -2, "ng: bad channel"},
        {"Error Code line", "Error Code: 600", -2, "Error Code: 600"},
        {"quoted error in JSON", "{\"ERROR\": 1}", -2, "{\"ERROR\": 1}"},
        {"800 characters with Invalid Parameter", "  " + longFault + "  ", -2, longFault.left(500)},
    };
    // Nothing is sent in this test, so the port is never used; the reply check is called directly.
    TestDriver driver("1");
    for (const Row &row : rows) {
        // The stale text shows that a good reply clears the fault: rows with status 1 expect it to
        // be empty afterwards.
        QString fault = "stale";
        EXPECT_EQ(driver.parseResponse("any", row.reply, &fault), row.status) << row.name;
        EXPECT_EQ(fault, row.fault) << row.name;
    }
    EXPECT_EQ(longFault.size(), 800);
    // The fault pointer is optional; with nullptr the status alone is returned.
    EXPECT_EQ(driver.parseResponse("any", "", nullptr), -2);
}

TEST(PtzUnsupportedTest, OperationsADriverDoesNotServeSendNothing)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    struct Row
    {
        const char *message;
        const char *command;
        std::function<bool(TestDriver &)> call;
    };
    const Row rows[] = {
        {"Focus mode not supported by TEST driver", "Focus:SetMode", [](TestDriver &d) { return d.setFocusMode(1); }},
        {"Focus one-push not supported by TEST driver", "Focus:OnePush",
         [](TestDriver &d) { return d.focusOnePush(); }},
        {"Continuous focus not supported by TEST driver", "Focus:Continuous",
         [](TestDriver &d) { return d.focusContinuous(1, 0.5f); }},
        {"Focus stop not supported by TEST driver", "Focus:Stop", [](TestDriver &d) { return d.focusStop(); }},
        {"Focus step not supported by TEST driver", "Focus:Step", [](TestDriver &d) { return d.focusStep(2, 1.f); }},
        {"Focus status not supported by TEST driver", "Focus:GetStatus",
         [](TestDriver &d) { return d.getFocusStatus(); }},
    };
    TestDriver driver(camera.portText());
    // One driver serves all rows, but the log and the spies are new in each round, so the count of
    // one below belongs to this call alone.
    for (const Row &row : rows) {
        testsupport::LogCapture log;
        QSignalSpy finished(&driver, kFinished);
        QSignalSpy finishedEx(&driver, kFinishedEx);
        QSignalSpy status(&driver, kStatus);
        EXPECT_FALSE(row.call(driver)) << row.command;
        EXPECT_TRUE(log.has(QString("[WARN] ") + row.message)) << row.command;
        // There is no wait before these checks, so the signals have to be emitted before the call
        // returns.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0].at(0).toInt(), 0);
        EXPECT_EQ(finishedEx[0], (QList<QVariant>{0, row.command, row.message}));
        ASSERT_EQ(status.count(), 1);
        EXPECT_EQ(status[0], (QList<QVariant>{-2, row.command, row.message, "TEST"}));
    }

    QSignalSpy finishedEx(&driver, kFinishedEx);
    QSignalSpy status(&driver, kStatus);
    // Presets are refused differently: the call returns -1 instead of false, the result code is
    // still 0, and no status message follows.
    EXPECT_EQ(driver.do_Preset("GotoPreset", "1", "x"), -1);
    EXPECT_EQ(finishedEx[0], (QList<QVariant>{0, "Preset:GotoPreset", "Presets not supported by TEST driver"}));
    EXPECT_EQ(status.count(), 0);
    QString error;
    EXPECT_FALSE(driver.loadProbeCache({}, &error));
    EXPECT_EQ(error, "Probe cache not supported for this driver");
    EXPECT_TRUE(driver.exportProbeCache().isEmpty());
    // A refused operation starts no job, so the driver must still count as idle, and the camera
    // must have seen no request at all.
    EXPECT_TRUE(driver.isRequestFinished());
    EXPECT_TRUE(camera.requests().isEmpty());
}

TEST(PtzWorkerLifeTest, FinishedThreadIsReplacedByTheNextSend)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    TestDriver driver(camera.portText());
    // The guarded pointer turns null when the thread object is deleted, so the wait below covers
    // the deletion as well as the end of the thread.
    QPointer<QThread> first = driver.jobThread();
    ASSERT_TRUE(first);
    first->quit();
    // The driver must have let go of its worker before the next send; otherwise the send would not
    // prove that a new one is made.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !driver.hasWorker() && !first; }));
    QSignalSpy finishedEx(&driver, kFinishedEx);
    driver.sendGet(driver.base() + "/again");
    ASSERT_TRUE(testsupport::waitUntil([&] { return finishedEx.count() == 1; }));
    EXPECT_EQ(finishedEx[0].at(0).toInt(), 1);
    EXPECT_TRUE(driver.hasWorker());
    EXPECT_EQ(camera.requests().size(), 1);
}

TEST(PtzWorkerLifeTest, DestroyingADriverAbortsItsHangingTransfer)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRule("/hang", {.delayMs = 7000});
    testsupport::LogCapture log;
    auto driver = std::make_unique<TestDriver>(camera.portText());
    driver->sendGet(driver->base() + "/hang");
    // Waits until the request has reached the camera, so the driver is destroyed during a running
    // transfer and not before it started.
    ASSERT_EQ(camera.waitForRequests(1).size(), 1);
    QElapsedTimer clock;
    clock.start();
    driver.reset();
    // The limit is half of the 7000 ms the camera holds its answer, so a destructor that waited
    // for the reply would fail here.
    EXPECT_LT(clock.elapsed(), 3500);
    EXPECT_FALSE(log.has("worker thread still running")); // the transfer ended within the wait
}

TEST(PtzWorkerLifeTest, ThreadStillBusyAfterTheWaitIsLeftToFinishNotKilled)
{
    testsupport::LogCapture log;
    auto driver = std::make_unique<TestDriver>(closedPort());
    // Both pointers are taken before the driver goes and show afterwards whether the objects still
    // exist.
    QPointer<QThread> thread = driver->jobThread();
    QPointer<PtzJobWorker> worker = driver->jobWorker();
    // Work that cannot be cancelled keeps the job thread busy past the wait.
    QSemaphore entered, release;
    // The worker is the context object, so the lambda runs on the job thread. It uses the
    // semaphores by reference; the final wait keeps them in scope until that thread has ended.
    QMetaObject::invokeMethod(worker.data(), [&] {
        entered.release();
        // The limit of 20 s lets the thread end by itself if the test leaves early and release is
        // never called.
        release.tryAcquire(1, 20000);
    });
    // The job thread must be inside the lambda before the driver is destroyed, or it could end at
    // once and the wait would not be tested.
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    QElapsedTimer clock;
    clock.start();
    driver.reset();
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_TRUE(log.has("[WARN] Native PTZ interface :: worker thread still running, leaving it to finish"));
    // The thread object has to outlive the driver here, because Qt ends the program when a QThread
    // is destroyed while it still runs.
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isRunning());
    // Lets the lambda return. Thread and worker must then be deleted although the driver no longer
    // exists.
    release.release();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !thread && !worker; }));
}
