// The job worker through the driver interface, against the mock camera:
// queue policies, the request each job type sends, cancel, time-out,
// authentication through lighttpd and HTTPS with a test CA.
#include "tests/common/LocalHttpServer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/ptz/AuthProxy.h"
#include "tests/ptz/MockCamera.h"
#include "tests/ptz/TestDriver.h"

#include "app/base/DeploymentSettings.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ptztest::AuthProxy;
using ptztest::CameraRequest;
using ptztest::MockCamera;
using ptztest::TestDriver;

namespace {

constexpr auto kFinishedEx = &NativePTZInterface::send_request_finished_ex;

// Waits for the count-th result of the driver; the spy keeps them all.
bool waitResults(QSignalSpy &spy, int count, std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    // Asks for at least count results, so a surplus one does not turn into a time-out. A false
    // return means the time ran out; callers assert on it before they index the spy.
    return testsupport::waitUntil([&] { return spy.count() >= count; }, timeout);
}

QStringList paths(const QList<CameraRequest> &requests)
{
    QStringList list;
    for (const CameraRequest &request : requests)
        list << request.path;
    return list;
}

// GoogleTest makes a new fixture object for each test, so each starts with its own camera, without
// rules or recorded requests from another.
class PtzJobWorkerTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works against a camera
    // that did not start.
    void SetUp() override { ASSERT_TRUE(camera.isRunning()); }
    MockCamera camera;
};

} // namespace

TEST_F(PtzJobWorkerTest, LatestWinsRunsOnlyTheNewestWaitingJob)
{
    // The delay keeps the first job active while the other three are sent; with a fast answer they
    // might not have to wait at all.
    camera.setRule("/slow", {.delayMs = 1000});
    testsupport::LogCapture log;
    TestDriver driver(camera.portText(), {}, {}, true);
    QSignalSpy results(&driver, kFinishedEx);
    for (const char *path : {"/slow", "/a", "/b", "/c"})
        driver.sendGet(driver.base() + path);
    // Four sends give only two results: "/slow" is already running, "/a" and "/b" are replaced
    // while they wait, and "/c" is left. A replaced job reports nothing.
    ASSERT_TRUE(waitResults(results, 2));
    EXPECT_EQ(paths(camera.requests()), (QStringList{"/slow", "/c"}));
    // The count is three, not two: "/a" is logged with the same words although it finds nothing
    // waiting to replace.
    EXPECT_EQ(log.count(QString::fromUtf8("enqueueJob: busy → pending replaced")), 3);
    EXPECT_EQ(log.count(QString::fromUtf8("processActive: pending → active (LatestWins)")), 1);
    EXPECT_TRUE(driver.isRequestFinished());
}

TEST_F(PtzJobWorkerTest, QueueAllRunsEveryJobInArrivalOrder)
{
    camera.setRule("/slow", {.delayMs = 1000});
    testsupport::LogCapture log;
    TestDriver driver(camera.portText(), {}, {}, true);
    driver.setQueueMode(true);
    QSignalSpy results(&driver, kFinishedEx);
    for (const char *path : {"/slow", "/a", "/b", "/c"}) {
        // Each job gets its own command, so the check below can tell that a result is reported
        // with the command of its own job.
        driver.setCommand(QString("cmd%1").arg(path));
        driver.sendGet(driver.base() + path);
    }
    ASSERT_TRUE(waitResults(results, 4));
    EXPECT_EQ(paths(camera.requests()), (QStringList{"/slow", "/a", "/b", "/c"}));
    QStringList commands;
    for (const QList<QVariant> &result : results)
        commands << result.at(1).toString();
    EXPECT_EQ(commands, (QStringList{"cmd/slow", "cmd/a", "cmd/b", "cmd/c"}));
    // "/a", "/b" and "/c" join behind the running "/slow", which gives sizes 1, 2 and 3.
    for (int size = 1; size <= 3; ++size)
        EXPECT_EQ(log.count(QString::fromUtf8("enqueueJob: busy → queued, size=%1").arg(size)), 1) << size;
    // The same three jobs leave one by one, with 2, 1 and 0 still waiting behind them.
    for (int left = 0; left <= 2; ++left)
        EXPECT_EQ(log.count(QString("processActive: dequeue next, remaining=%1").arg(left)), 1) << left;
}

TEST_F(PtzJobWorkerTest, SwitchedPolicyLeavesWaitingJobsWhereTheyAre)
{
    camera.setRule("/slow", {.delayMs = 1000});
    TestDriver driver(camera.portText());
    QSignalSpy results(&driver, kFinishedEx);
    driver.setQueueMode(true);
    driver.sendGet(driver.base() + "/slow");
    driver.sendGet(driver.base() + "/queued");
    driver.setQueueMode(false); // the queued job waits under the other policy
    // When "/slow" ends, the latest-wins policy is in force and does not look at the queue, so
    // "/queued" stays and the worker goes idle.
    ASSERT_TRUE(waitResults(results, 1));
    // The job sent after the switch back goes out before the waiting one.
    driver.setQueueMode(true);
    driver.sendGet(driver.base() + "/next");
    // The idle worker starts "/next" at once. Only the end of that job, with queue mode on again,
    // fetches "/queued".
    ASSERT_TRUE(waitResults(results, 3));
    EXPECT_EQ(paths(camera.requests()), (QStringList{"/slow", "/next", "/queued"}));
}

TEST_F(PtzJobWorkerTest, EachJobTypeSendsItsMethodBodyAndHeaders)
{
    TestDriver driver(camera.portText());
    driver.setQueueMode(true);
    QSignalSpy results(&driver, kFinishedEx);
    const PtzHeaders extra{{"Accept", "application/json"}, {"User-Agent", "Mirevo"}};
    // PUT and the first POST name no content type; the checks below expect application/xml for the
    // one and application/json for the other.
    driver.sendPut(driver.base() + "/put", "<a>1</a>");
    driver.sendPost(driver.base() + "/post", "{\"x\":1}");
    driver.sendPost(driver.base() + "/post-typed", "k=v", "text/plain", extra);
    // Job type 0 is a GET. It is queued on the worker by name to hand it a body, a content type
    // and headers that a GET must leave out. The argument types have to match the slot's
    // signature, as a call by name is only checked at run time.
    QMetaObject::invokeMethod(driver.jobWorker(), "enqueueJob", Qt::QueuedConnection, Q_ARG(int, 0),
                              Q_ARG(QString, driver.base() + "/get"), Q_ARG(QByteArray, "ignored"),
                              Q_ARG(QString, QString()), Q_ARG(QString, QString()), Q_ARG(QString, "Get"),
                              Q_ARG(QString, "text/plain"), Q_ARG(PtzHeaders, extra));
    ASSERT_TRUE(waitResults(results, 4));
    const QList<CameraRequest> sent = camera.requests();
    // The checks below index up to sent[3], so a missing request has to stop the test here.
    ASSERT_EQ(sent.size(), 4);

    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/xml");
    EXPECT_EQ(sent[0].body, "<a>1</a>");

    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[1].body, "{\"x\":1}");

    EXPECT_EQ(sent[2].header("Content-Type"), "text/plain");
    EXPECT_EQ(sent[2].header("Accept"), "application/json");
    EXPECT_EQ(sent[2].header("User-Agent"), "Mirevo");
    EXPECT_EQ(sent[2].body, "k=v");

    EXPECT_EQ(sent[3].method, "GET");
    EXPECT_FALSE(sent[3].hasHeader("Content-Type"));
    // Compared for inequality because the HTTP client may send an Accept header of its own.
    EXPECT_NE(sent[3].header("Accept"), "application/json");
    EXPECT_TRUE(sent[3].body.isEmpty());
    // The driver was made without user and password, so no request may carry credentials.
    for (const CameraRequest &request : sent)
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.path.toStdString();
}

TEST_F(PtzJobWorkerTest, CancelStopsASlowReply)
{
    camera.setRule("/hang", {.delayMs = 7000});
    TestDriver driver(camera.portText());
    QSignalSpy results(&driver, kFinishedEx);
    driver.setCommand("Hang");
    driver.sendGet(driver.base() + "/hang");
    // The cancel must meet a running transfer, so the test first waits until the camera holds the
    // request.
    ASSERT_EQ(camera.waitForRequests(1).size(), 1);
    QElapsedTimer clock;
    clock.start();
    // Called straight from the test's thread while the job belongs to the worker's thread, so this
    // method has to work across threads.
    driver.jobWorker()->requestCancel();
    ASSERT_TRUE(waitResults(results, 1));
    EXPECT_LT(clock.elapsed(), 6000); // well before the camera would answer
    // A cancelled job still reports a result, with the code of a failed transfer and its own text,
    // so a caller waiting for the signal is not left hanging.
    EXPECT_EQ(results[0].at(0).toInt(), -1);
    EXPECT_EQ(results[0].at(2).toString(), "Request cancelled");

    // The cancel lasts for that job only.
    driver.sendGet(driver.base() + "/after");
    // The spy still holds the cancelled result, so the new one is the second.
    ASSERT_TRUE(waitResults(results, 2));
    EXPECT_EQ(results[1].at(0).toInt(), 1);
}

TEST_F(PtzJobWorkerTest, TransferLongerThanEightSecondsTimesOut)
{
    // The camera answers one second after the limit of eight, so a driver without that limit would
    // report success.
    camera.setRule("/nine", {.delayMs = 9000});
    TestDriver driver(camera.portText());
    QSignalSpy results(&driver, kFinishedEx);
    QElapsedTimer clock;
    clock.start();
    driver.sendGet(driver.base() + "/nine");
    // The wait is longer than the upper bound checked below, so a late result fails with its
    // measured time and not as a missing result.
    ASSERT_TRUE(waitResults(results, 1, std::chrono::seconds(20)));
    EXPECT_GE(clock.elapsed(), 7900);
    EXPECT_LT(clock.elapsed(), 15000); // room for a loaded machine; the camera would answer at 9 s
    // The upper bound alone would also admit the camera's answer at 9 s; the code -1 shows that
    // the limit ended the transfer.
    EXPECT_EQ(results[0].at(0).toInt(), -1);
    EXPECT_EQ(results[0].at(2).toString(), "Timeout was reached");
}

TEST_F(PtzJobWorkerTest, DroppedConnectionIsATransferFailure)
{
    camera.setRule("/drop", {.drop = true});
    TestDriver driver(camera.portText());
    QSignalSpy results(&driver, kFinishedEx);
    driver.sendGet(driver.base() + "/drop");
    ASSERT_TRUE(waitResults(results, 1));
    // A connection closed without an answer counts like one that was never made: -1, not the -2 of
    // a bad reply.
    EXPECT_EQ(results[0].at(0).toInt(), -1);
    EXPECT_EQ(results[0].at(2).toString(), "Server returned nothing (no headers, no data)");
}

// Authentication is asked by a real web server in front of the camera.
class PtzAuthTest : public ::testing::TestWithParam<AuthProxy::Method>
{
};

TEST_P(PtzAuthTest, RightPasswordPassesWrongOneFailsAndNeitherIsLogged)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRule("/ISAPI", {.body = "<ok/>"});
    // The proxy asks for the credentials and passes on only what it accepts, so the camera's
    // request list shows who got through.
    AuthProxy proxy(GetParam(), "operator", "Pa55-word!", camera.port());
    ASSERT_TRUE(proxy.isRunning());
    testsupport::LogCapture log;

    // The last argument turns on verbose logging, the setting under which a password would be most
    // likely to reach the log.
    TestDriver right(proxy.portText(), "operator", "Pa55-word!", true);
    QSignalSpy rightResults(&right, kFinishedEx);
    right.sendGet(right.base() + "/ISAPI/PTZCtrl/channels/1/status");
    ASSERT_TRUE(waitResults(rightResults, 1));
    EXPECT_EQ(rightResults[0].at(0).toInt(), 1);
    EXPECT_EQ(rightResults[0].at(2).toString(), "<ok/>");
    // One request also with Digest: the first, unauthenticated attempt is answered by the proxy
    // with a challenge and does not reach the camera.
    EXPECT_EQ(camera.requests().size(), 1);

    TestDriver wrong(proxy.portText(), "operator", "not-the-Pa55", true);
    QSignalSpy wrongResults(&wrong, kFinishedEx);
    QSignalSpy faults(&wrong, &NativePTZInterface::status_message);
    wrong.setCommand("PTZ:ContinuousMove");
    wrong.sendGet(wrong.base() + "/ISAPI/PTZCtrl/channels/1/status");
    ASSERT_TRUE(waitResults(wrongResults, 1));
    // The server did answer, so this is -2 for a refused request and not -1 for a failed transfer.
    EXPECT_EQ(wrongResults[0].at(0).toInt(), -2);
    ASSERT_EQ(faults.count(), 1);
    EXPECT_EQ(faults[0].at(2).toString(), "HTTP error 401");
    // Still one: the request with the wrong password ended at the proxy.
    EXPECT_EQ(camera.requests().size(), 1);

    // Checked first because an empty log would let both counts of zero pass without proving
    // anything.
    EXPECT_FALSE(log.lines().isEmpty());
    EXPECT_EQ(log.count("Pa55-word!"), 0);
    EXPECT_EQ(log.count("not-the-Pa55"), 0);
}

// Runs each test of the suite once for Basic and once for Digest.
INSTANTIATE_TEST_SUITE_P(Schemes, PtzAuthTest, ::testing::Values(AuthProxy::Method::Basic, AuthProxy::Method::Digest),
                         [](const auto &info) {
                             // The returned text becomes part of the test name, so it must be
                             // unique and may hold only letters, digits and underscores.
                             return std::string(info.param == AuthProxy::Method::Basic ? "Basic" : "Digest");
                         });

TEST(PtzHttpsTest, TrustedCameraAnswersUntrustedOneIsRefused)
{
    QTemporaryDir trusted, other;
    // Each directory gets certificates of its own, so the authority in one has not signed the
    // server certificate in the other.
    ASSERT_TRUE(testsupport::makeTestCertificates(trusted.path()));
    ASSERT_TRUE(testsupport::makeTestCertificates(other.path()));
    MockCamera camera(trusted.path() + "/server.pem", trusted.path() + "/server.key", trusted.path() + "/ca.pem");
    ASSERT_TRUE(camera.isRunning());
    camera.setRule("/", {.body = "secure"});

    // The settings are written before the driver is made, and the block ends that driver before
    // they change, so neither driver sees both authorities.
    testsupport::writeDeploymentSettings(trusted.path(), {{"tls/ca_file", trusted.path() + "/ca.pem"}});
    {
        TestDriver driver(camera.portText(), {}, {}, false, "https");
        QSignalSpy results(&driver, kFinishedEx);
        driver.sendGet(driver.base() + "/status");
        ASSERT_TRUE(waitResults(results, 1));
        EXPECT_EQ(results[0].at(0).toInt(), 1);
        EXPECT_EQ(results[0].at(2).toString(), "secure");
    }

    // The camera keeps its certificate and only the trusted authority changes, so the refusal
    // below can come from nothing else.
    testsupport::writeDeploymentSettings(other.path(), {{"tls/ca_file", other.path() + "/ca.pem"}});
    {
        TestDriver driver(camera.portText(), {}, {}, false, "https");
        QSignalSpy results(&driver, kFinishedEx);
        driver.sendGet(driver.base() + "/status");
        ASSERT_TRUE(waitResults(results, 1));
        EXPECT_EQ(results[0].at(0).toInt(), -1);
        // Only one word is looked for, because the full text of such an error depends on the TLS
        // library.
        EXPECT_TRUE(results[0].at(2).toString().contains("certificate", Qt::CaseInsensitive))
            << results[0].at(2).toString().toStdString();
    }
    // The override holds for the whole process. It is cleared so that later tests do not look for
    // settings in a temporary directory that is deleted with this test.
    DeploymentSettings::setPathOverride({});
}
