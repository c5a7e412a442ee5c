// The Hanwha driver against the mock camera: the CGI, query and channel of
// every gesture and preset action, the click's stop 300 ms later, the reply
// words and the preset lists in JSON and text.
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/ptz/MockCamera.h"

#include "ptz/HanwhaRequests.h"
#include "ptz/Hanwhaptz.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using ptztest::CameraRequest;
using ptztest::MockCamera;
using Presets = QList<NativePTZInterface::PresetInfo>;

namespace {

// Argument 0 of this signal is the status and argument 1 the command name; the tests read both by
// index from their spies.
constexpr auto kFinishedEx = &NativePTZInterface::send_request_finished_ex;
// Moves, clicks, zooms and going to a preset use the control CGI, while listing, storing and
// removing presets use the config CGI. The mock takes its rules by path, so a test can slow down
// or fail one of the two and leave the other alone.
const QString kControl = "/stw-cgi/ptzcontrol.cgi";
const QString kConfig = "/stw-cgi/ptzconfig.cgi";

// Builds a driver aimed at the mock's port on the loopback address. The defaults give camera text
// 1, no speed factor and no login. The user name is passed only together with a password, so a
// test that gives none runs with both empty.
std::unique_ptr<Hanwhaptz> makeDriver(const MockCamera &camera, const QString &cameraText = "1",
                                      const QString &panTiltSpeed = {}, bool verbose = false,
                                      const QString &password = {})
{
    return std::make_unique<Hanwhaptz>("http", "127.0.0.1", camera.portText(), password.isEmpty() ? "" : "admin",
                                       password, panTiltSpeed, QString(), cameraText, 1, verbose);
}

// Waits for the driver's count-th result and the camera's count-th request.
bool waitSent(QSignalSpy &results, const MockCamera &camera, int count)
{
    // The results come first because reading the camera's list is an HTTP exchange of its own,
    // made once after the wait has succeeded. Both checks accept more than count, so a test that
    // needs an exact number must compare the size itself.
    return testsupport::waitUntil([&] { return results.count() >= count; }) && camera.requests().size() >= count;
}

} // namespace

// Runs a table of gestures against one mock. A row with a query must return 1 and send that query
// by GET; a row without one must return -1, log the type and leave the camera's list empty.
TEST(HanwhaptzTest, EveryGestureSendsItsQuery)
{
    // In the number columns -1 means not given: no picture size, no area size, or no camera, in
    // which case the camera text supplies the channel.
    struct Row
    {
        const char *name;
        QString type;
        float x, y, z;
        int imageWidth, imageHeight, camera, areaWidth, areaHeight;
        QString cameraText, panTiltSpeed;
        QString query; // empty: nothing sent, -1
    };
    // Speeds are rounded with halves away from zero and limited to 100: 30.5 becomes 31, and 80
    // times the factor 1.5 is 120, sent as 100. The factor leaves zoom alone, so -55.5 becomes
    // -56. Area corners are parts of 10000: 320 of 1280 is 2500 and 320 + 640 gives 7500. In the
    // limited row 1000 of 1280 is 7812.5, sent as 7812, and the right edge 1640 is held at 10000.
    const Row rows[] = {
        {"move with a fraction, no zoom", "ContinuousMove", 30.5f, -20, 0, -1, -1, 0, -1, -1, "1", "",
         "msubmenu=continuous&action=control&Pan=31&Tilt=-20&NormalizedSpeed=True&Channel=0"},
        {"move with zoom and speed factor", "ContinuousMove", 80, 40, -55.5f, -1, -1, 1, -1, -1, "1", "1.5",
         "msubmenu=continuous&action=control&Pan=100&Tilt=60&Zoom=-56&NormalizedSpeed=True&Channel=1"},
        {"speeds near zero are a stop", "ContinuousMove", 0.000001f, 0.000001f, 0.000001f, -1, -1, 0, -1, -1, "1", "",
         "msubmenu=stop&action=control&OperationType=All&Channel=0"},
        {"camera -1 takes the camera text", "STOP", 0, 0, 0, -1, -1, -1, -1, -1, "2", "",
         "msubmenu=stop&action=control&OperationType=All&Channel=2"},
        {"camera argument rewrites the camera text", "STOP", 0, 0, 0, -1, -1, 3, -1, -1, "2", "",
         "msubmenu=stop&action=control&OperationType=All&Channel=3"},
        {"no camera at all: no channel", "stop", 0, 0, 0, -1, -1, -1, -1, -1, "", "",
         "msubmenu=stop&action=control&OperationType=All"},
        {"right click pulses out", "right_clic", 0, 0, 0, -1, -1, 0, -1, -1, "1", "",
         "msubmenu=relative&action=control&ZoomPulse=-9999&Channel=0"},
        {"zoomtelemax pulses in", "zoomtelemax", 0, 0, 0, -1, -1, 0, -1, -1, "1", "",
         "msubmenu=relative&action=control&ZoomPulse=9999&Channel=0"},
        {"area zoom from the top-left corner", "area", 320, 180, 200, 1280, 720, 0, 640, 360, "1", "",
         "msubmenu=areazoom&action=control&X1=2500&Y1=2500&X2=7500&Y2=7500&Type=ZoomIn&Channel=0"},
        {"area past the picture limited", "area", 1000, 700, 0, 1280, 720, 0, 640, 360, "1", "",
         "msubmenu=areazoom&action=control&X1=7812&Y1=9722&X2=10000&Y2=10000&Type=ZoomIn&Channel=0"},
        {"area without its size", "area", 320, 180, 0, 1280, 720, 0, -1, 360, "1", "", ""},
        {"unknown type", "wave", 0, 0, 0, -1, -1, 0, -1, -1, "1", "", ""},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Row &row : rows) {
        // The mock keeps its list from row to row, so it is emptied here to make at(0) this row's
        // request. The driver is new for each row as well, because a camera argument changes the
        // camera text it uses later.
        camera.clear();
        testsupport::LogCapture log;
        auto driver = makeDriver(camera, row.cameraText, row.panTiltSpeed);
        // The spy must be attached before do_PTZ, since it records only what is emitted after its
        // creation.
        QSignalSpy results(driver.get(), kFinishedEx);
        const int sent = driver->do_PTZ(row.type, false, row.x, row.y, row.z, row.imageWidth, row.imageHeight,
                                        row.camera, row.areaWidth, row.areaHeight);
        if (row.query.isEmpty()) {
            // The refusal is known when the call returns, so there is nothing to wait for. An area
            // without its width ends with the same log line as a type the driver does not know.
            EXPECT_EQ(sent, -1) << row.name;
            EXPECT_TRUE(log.has("[WARN] HANWHA PTZ :: unknown type " + row.type)) << row.name;
            EXPECT_TRUE(camera.requests().isEmpty()) << row.name;
            continue;
        }
        EXPECT_EQ(sent, 1) << row.name;
        ASSERT_TRUE(waitSent(results, camera, 1)) << row.name;
        const CameraRequest request = camera.requests().at(0);
        EXPECT_EQ(request.method, "GET") << row.name;
        EXPECT_EQ(request.path, kControl) << row.name;
        EXPECT_EQ(request.query, row.query) << row.name;
        // The result names the type the caller passed, not the command that went out: the row with
        // speeds near zero sends a stop and is still reported as ContinuousMove.
        EXPECT_EQ(results[0].at(1).toString(), row.type) << row.name;
        EXPECT_EQ(results[0].at(0).toInt(), 1) << row.name;
    }
}

// The expected speeds fit offsets from the picture centre as a percentage of the picture height,
// on both axes. The point 960, 540 lies 320 right of and 180 below the centre 640, 360: 320 / 720
// gives pan 44 and 180 / 720 gives tilt -25, negative because picture y grows downward. The corner
// 0, 0 gives -640 / 720, rounded to -89, and tilt 50.
TEST(HanwhaptzTest, ClickPansTowardThePointAndStopsAfter300ms)
{
    struct Row
    {
        float x, y;
        QString move;
    };
    const Row rows[] = {
        {960, 540, "msubmenu=continuous&action=control&Pan=44&Tilt=-25&NormalizedSpeed=True&Channel=0"},
        {0, 0, "msubmenu=continuous&action=control&Pan=-89&Tilt=50&NormalizedSpeed=True&Channel=0"},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Row &row : rows) {
        camera.clear();
        testsupport::LogCapture log;
        auto driver = makeDriver(camera);
        QSignalSpy results(driver.get(), kFinishedEx);
        ASSERT_EQ(driver->do_PTZ("clic", false, row.x, row.y, 0, 1280, 720, 0, -1, -1), 1);
        // One call leads to two requests, so the wait is for two results: the move, and the stop
        // that the driver sends by itself afterwards.
        ASSERT_TRUE(waitSent(results, camera, 2));
        const QList<CameraRequest> sent = camera.requests();
        EXPECT_EQ(sent[0].query, row.move);
        EXPECT_EQ(sent[1].query, "msubmenu=stop&action=control&OperationType=All&Channel=0");
        // The results do not carry the caller's clic. The two halves are reported as
        // ContinuousMove and STOP, and only the log line still names the click.
        EXPECT_EQ(results[0].at(1).toString(), "ContinuousMove");
        EXPECT_EQ(results[1].at(1).toString(), "STOP");
        EXPECT_TRUE(log.has("[INFO] HANWHA PTZ :: stop false clic"));
    }
}

TEST(HanwhaptzTest, StopMeetingARequestStillOutIsRetried)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The delay keeps the first request open while the next two calls are made, which is what
    // makes the driver refuse them.
    camera.setRule(kControl, {.body = "OK", .delayMs = 400});
    auto driver = makeDriver(camera, "4");
    QSignalSpy results(driver.get(), kFinishedEx);
    ASSERT_EQ(driver->do_PTZ("ContinuousMove", false, 20, 0, 0, -1, -1, -1, -1, -1), 1);
    // Both refused calls return -1, yet they end differently. Zero speed is a stop, which the
    // driver keeps and sends once it is free, because a lost stop would leave the camera moving.
    // The zoom that follows is lost.
    EXPECT_EQ(driver->do_PTZ("ContinuousMove", false, 0, 0, 0, -1, -1, -1, -1, -1), -1);
    EXPECT_EQ(driver->do_PTZ("zoomtelemax", false, 0, 0, 0, -1, -1, -1, -1, -1), -1); // dropped
    ASSERT_TRUE(waitSent(results, camera, 2));
    const QList<CameraRequest> sent = camera.requests();
    // The exact size matters here: waitSent would also accept a third request, and that would be
    // the dropped zoom.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].query, "msubmenu=stop&action=control&OperationType=All&Channel=4");
}

// do_Preset takes no camera, so its channel comes from the camera text. The list request uses
// channel 2 until do_PTZ is given camera 3, and channel 3 from then on, which shows that the
// argument outlives its own call.
TEST(HanwhaptzTest, CameraArgumentBecomesTheCameraText)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    auto driver = makeDriver(camera, "2");
    QSignalSpy results(driver.get(), kFinishedEx);
    driver->do_PTZ("STOP", false, 0, 0, 0, -1, -1, -1, -1, -1);
    // Each step waits for the result before it, since a driver with a request still out refuses
    // the next one. The counts run on from 1 to 4 because neither the spy nor the mock is emptied
    // in between.
    ASSERT_TRUE(waitSent(results, camera, 1));
    driver->do_Preset("ListPresets", "", "");
    ASSERT_TRUE(waitSent(results, camera, 2));
    driver->do_PTZ("STOP", false, 0, 0, 0, -1, -1, 3, -1, -1);
    ASSERT_TRUE(waitSent(results, camera, 3));
    driver->do_Preset("ListPresets", "", "");
    ASSERT_TRUE(waitSent(results, camera, 4));
    const QList<CameraRequest> sent = camera.requests();
    EXPECT_EQ(sent[0].query, "msubmenu=stop&action=control&OperationType=All&Channel=2");
    EXPECT_EQ(sent[1].query, "msubmenu=preset&action=view&Channel=2");
    EXPECT_EQ(sent[2].query, "msubmenu=stop&action=control&OperationType=All&Channel=3");
    EXPECT_EQ(sent[3].query, "msubmenu=preset&action=view&Channel=3");
}

TEST(HanwhaptzTest, PresetActions)
{
    struct Row
    {
        const char *name;
        QString action, token;
        QString path, query; // empty path: nothing sent
        QString log;
        QString command;
    };
    // Tokens are trimmed first, so 7 between blanks is sent as 7 and a token of blanks counts as
    // missing. A sign passes the number check, and +3 has to go out as %2B3 because a bare plus in
    // a query is often read as a space. The lower-case listpresets is accepted and reported as
    // ListPresets.
    const Row rows[] = {
        {"goto by id", "GotoPreset", " 7 ", kControl, "msubmenu=preset&action=control&Preset=7", "",
         "Preset:GotoPreset"},
        {"goto without id", "GotoPreset", "  ", "", "", "[ERROR] HANWHA PTZ :: GotoPreset missing preset id", ""},
        {"goto by name", "GotoPreset", "Gate", "", "", "[ERROR] HANWHA PTZ :: GotoPreset supports preset ID only", ""},
        {"list in lower case", "listpresets", "", kConfig, "msubmenu=preset&action=view&Channel=2", "",
         "Preset:ListPresets"},
        {"set stores Preset<id>", "SetPreset", " 12 ", kConfig,
         "msubmenu=preset&action=add&Preset=12&Name=Preset12&Channel=2", "", "Preset:SetPreset"},
        {"set with a signed id", "SetPreset", "+3", kConfig,
         "msubmenu=preset&action=add&Preset=%2B3&Name=Preset%2B3&Channel=2", "", "Preset:SetPreset"},
        {"set by name", "SetPreset", "Gate", "", "", "[ERROR] HANWHA PTZ :: SetPreset requires numeric preset id", ""},
        {"remove", "RemovePreset", "5", kConfig, "msubmenu=preset&action=remove&Preset=5&Channel=2", "",
         "Preset:RemovePreset"},
        {"remove without id", "RemovePreset", "", "", "", "[ERROR] HANWHA PTZ :: RemovePreset missing preset id", ""},
        {"unknown action", "Patrol", "1", "", "", "[WARN] HANWHA PTZ :: unknown preset action :: Patrol", ""},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRule(kConfig, {.body = "OK"});
    for (const Row &row : rows) {
        camera.clear();
        testsupport::LogCapture log;
        auto driver = makeDriver(camera, "2");
        QSignalSpy results(driver.get(), kFinishedEx);
        // The third argument must not appear in the query: a stored preset is named after its id,
        // so id 12 is sent with the name Preset12.
        const int sent = driver->do_Preset(row.action, row.token, "ignored name");
        if (row.path.isEmpty()) {
            EXPECT_EQ(sent, -1) << row.name;
            EXPECT_TRUE(log.has(row.log)) << row.name;
            EXPECT_TRUE(camera.requests().isEmpty()) << row.name;
            continue;
        }
        EXPECT_EQ(sent, 1) << row.name;
        ASSERT_TRUE(waitSent(results, camera, 1)) << row.name;
        EXPECT_EQ(camera.requests().at(0).path, row.path) << row.name;
        EXPECT_EQ(camera.requests().at(0).query, row.query) << row.name;
        EXPECT_EQ(results[0].at(1).toString(), row.command) << row.name;
    }
}

// A refused preset request is not kept for later, unlike a refused stop. The caller gets -1 at
// once, and after the first request has finished the camera has still seen only that one.
TEST(HanwhaptzTest, PresetRequestWhileBusyIsRejected)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    camera.setRule(kControl, {.delayMs = 300});
    testsupport::LogCapture log;
    auto driver = makeDriver(camera);
    QSignalSpy results(driver.get(), kFinishedEx);
    driver->do_PTZ("ContinuousMove", false, 10, 0, 0, -1, -1, 1, -1, -1);
    EXPECT_EQ(driver->do_Preset("ListPresets", "", ""), -1);
    EXPECT_TRUE(log.has("[WARN] HANWHA PTZ :: preset request rejected: previous request still running"));
    ASSERT_TRUE(waitSent(results, camera, 1));
    EXPECT_EQ(camera.requests().size(), 1);
}

TEST(HanwhaptzTest, ReplyWordsDecideTheStatus)
{
    struct Row
    {
        const char *name;
        QString reply;
        int status;
        QString fault;
    };
    // A leading OK or NG decides in upper or lower case, so OK followed by a line about an error
    // still gives 1. Without either word, text that speaks of an error gives -2 and key=value
    // lines give 1. The fault is the reply trimmed at both ends, or a fixed text when only blanks
    // were received.
    const Row rows[] = {
        {"OK in mixed case", "oK\r\n", 1, ""},
        {"OK first, the word error later", "OK\nError: ignored", 1, ""},
        {"NG in lower case", "  ng: Invalid Channel \n", -2, "ng: Invalid Channel"},
        {"empty", " \n ", -2, "Empty response"},
        {"key=value lines", "Channel.0.Preset.1.Name=Gate", 1, ""},
        {"generic error text", "Response: Error Code 601", -2, "Response: Error Code 601"},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    auto driver = makeDriver(camera);
    EXPECT_TRUE(driver->hasCustomResponseParser());
    for (const Row &row : rows) {
        // The filler shows that the parser empties the fault on success; with an empty start
        // value, a parser that left it untouched would pass too.
        QString fault = "stale";
        EXPECT_EQ(driver->parseResponse("Any", row.reply, &fault), row.status) << row.name;
        EXPECT_EQ(fault, row.fault) << row.name;
    }

    // Through the camera: a rejected reply reaches the view as a fault.
    camera.setRule(kControl, {.body = "NG\r\nError Code: 600"});
    QSignalSpy results(driver.get(), kFinishedEx);
    QSignalSpy status(driver.get(), &NativePTZInterface::status_message);
    driver->do_PTZ("STOP", false, 0, 0, 0, -1, -1, 1, -1, -1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; }));
    EXPECT_EQ(results[0].at(0).toInt(), -2);
    ASSERT_EQ(status.count(), 1);
    // The values are status, command, fault text and driver name. The line break inside the reply
    // stays in the fault, as only the ends are trimmed.
    EXPECT_EQ(status[0], (QList<QVariant>{-2, "STOP", "NG\r\nError Code: 600", "HANWHA"}));
}

TEST(HanwhaptzTest, PresetListsFromJsonAndText)
{
    // Two entries of channel 1 have to be skipped: the one without an id and the one whose id is a
    // string instead of a number. The empty name of preset 3 is replaced by Preset3.
    const QString json = R"({"PTZPresets":[{"Channel":0,"Presets":[{"Preset":1,"Name":"Door"}]},
        {"Channel":1,"Presets":[{"Preset":2,"Name":" Gate "},{"Preset":3,"Name":""},{"Name":"no id"},
        {"Preset":"4","Name":"text id"}]}]})";
    // The same presets as text, with mixed line ends. The lone carriage return after the name of
    // preset 3 must end the line; otherwise the garbage would become its name. An id that is no
    // number, here x, drops the line.
    const QString text = "Channel.0.Preset.1.Name=Door\r\n\r\nChannel.1.Preset.2.Name= Gate \n"
                         "Channel.1.Preset.3.Name=\rgarbage line\nChannel.1.Preset.x.Name=bad\n";
    const Presets channel1{{"2", "Gate", "Channel=1"}, {"3", "Preset3", "Channel=1"}};
    for (const QString &reply : {json, text}) {
        bool wasJson = false;
        const Presets listed = HanwhaRequests::parsePresetList(reply, 1, &wasJson);
        EXPECT_EQ(wasJson, reply == json);
        ASSERT_EQ(listed.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(listed[i].token, channel1[i].token);
            EXPECT_EQ(listed[i].name, channel1[i].name);
            EXPECT_EQ(listed[i].extra, channel1[i].extra);
        }
        // Channel -1 turns the filter off, so Door from channel 0 joins the two presets of channel
        // 1.
        EXPECT_EQ(HanwhaRequests::parsePresetList(reply, -1).size(), 3);
    }
    EXPECT_TRUE(HanwhaRequests::parsePresetList("nothing to read", -1).isEmpty());

    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The leading OK satisfies the reply check and must then be passed over by the list parser.
    // The driver's camera text is 1, so two of the three presets remain.
    camera.setRule(kConfig, {.body = "OK\n" + text});
    testsupport::LogCapture log;
    auto driver = makeDriver(camera, "1", {}, true);
    // The signal is overloaded, so the argument types have to be spelled out to select the one
    // that also carries the camera text.
    QSignalSpy listedSpy(driver.get(), qOverload<Presets, QString>(&NativePTZInterface::presetsListed));
    ASSERT_EQ(driver->do_Preset("ListPresets", "", ""), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listedSpy.count() == 1; }));
    EXPECT_EQ(listedSpy[0].at(0).value<Presets>().size(), 2);
    EXPECT_EQ(listedSpy[0].at(1).toString(), "1");
    EXPECT_TRUE(log.has("[INFO] HANWHA PTZ :: preset list is not JSON, trying text/plain parser"));
    EXPECT_TRUE(log.has("[INFO] HANWHA PTZ :: parsed 2 presets"));

    // A list the reply check rejects is not published.
    camera.setRule(kConfig, {.body = "NG"});
    QSignalSpy results(driver.get(), kFinishedEx);
    ASSERT_EQ(driver->do_Preset("ListPresets", "", ""), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; }));
    // This spy has been counting since the first list, so a count still at 1 means that the
    // rejected reply published nothing.
    EXPECT_EQ(listedSpy.count(), 1);
}

TEST(HanwhaptzTest, PasswordNeverReachesTheLog)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // A refused login is the case where a driver is most tempted to log its credentials. Verbose
    // output is switched on for the same reason, and both a move and a preset request are made.
    camera.setRule(kControl, {.status = 401, .body = "NG"});
    testsupport::LogCapture log;
    auto driver = makeDriver(camera, "1", {}, true, "Hw-Secr3t");
    QSignalSpy results(driver.get(), kFinishedEx);
    driver->do_PTZ("ContinuousMove", false, 10, 10, 0, -1, -1, 1, -1, -1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 1; }));
    driver->do_Preset("GotoPreset", "1", "");
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.count() == 2; }));
    // Without this check an empty log would satisfy the password count below.
    EXPECT_GT(log.lines().size(), 3);
    EXPECT_EQ(log.count("Hw-Secr3t"), 0);
}
