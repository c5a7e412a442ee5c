// The Fuji lens driver against the mock camera, which records the raw request
// line: the lens's query with its double quotes as sent.
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/ptz/MockCamera.h"

#include "ptz/Fujiptz.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using ptztest::MockCamera;

namespace {

// Runs Fujiptz against a local MockCamera and compares the raw request line, because the quotes
// around command and argument have to arrive unencoded. Tables cover the gestures and the
// conversion of zoom speeds; delayed replies show what the driver does while a request is out.
// There a zoom stop is repeated until it gets through, whereas other requests are dropped and
// answered with -1.
constexpr auto kFinishedEx = &NativePTZInterface::send_request_finished_ex;

QString requestLine(const char *command, const char *argument)
{
    return QString("GET /xaccma.cgi?cmd=\"%1\"&arg=\"%2\" HTTP/1.1").arg(command, argument);
}

// Creating the driver sends nothing by itself, so the first request a test finds belongs to its
// first gesture.
std::unique_ptr<Fujiptz> makeDriver(const MockCamera &camera, const QString &zoomSpeed = {})
{
    return std::make_unique<Fujiptz>("http", "127.0.0.1", camera.portText(), QString(), QString(), QString(), zoomSpeed,
                                     "1", 1, false);
}

} // namespace

TEST(FujiptzTest, EveryZoomGestureSendsItsLensCommand)
{
    struct Row
    {
        const char *name;
        QString type;
        float x, z;
        int camera;
        QString zoomSpeed;
        QString line; // empty: refused, -1
    };
    // Only the sign of the zoom speed reaches the lens: 50 gives 10100, and -0.5 with factor 2 is
    // still negative and gives 10200. A pan has no counterpart on the lens, so with zoom 0 it
    // becomes a stop. Click and area are refused.
    const Row rows[] = {
        {"toward tele", "ContinuousMove", 0, 50, 1, "", requestLine("SetZoomControl", "10100")},
        {"toward wide with a speed factor", "ContinuousMove", 0, -0.5f, 1, "2", requestLine("SetZoomControl", "10200")},
        {"pan only is a zoom stop", "ContinuousMove", 80, 0, 1, "", requestLine("SetZoomControl", "10000")},
        {"the view's safety stop", "STOP_PanTilt_ContinuousMove", 0, 0, 1, "", requestLine("SetZoomControl", "10000")},
        {"tele end", "zoomtelemax", 0, 0, 1, "", requestLine("SetAbsoluteZoomPosition", "65535")},
        {"right click: wide end", "right_clic", 0, 0, 1, "", requestLine("SetAbsoluteZoomPosition", "0")},
        {"zoom_out: wide end", "zoom_out", 0, 0, 1, "", requestLine("SetAbsoluteZoomPosition", "0")},
        {"the camera number is not sent", "zoomTeleMax", 0, 0, 9, "", requestLine("SetAbsoluteZoomPosition", "65535")},
        {"click", "clic", 10, 0, 1, "", ""},
        {"area", "area", 10, 250, 1, "", ""},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Row &row : rows) {
        camera.clear();
        testsupport::LogCapture log;
        auto driver = makeDriver(camera, row.zoomSpeed);
        QSignalSpy results(driver.get(), kFinishedEx);
        const int sent = driver->do_PTZ(row.type, false, row.x, 0, row.z, 1280, 720, row.camera, -1, -1);
        if (row.line.isEmpty()) {
            EXPECT_EQ(sent, -1) << row.name;
            EXPECT_TRUE(log.has("[WARN] FUJI PTZ :: unknown/unsupported type " + row.type)) << row.name;
            EXPECT_TRUE(camera.requests().isEmpty()) << row.name;
            continue;
        }
        EXPECT_EQ(sent, 1) << row.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; })) << row.name;
        EXPECT_EQ(camera.requests().at(0).line, row.line) << row.name;
        EXPECT_EQ(results[0].at(1).toString(), row.type) << row.name;
    }
}

TEST(FujiptzTest, ZoomSpeedOneToTen)
{
    // The lens scale runs backwards, from 10 for speed 0 to 1 for speed 1, and speeds outside that
    // range are limited to it. The values fit 10 minus the rounded 9 * speed: 0.06 gives 0.54,
    // rounded 1, so 9; 0.05 gives 0.45, rounded 0, so 10.
    const std::pair<double, int> speeds[] = {{0.5, 5}, {1.7, 1}, {-3, 10}, {0.05, 10}, {0.06, 9}, {1.0, 1}, {0, 10}};
    for (const auto &[speed, lens] : speeds)
        EXPECT_EQ(Fujiptz::lensZoomSpeed(speed), lens) << speed;

    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The delay keeps the first speed request outstanding while the second is refused.
    camera.setRule("/", {.delayMs = 300});
    testsupport::LogCapture log;
    auto driver = makeDriver(camera);
    QSignalSpy results(driver.get(), kFinishedEx);
    EXPECT_EQ(driver->set_zoom_speed(0.5), 1);
    EXPECT_EQ(driver->set_zoom_speed(0.8), -1); // a request is out: not retried
    EXPECT_TRUE(log.has("[INFO] FUJI PTZ :: set zoom speed :: 0.8"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; }));
    EXPECT_EQ(results[0].at(1).toString(), "set_zoom");
    // The refused speed is not kept for later: the next one goes out next.
    EXPECT_EQ(driver->set_zoom_speed(1.0), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 2; }));
    const auto sent = camera.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).line, requestLine("SetZoomSpeedEx", "5"));
    EXPECT_EQ(sent.at(1).line, requestLine("SetZoomSpeedEx", "1"));
}

TEST(FujiptzTest, ZoomStopWhileBusyIsRetriedOtherGesturesDropped)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRule("/", {.delayMs = 400});
    testsupport::LogCapture log;
    auto driver = makeDriver(camera);
    QSignalSpy results(driver.get(), kFinishedEx);
    ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 40, -1, -1, 1, -1, -1), 1);
    EXPECT_EQ(driver->do_PTZ("zoomtelemax", false, 0, 0, 20, -1, -1, 1, -1, -1), -1);
    // A stop on a busy driver returns -1 as well, yet unlike the tele move above it is sent later.
    // Asking twice must still lead to one stop on the wire.
    EXPECT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 0, -1, -1, 1, -1, -1), -1);
    EXPECT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 0, -1, -1, 1, -1, -1), -1);
    // Two results are the first move and the repeated stop; the dropped tele move never produces
    // one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 2; }));
    const auto sent = camera.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].line, requestLine("SetZoomControl", "10100"));
    EXPECT_EQ(sent[1].line, requestLine("SetZoomControl", "10000"));
    EXPECT_TRUE(log.has("[INFO] FUJI PTZ :: security stop"));
    // Once the retry timer is over, the next gesture goes out next: nothing
    // dropped was kept.
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::timersIdle(*driver); }));
    ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 40, -1, -1, 1, -1, -1), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 3; }));
    const auto all = camera.requests();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[2].line, requestLine("SetZoomControl", "10100"));
}

TEST(FujiptzTest, QueryKeepsItsQuotesAndRefusesWhatWouldChangeIt)
{
    EXPECT_EQ(Fujiptz::lensQuery("SetZoomControl", "10100"), QString("cmd=\"SetZoomControl\"&arg=\"10100\""));
    // Each argument holds a character that could end the quoted value, add a parameter or break
    // the request line: a quote, an ampersand, a hash, a percent sign, a blank, a tab or a line
    // break. The query is refused as a whole and not escaped, because the lens expects its quotes
    // as they are.
    for (const QString argument : {"1&cmd=\"Reboot\"", "1#", "1 0", "1\r\nHost: x", "\"", "%22", "1\t"})
        EXPECT_FALSE(Fujiptz::lensQuery("SetZoomSpeedEx", argument).has_value()) << argument.toStdString();
    EXPECT_FALSE(Fujiptz::lensQuery("Set Zoom", "1").has_value());
}

TEST(FujiptzTest, PresetsOnlyLog)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    testsupport::LogCapture log;
    {
        auto driver = makeDriver(camera);
        EXPECT_TRUE(log.has("[INFO] FUJI PTZ :: CREATE 127.0.0.1 : " + camera.portText()));
        // The call returns 1 although nothing is sent; the log line is its only effect seen here.
        EXPECT_EQ(driver->do_Preset("GotoPreset", "1", ""), 1);
        EXPECT_TRUE(log.has("[INFO] FUJI :: do preset :: TODO"));
        EXPECT_EQ(driver->capabilities(), "zoom");
    }
    // The inner block has ended the driver's life by now, so the line from its destructor is in
    // the capture, which was created before it.
    EXPECT_TRUE(log.has("[INFO] FUJI PTZ :: destruct"));
    EXPECT_TRUE(camera.requests().isEmpty());
}
