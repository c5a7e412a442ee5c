// The Axis driver against mock cameras of four kinds (optics control only,
// PTZ only, neither, asking for a login): the probe and its outcome, then the
// request of every gesture and preset action, the replies and the pending slot.
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/ptz/MockCamera.h"

#include "ptz/AxisProtocol.h"
#include "ptz/AxisPtz.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using ptztest::CameraRequest;
using ptztest::MockCamera;
using Presets = QList<NativePTZInterface::PresetInfo>;
using Rule = MockCamera::Rule;

namespace {

// Runs AxisPtz against a local MockCamera and compares both ends: the requests the camera
// recorded, and the results, status messages and log lines of the driver. A camera kind is a list
// of path rules, so a test chooses the outcome of the probe by choosing its rules. The probe tests
// mostly let the driver probe from its creation, while the gesture and preset tables switch the
// probe off so that the first recorded request is the action's own. The last test calls the
// AxisProtocol helpers directly, without a camera.
constexpr auto kStatus = &NativePTZInterface::status_message;
const QString kOptics = "/axis-cgi/opticscontrol.cgi";
const QString kPtz = "/axis-cgi/com/ptz.cgi";
const QString kPtzConfig = "/axis-cgi/com/ptzconfig.cgi";
const QString kNotFoundPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head><title>404 Not Found</title></head>"
    "<body><h1>Not Found</h1></body></html>\n";
const QString kLoginPage = "<html><head><title>401 Unauthorized</title></head><body><h1>401 Unauthorized</h1>"
                           "<p>Wrong credentials.</p></body></html>";
// Rules go by path, not by JSON method, so this one body answers getCapabilities, getOptics and
// setMagnification alike. The read-back after a zoom therefore reports magnification 1 again.
const QString kOpticsData = R"({"apiVersion":"1.2","data":{"optics":[{"maxMagnification":20,"magnification":1}]}})";

const QList<std::pair<QString, Rule>> kOpticsCamera{
    {kOptics, {.body = kOpticsData, .contentType = "application/json"}}};
// The 404 on the optics path is what sends the probe on to ptz.cgi, where the position reply
// settles the kind.
const QList<std::pair<QString, Rule>> kPtzCamera{
    {kOptics, {.status = 404, .body = kNotFoundPage, .contentType = "text/html"}},
    {kPtz, {.body = "pan=0.0\ntilt=0.0\nzoom=1\n"}}};
// Both paths answer 404, one with an HTML page and one with a plain text line, so the probe ends
// with a definite "nothing here" and not with a failure.
const QList<std::pair<QString, Rule>> kBareCamera{
    {kOptics, {.status = 404, .body = kNotFoundPage, .contentType = "text/html"}},
    {kPtz, {.status = 404, .body = "Error: 404 Not Found\n"}}};
// The rule on "/" also answers the probe's optics request, so the driver meets the login page at
// its first step.
const QList<std::pair<QString, Rule>> kLockedCamera{
    {"/", {.status = 401, .body = kLoginPage, .contentType = "text/html"}}};

// Bodies are compared byte for byte, so key order and spacing count. This covers the methods
// without "params"; setMagnification is written out where it is expected.
QByteArray jsonRequest(const char *method)
{
    return QByteArray(R"({"apiVersion":"1.2","context":"mirevo","method":")") + method + "\"}";
}

// With autoProbe 0 the driver treats the camera as a PTZ one without asking it. cameraText is the
// configured camera number as text; the preset queries use it, while a gesture brings its own
// number.
std::unique_ptr<AxisPtz> makeDriver(const MockCamera &camera, int autoProbe, const QString &cameraText = "1",
                                    const QString &panTiltSpeed = {}, const QString &zoomSpeed = {})
{
    return std::make_unique<AxisPtz>("http", "127.0.0.1", camera.portText(), "root", "Ax1s-Pa55", panTiltSpeed,
                                     zoomSpeed, cameraText, autoProbe, false);
}

// The status messages of a driver with the command "Capabilities".
int capabilityMessages(const QSignalSpy &status)
{
    int n = 0;
    // A status message holds its code, the command, the text and the driver's name, in that order,
    // so index 1 is the command.
    for (const QList<QVariant> &message : status)
        n += message.at(1).toString() == "Capabilities" ? 1 : 0;
    return n;
}

// A camera answering by its rules and a driver probing it from its creation.
struct ProbedCamera
{
    // The comma expression installs the rules before makeDriver runs. The driver probes from its
    // creation, and the camera has to know its answers by then.
    explicit ProbedCamera(const QList<std::pair<QString, Rule>> &rules)
        : driver((camera.setRules(rules), makeDriver(camera, 1))), status(driver.get(), kStatus)
    {
    }

    // The order of the members matters: the camera must exist before the driver that needs its
    // port, and the driver before the spy on it. Destruction runs the other way round, so the
    // driver never outlives its camera.
    MockCamera camera;
    std::unique_ptr<AxisPtz> driver;
    QSignalSpy status;
};

} // namespace

// Each row gets its own camera and driver, since the outcome of a probe stays with the driver. The
// test checks the order of the probe's requests, the single capabilities message and the resulting
// gesture list.
TEST(AxisProbeTest, CameraKindDecidesTheDriversGestures)
{
    struct Row
    {
        const char *name;
        QList<std::pair<QString, Rule>> rules;
        QStringList probePaths;    // requests of the probe, in order
        QList<QVariant> announced; // the capabilities message
        QString capabilities;
    };
    // The optics camera gets three requests on one path: getCapabilities for the probe, then
    // getCapabilities and getOptics to read the lens. The other two kinds get one optics request
    // and one position query.
    const Row rows[] = {
        {"optics control only",
         kOpticsCamera,
         {kOptics, kOptics, kOptics},
         {1, "Capabilities", "AXIS capabilities: OPTICS (zoom)", "AXIS"},
         "opticszoom"},
        {"PTZ only",
         kPtzCamera,
         {kOptics, kPtz},
         {1, "Capabilities", "clic, area, joystick, presets", "AXIS"},
         "clic, area, joystick, presets"},
        {"neither", kBareCamera, {kOptics, kPtz}, {-1, "Capabilities", "no PTZ/optics", "AXIS"}, ""},
    };
    for (const Row &row : rows) {
        MockCamera camera;
        ASSERT_TRUE(camera.isRunning());
        camera.setRules(row.rules);
        auto driver = makeDriver(camera, 1);
        QSignalSpy status(driver.get(), kStatus);
        const QList<CameraRequest> probe = camera.waitForRequests(int(row.probePaths.size()));
        // The last request reaching the camera does not mean that its reply has been read, so the
        // test waits for the announcement before it looks at the capabilities.
        ASSERT_TRUE(testsupport::waitUntil([&] { return capabilityMessages(status) == 1; })) << row.name;
        QStringList paths;
        for (const CameraRequest &request : probe)
            paths << request.path;
        EXPECT_EQ(paths, row.probePaths) << row.name;
        EXPECT_EQ(probe[0].method, "POST");
        EXPECT_EQ(probe[0].body, jsonRequest("getCapabilities")) << row.name;
        EXPECT_EQ(probe[0].header("Content-Type"), "application/json");
        EXPECT_EQ(probe[0].header("Accept"), "application/json");
        EXPECT_EQ(probe[0].header("User-Agent"), "Mirevo");
        // Only the rows that fall back to ptz.cgi have two requests; the optics row has three, and
        // its second is a JSON call without this query.
        if (probe.size() == 2) {
            EXPECT_EQ(probe[1].query, "query=position") << row.name;
        }
        for (const QList<QVariant> &message : status) {
            if (message.at(1) == "Capabilities") {
                EXPECT_EQ(message, row.announced) << row.name;
            }
        }
        EXPECT_EQ(driver->capabilities(), row.capabilities) << row.name;
        // This holds for the bare camera too, whose capabilities are empty: hasPtz() does not tell
        // whether the probe found anything.
        EXPECT_TRUE(driver->hasPtz());
    }
}

TEST(AxisProbeTest, OpticsCameraReadsItsLensThenZoomsByMagnification)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRules(kOpticsCamera);
    // The capture has to be in place before the driver is created, or the early log lines of the
    // probe could be missed.
    testsupport::LogCapture log;
    auto driver = makeDriver(camera, 1);
    QSignalSpy status(driver.get(), kStatus);
    QList<CameraRequest> sent = camera.waitForRequests(3);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].body, jsonRequest("getCapabilities"));
    EXPECT_EQ(sent[2].body, jsonRequest("getOptics"));
    // The zoom below starts from the current magnification and the maximum, so the lens reply must
    // have been read first and not just requested.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("[INFO] AXIS OPTICS :: current magnification=1"); }));
    EXPECT_TRUE(log.has("[INFO] AXIS :: probe :: opticscontrol supported"));
    EXPECT_TRUE(log.has("[INFO] AXIS OPTICS :: maxMagnification=20"));

    // The wheel: one step of 2 % of the range per full speed, then a read-back.
    EXPECT_EQ(driver->do_PTZ("ContinuousMove", true, 0, 0, 100, 1280, 720, 1, -1, -1), 1);
    sent = camera.waitForRequests(5);
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[3].path, kOptics);
    // The range is 20 - 1 = 19 and 2 % of it is 0.38; at speed 100 the whole step is added to the
    // current 1, which gives 1.38.
    EXPECT_EQ(sent[3].body, R"({"apiVersion":"1.2","context":"mirevo","method":"setMagnification",)"
                            R"("params":{"optics":[{"magnification":1.38,"opticsId":"0"}]}})");
    EXPECT_EQ(sent[4].body, jsonRequest("getOptics"));

    // A zoom without speed sends nothing; a pan is refused.
    EXPECT_EQ(driver->do_PTZ("zoom_in", false, 0, 0, 0, 1280, 720, 1, -1, -1), 1);
    // The first such line came from the probe and the second comes from the read-back after the
    // zoom. Waiting for it keeps that request from still being out during the calls below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("current magnification=") == 2; }));
    // A refused gesture returns -1 at once and its status message has already been emitted by
    // then, with code -2, so no wait is needed before reading the last one.
    EXPECT_EQ(driver->do_PTZ("ContinuousMove", false, 30, 0, 0, 1280, 720, 1, -1, -1), -1);
    EXPECT_EQ(status.last(), (QList<QVariant>{-2, "ContinuousMove", "AXIS: PTZ not supported on this camera", "AXIS"}));
    EXPECT_EQ(driver->do_Preset("ListPresets", "", ""), -1);
    EXPECT_EQ(status.last(),
              (QList<QVariant>{-2, "ListPresets", "AXIS: PTZ/presets not supported on this camera", "AXIS"}));
    // Still the three requests of the probe and the two of the wheel step: the zoom without speed,
    // the pan and the preset list sent nothing.
    EXPECT_EQ(camera.requests().size(), 5);
}

TEST(AxisProbeTest, LoginPageEndsTheProbeWithTheAuthFault)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRules(kLockedCamera);
    testsupport::LogCapture log;
    auto driver = makeDriver(camera, 1);
    QSignalSpy status(driver.get(), kStatus);
    ASSERT_TRUE(testsupport::waitUntil([&] { return status.count() == 1; }));
    EXPECT_EQ(status[0], (QList<QVariant>{-2, "Auth", "401 Unauthorized", "AXIS"}));
    EXPECT_TRUE(log.has("[ERROR] AXIS :: unauthorized HTML response for OpticsGetCapabilities"));
    // A 401 is no sign of a missing optics control, so the probe must stop here and not go on to
    // ptz.cgi.
    EXPECT_EQ(camera.requests().size(), 1);
    EXPECT_EQ(capabilityMessages(status), 0);
    // The password given to the driver must not turn up in its log, not even when the login fails.
    EXPECT_EQ(log.count("Ax1s-Pa55"), 0);
}

// A probe that got no usable answer lets go of what it held: the held stop
// ends with -2 and is retried no more; the next gesture probes again and,
// once the camera answers, goes out.
TEST(AxisProbeTest, FailedProbeReleasesItsRequestAndTheNextGestureProbesAgain)
{
    // Rows that put this on the optics path fail at the second step of the probe, on ptz.cgi. The
    // login page and the closed connection already fail on the first request.
    const Rule notFound{.status = 404, .body = kNotFoundPage, .contentType = "text/html"};
    struct Row
    {
        const char *name;
        QList<std::pair<QString, Rule>> rules;
    };
    const Row rows[] = {
        {"login page", kLockedCamera},
        {"HTML page on ptz.cgi",
         {{kOptics, notFound}, {kPtz, {.body = "<html><body>Server busy</body></html>", .contentType = "text/html"}}}},
        {"empty reply", {{kOptics, notFound}, {kPtz, {.body = ""}}}},
        {"transient 500", {{kOptics, notFound}, {kPtz, {.status = 500, .body = "Internal Server Error\n"}}}},
        {"closed connection", {{"/", {.drop = true}}}},
    };
    for (const Row &row : rows) {
        ProbedCamera probe(row.rules);
        ASSERT_TRUE(probe.camera.isRunning());
        MockCamera &camera = probe.camera;
        AxisPtz *driver = probe.driver.get();
        const QSignalSpy &status = probe.status;
        // Looks for the end of the held stop among all messages, since others, such as the one
        // about the login, may come before it.
        const auto heldEnded = [&] {
            for (const QList<QVariant> &message : status)
                if (message.at(1) == "ContinuousMove")
                    return true;
            return false;
        };
        // All speeds are 0, so this is a stop. It returns 1 because it was accepted, though it
        // only waits for the probe and has not been sent.
        ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 0, 1280, 720, 1, -1, -1), 1) << row.name; // held
        ASSERT_TRUE(testsupport::waitUntil(heldEnded)) << row.name;
        for (const QList<QVariant> &message : status) {
            if (message.at(1) == "ContinuousMove") {
                EXPECT_EQ(message.at(0).toInt(), -2) << row.name;
                EXPECT_TRUE(message.at(2).toString().startsWith("AXIS: camera probe failed: ")) << row.name;
            }
        }
        // findChildren searches the whole tree below the driver, so the check covers each QTimer
        // there and not just the one that repeats a stop.
        for (const QTimer *timer : driver->findChildren<QTimer *>())
            EXPECT_FALSE(timer->isActive()) << row.name << ": the stop retry ended with the probe";
        EXPECT_EQ(capabilityMessages(status), 0) << row.name;

        // The number of requests a failed probe makes differs between rows, so the new ones are
        // counted from here. With 1 recorded, the test waits for 4 and finds the new ones at 1, 2
        // and 3.
        const qsizetype probed = camera.requests().size();
        // The same driver now meets a camera that answers, which shows that a failure is not
        // remembered as the camera's kind.
        camera.setRules(kPtzCamera);
        ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 30, 0, 0, 1280, 720, 1, -1, -1), 1) << row.name;
        // The three new requests are the optics probe, the position query and the gesture that set
        // them off. A leftover stop would take one of these places and break the comparison.
        const QList<CameraRequest> sent = camera.waitForRequests(int(probed) + 3);
        ASSERT_EQ(sent.size(), probed + 3) << row.name;
        EXPECT_EQ(sent[probed].path, kOptics) << row.name;
        EXPECT_EQ(sent[probed + 1].query, "query=position") << row.name;
        EXPECT_EQ(sent[probed + 2].query, "continuouspantiltmove=30,0&continuouszoommove=0&camera=1") << row.name;
        // One message in total: the failed probe announced nothing, so this one belongs to the
        // second probe.
        ASSERT_TRUE(testsupport::waitUntil([&] { return capabilityMessages(status) == 1; })) << row.name;
        EXPECT_EQ(driver->capabilities(), "clic, area, joystick, presets") << row.name;
    }
}

// A position reply is read as an error only where it states one, not for the
// digits 404 inside its values.
TEST(AxisProbeTest, PtzProbeReplyIsAnErrorOnlyWhereItStatesOne)
{
    const Rule notFound{.status = 404, .body = kNotFoundPage, .contentType = "text/html"};
    struct Row
    {
        const char *name;
        QString reply;
        QList<QVariant> announced;
    };
    // The rows differ in the body alone, so the text has to decide. Each of the three position
    // values contains the digits 404, and the camera must still count as a PTZ one; an error at
    // the start of the line makes it a camera without PTZ.
    const Row rows[] = {
        {"positions containing 404", "pan=12.4045\ntilt=-4.0404\nzoom=4404\n",
         {1, "Capabilities", "clic, area, joystick, presets", "AXIS"}},
        {"an error line", "Error: Invalid parameter\n", {-1, "Capabilities", "no PTZ/optics", "AXIS"}},
        {"a status line", "404 Not Found\n", {-1, "Capabilities", "no PTZ/optics", "AXIS"}},
    };
    for (const Row &row : rows) {
        ProbedCamera probed({{kOptics, notFound}, {kPtz, {.body = row.reply}}});
        ASSERT_TRUE(probed.camera.isRunning());
        ASSERT_TRUE(testsupport::waitUntil([&] { return capabilityMessages(probed.status) == 1; })) << row.name;
        for (const QList<QVariant> &message : probed.status) {
            if (message.at(1) == "Capabilities") {
                EXPECT_EQ(message, row.announced) << row.name;
            }
        }
    }
}

TEST(AxisProbeTest, CreationLineNamesTheCameraAddressAndPort)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The line is written while the driver is being created, so the capture has to come first.
    testsupport::LogCapture log;
    auto driver = makeDriver(camera, 0);
    EXPECT_TRUE(log.has("[INFO] AXIS :: CREATE 127.0.0.1 : " + camera.portText()));
}

TEST(AxisProbeTest, OpticsErrorObjectFallsBackToThePtzProbe)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The optics rule sets no error status; the "error" object in the JSON has to be enough to
    // send the probe on to ptz.cgi. There a single position line suffices for a PTZ camera.
    camera.setRules(
        {{kOptics, {.body = R"({"apiVersion":"1.2","error":{"code":2002,"message":"Method not supported"}})"}},
         {kPtz, {.body = "pan=1\n"}}});
    auto driver = makeDriver(camera, 1);
    QSignalSpy status(driver.get(), kStatus);
    ASSERT_TRUE(testsupport::waitUntil([&] { return capabilityMessages(status) == 1; }));
    EXPECT_EQ(driver->capabilities(), "clic, area, joystick, presets");
}

// Each row builds a driver without a probe, makes one gesture and compares the query that reached
// ptz.cgi. A row with an empty query expects a warning and no request.
TEST(AxisPtzTest, EveryGestureSendsItsQuery)
{
    struct Row
    {
        const char *name;
        QString type;
        float x, y, z;
        int imageWidth, imageHeight, camera;
        QString panTiltSpeed;
        QString query; // empty: nothing sent
    };
    // The joystick type multiplies by the configured speed and limits the result to 100 either
    // way: 0.5 * 40 = 20 and -0.25 * 40 = -10, while 0.5 * 1000 = 500 becomes 100 and -250 becomes
    // -100. Plain ContinuousMove is neither scaled nor limited, only cut towards zero, so -250.7
    // goes out as -250 and 0.9 as 0. Camera number 0 is sent as 1. Click positions lose their
    // fraction as well, 640.7 giving 640.
    const Row rows[] = {
        {"joystick scaled", "PanTilt_ContinuousMove", 0.5f, -0.25f, 0, 1280, 720, 1, "40",
         "continuouspantiltmove=20,-10&continuouszoommove=0&camera=1"},
        {"joystick limited", "PanTilt_ContinuousMove", 0.5f, -0.25f, 0, 1280, 720, 1, "1000",
         "continuouspantiltmove=100,-100&continuouszoommove=0&camera=1"},
        {"unscaled speeds truncated", "ContinuousMove", 0.9f, -250.7f, 12.9f, 1280, 720, 0, "",
         "continuouspantiltmove=0,-250&continuouszoommove=12&camera=1"},
        {"right click zooms out", "right_clic", 0, 0, 0, 1280, 720, 2, "",
         "zoom=0&imagewidth=1280&imageheight=720&camera=2"},
        {"zoomtelemax", "zoomtelemax", 0, 0, 0, 1280, 720, 1, "", "zoom=9999&imagewidth=1280&imageheight=720&camera=1"},
        {"click centres", "clic", 640.7f, 360.2f, 0, 1280, 720, 1, "",
         "center=640,360&imagewidth=1280&imageheight=720&camera=1"},
        {"area zoom", "area", 320, 240, 250, 1280, 720, 1, "",
         "areazoom=320,240,250&imagewidth=1280&imageheight=720&camera=1"},
        {"click on a picture of width 0", "clic", 10, 10, 0, 0, 720, 1, "", ""},
        {"case matters", "Clic", 10, 10, 0, 1280, 720, 1, "", ""},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Row &row : rows) {
        // The camera is shared by all rows, so the requests of the row before must go for index 0
        // to be this row's request.
        camera.clear();
        testsupport::LogCapture log;
        auto driver = makeDriver(camera, 0, "1", row.panTiltSpeed);
        QSignalSpy results(driver.get(), &NativePTZInterface::send_request_finished_ex);
        // The return value is 1 even for the rows that send nothing, so it cannot tell a sent
        // gesture from an unsupported one; the log and the recorded requests do that.
        EXPECT_EQ(
            driver->do_PTZ(row.type, false, row.x, row.y, row.z, row.imageWidth, row.imageHeight, row.camera, -1, -1),
            1)
            << row.name;
        if (row.query.isEmpty()) {
            EXPECT_TRUE(log.has("[WARN] AXIS PTZ :: unknown / unsupported type " + row.type)) << row.name;
            EXPECT_TRUE(camera.requests().isEmpty()) << row.name;
            continue;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; })) << row.name;
        const CameraRequest request = camera.requests().at(0);
        EXPECT_EQ(request.path, kPtz) << row.name;
        EXPECT_EQ(request.query, row.query) << row.name;
        // Results carry the gesture's type behind "PTZ:", which lets a receiver match a reply to
        // its request.
        EXPECT_EQ(results[0].at(1).toString(), "PTZ:" + row.type) << row.name;
    }
}

// Runs each preset action on a fresh driver set to camera 7 and checks the request, the return
// value and the one message that follows. Refused actions must answer without any request.
TEST(AxisPtzTest, PresetActionsAndTheirReplies)
{
    struct Row
    {
        const char *name;
        QString action, token;
        QString reply;
        QString path, query;    // empty path: nothing sent
        QList<QVariant> status; // the message that follows
    };
    // The action is matched without regard to case or outer blanks, and messages use its regular
    // spelling. A token is trimmed; a number such as "3" selects the "no" form of the query, other
    // text the "name" form with percent encoding, so "é" becomes %C3%A9. Setting and removing go
    // to ptzconfig.cgi, the rest to ptz.cgi. A reply starting with "Error" or "NG" gives code -2,
    // while an empty one to SetPreset counts as success.
    const Row rows[] = {
        {"list on the configured camera",
         "ListPresets",
         "",
         "presetposno1=Entrance\r\npresetposno12= Gate \n",
         kPtz,
         "query=presetposcam&camera=7",
         {1, "ListPresets", "AXIS presets listed (2)", "AXIS"}},
        {"list failing",
         " listpresets ",
         "",
         "Error: no presets",
         kPtz,
         "query=presetposcam&camera=7",
         {-2, "ListPresets", "Error: no presets", "AXIS"}},
        {"goto by number",
         "GotoPreset",
         " 3 ",
         "OK",
         kPtz,
         "gotoserverpresetno=3&camera=7",
         {1, "GotoPreset", "AXIS preset goto OK", "AXIS"}},
        {"goto by name",
         "GotoPreset",
         "Entrance",
         "NG: unknown",
         kPtz,
         "gotoserverpresetname=Entrance&camera=7",
         {-2, "GotoPreset", "NG: unknown", "AXIS"}},
        {"goto by a name with blanks and accents",
         "GotoPreset",
         "Porte d'entrée Nord",
         "OK",
         kPtz,
         "gotoserverpresetname=Porte%20d%27entr%C3%A9e%20Nord&camera=7",
         {1, "GotoPreset", "AXIS preset goto OK", "AXIS"}},
        {"goto without token",
         "GotoPreset",
         "  ",
         "",
         "",
         "",
         {-2, "GotoPreset", "AXIS: missing preset token or name", "AXIS"}},
        {"set by name, empty reply",
         "SetPreset",
         "Quai 2",
         "",
         kPtzConfig,
         "setserverpresetname=Quai%202&camera=7",
         {1, "SetPreset", "AXIS preset set OK", "AXIS"}},
        {"set without token",
         "SetPreset",
         "",
         "",
         "",
         "",
         {-2, "SetPreset", "AXIS: missing preset name or number", "AXIS"}},
        {"remove by number",
         "RemovePreset",
         "4",
         "OK",
         kPtzConfig,
         "removeserverpresetno=4&camera=7",
         {1, "RemovePreset", "AXIS preset remove OK", "AXIS"}},
        {"unknown action", "Tour", "1", "", "", "", {-2, "Preset", "AXIS: unsupported preset action: Tour", "AXIS"}},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Row &row : rows) {
        camera.clear();
        // Both paths give the same reply, so a request sent to the wrong one shows up in the path
        // comparison and not as a missing answer.
        camera.setRules({{kPtz, {.body = row.reply}}, {kPtzConfig, {.body = row.reply}}});
        auto driver = makeDriver(camera, 0, "7");
        QSignalSpy status(driver.get(), kStatus);
        QSignalSpy listed(driver.get(), qOverload<Presets, QString>(&NativePTZInterface::presetsListed));
        status.clear(); // the capabilities announced at construction
        // The third argument is a text that no expected query contains, which shows that these
        // actions leave it out.
        const int result = driver->do_Preset(row.action, row.token, "not sent");
        // A refused action emits its message before do_Preset returns, so the count is checked
        // without a wait.
        if (row.path.isEmpty()) {
            EXPECT_EQ(result, -1) << row.name;
            ASSERT_EQ(status.count(), 1) << row.name;
            EXPECT_EQ(status[0], row.status) << row.name;
            EXPECT_TRUE(camera.requests().isEmpty()) << row.name;
            continue;
        }
        EXPECT_EQ(result, 1) << row.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return status.count() == 1; })) << row.name;
        EXPECT_EQ(status[0], row.status) << row.name;
        const CameraRequest request = camera.requests().at(0);
        EXPECT_EQ(request.path, row.path) << row.name;
        EXPECT_EQ(request.query, row.query) << row.name;
        // The second entry is the telling one: "presetposno12= Gate " must give the token "12"
        // with both digits and the name without its blanks.
        if (row.status.at(2).toString().startsWith("AXIS presets listed")) {
            ASSERT_EQ(listed.count(), 1);
            const Presets presets = listed[0].at(0).value<Presets>();
            ASSERT_EQ(presets.size(), 2);
            EXPECT_EQ(presets[1].token, "12");
            EXPECT_EQ(presets[1].name, "Gate");
            EXPECT_EQ(listed[0].at(1).toString(), "");
        }
    }
}

TEST(AxisPtzTest, GotoWithAnEmptyReplyGivesNoMessage)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRule(kPtz, {.body = ""});
    auto driver = makeDriver(camera, 0, "x"); // a camera text that is no number: camera 1
    QSignalSpy status(driver.get(), kStatus);
    QSignalSpy results(driver.get(), &NativePTZInterface::send_request_finished_ex);
    // Drops whatever was announced before the action, so the 0 expected at the end speaks of this
    // reply alone.
    status.clear();
    ASSERT_EQ(driver->do_Preset("GotoPreset", "2", ""), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; }));
    EXPECT_EQ(camera.requests().at(0).query, "gotoserverpresetno=2&camera=1");
    // The driver reads its replies in a queued call: delivered here, any
    // message of this reply is out.
    QCoreApplication::sendPostedEvents(driver.get(), QEvent::MetaCall);
    EXPECT_EQ(status.count(), 0);
}

TEST(AxisPtzTest, OnlyTheLastRequestHeldBackDuringTheProbeIsSent)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    auto rules = kPtzCamera;
    // The 400 ms delay on the optics reply keeps the probe open while the three gestures below
    // arrive. It is set in a copy, as the shared camera list is const.
    rules[0].second.delayMs = 400;
    camera.setRules(rules);
    auto driver = makeDriver(camera, 1);
    QSignalSpy status(driver.get(), kStatus);
    // Each call returns 1, though a later gesture replaces the one being held: there is a single
    // pending place, not a queue.
    for (int pan : {10, 20, 30})
        EXPECT_EQ(driver->do_PTZ("ContinuousMove", false, float(pan), 0, 0, 1280, 720, 1, -1, -1), 1);
    // Two requests belong to the probe and the third is the only gesture left, the pan of 30.
    const QList<CameraRequest> sent = camera.waitForRequests(3);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].query, "continuouspantiltmove=30,0&continuouszoommove=0&camera=1");
    // The next gesture goes out next: the earlier ones were dropped.
    EXPECT_EQ(driver->do_PTZ("ContinuousMove", false, 40, 0, 0, 1280, 720, 1, -1, -1), 1);
    // A gesture of 10 or 20 that had been kept would show up here as the fourth request in place
    // of the 40.
    const QList<CameraRequest> all = camera.waitForRequests(4);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[3].query, "continuouspantiltmove=40,0&continuouszoommove=0&camera=1");
}

TEST(AxisPtzTest, StopWhileARequestIsOutGoesOutOnceTheDriverIsFree)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The delayed reply keeps the move outstanding, so the stop that follows at once finds the
    // driver busy.
    camera.setRule(kPtz, {.body = "", .delayMs = 400});
    auto driver = makeDriver(camera, 0, "2");
    ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 50, 0, 0, 1280, 720, 2, -1, -1), 1);
    ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 0, 1280, 720, 2, -1, -1), 1); // held back
    const QList<CameraRequest> sent = camera.waitForRequests(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].query, "continuouspantiltmove=0,0&continuouszoommove=0&camera=2");
    // Once the stop's retry timer is over, the next gesture goes out next:
    // the stop went once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::timersIdle(*driver); }));
    ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 10, 0, 0, 1280, 720, 2, -1, -1), 1);
    // A stop sent a second time would take the third place, where the pan of 10 is expected.
    const QList<CameraRequest> all = camera.waitForRequests(3);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[2].query, "continuouspantiltmove=10,0&continuouszoommove=0&camera=2");
}

TEST(AxisProtocolTest, OpticsRepliesAndZoomSteps)
{
    struct Reply
    {
        const char *name;
        QString body;
        bool ok;
        QString error;
    };
    // The "error" member is looked at before "data": any value but null makes the reply fail, even
    // with data present. Its message is passed on if there is one, otherwise a general text is
    // used. A JSON array is refused like broken JSON, as the reply must be an object.
    const Reply replies[] = {
        {"not JSON", "<html>", false, "Invalid JSON"},
        {"JSON array", "[1]", false, "Invalid JSON"},
        {"error with message", R"({"error":{"message":"Method not supported"}})", false, "Method not supported"},
        {"error without message", R"({"error":{"code":1}})", false, "Axis JSON error"},
        {"error that is a number", R"({"error":7,"data":{}})", false, "Axis JSON error"},
        {"null error and data", R"({"error":null,"data":{}})", true, ""},
        {"no data", R"({"apiVersion":"1.2"})", false, "No data field"},
    };
    for (const Reply &reply : replies) {
        const auto parsed = AxisProtocol::parseJsonReply(reply.body);
        EXPECT_EQ(parsed.ok, reply.ok) << reply.name;
        EXPECT_EQ(parsed.error, reply.error) << reply.name;
    }

    struct Step
    {
        double base, max, zoom, target;
    };
    // With a usable maximum the step is 2 % of the range at speed 100. A maximum of 0 or 1 gives
    // no range; the step is then 0.2 at full speed with no upper limit, so 3.0 at speed 50 becomes
    // 3.1. Otherwise the target stays between 1 and the maximum: 19.9 + 0.38 = 20.28 becomes 20,
    // and 1 - 0.19 = 0.81 becomes 1.
    const Step steps[] = {
        {1.0, 20, 100, 1.38}, {1.0, 0, 100, 1.2}, {1.0, 20, -50, 1.0}, {19.9, 20, 100, 20}, {3.0, 1.0, 50, 3.1}};
    for (const Step &step : steps)
        EXPECT_DOUBLE_EQ(AxisProtocol::zoomStepTarget(step.base, step.max, step.zoom), step.target) << step.base;
    EXPECT_DOUBLE_EQ(AxisProtocol::clampMagnification(25, 20), 20);
    EXPECT_DOUBLE_EQ(AxisProtocol::clampMagnification(0.5, 20), 1.0);
    EXPECT_EQ(AxisProtocol::buildJsonRequest("setMagnification", AxisProtocol::magnificationParams(2.5)),
              R"({"apiVersion":"1.2","context":"mirevo","method":"setMagnification",)"
              R"("params":{"optics":[{"magnification":2.5,"opticsId":"0"}]}})");

    QString error;
    // Each line is examined, not just the first, without regard to case or leading blanks. The
    // error text is the whole reply with only its outer blanks removed.
    EXPECT_TRUE(AxisProtocol::isCgiError("ok\n  ng  \n", &error));
    EXPECT_EQ(error, "ok\n  ng");
    // "Error" behind the equals sign is part of a preset's name and must not make a good list
    // fail.
    EXPECT_FALSE(AxisProtocol::isCgiError("presetposno1=Error room", &error));
    // Blanks in front and a lower-case doctype still count as HTML, but a reply that opens with an
    // XML declaration does not, even with an html tag behind it.
    EXPECT_TRUE(AxisProtocol::isHtmlResponse("  <!doctype html><p>"));
    EXPECT_FALSE(AxisProtocol::isHtmlResponse("<?xml version=\"1.0\"?><html>"));
}
