// The Hikvision driver against the mock camera: the resource and XML body of
// every gesture, the refused gesture while a request is out with its retried
// stop, and what the driver does not serve.
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/ptz/MockCamera.h"

#include "ptz/HikPtz.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using ptztest::CameraRequest;
using ptztest::MockCamera;

namespace {

// The arguments are the status, the command name and a text, which is the camera's reply or, for
// an unsupported function, the reason.
constexpr auto kFinishedEx = &NativePTZInterface::send_request_finished_ex;

// One gesture with the request it must cause. Body is compared byte for byte, so the helpers below
// have to keep the driver's element order and add no white space.
struct Gesture
{
    const char *name;
    QString type;
    float x, y, z;
    int imageWidth, imageHeight, camera, areaWidth, areaHeight;
    QString panTiltSpeed, zoomSpeed;
    QString path;
    QByteArray body;
};

QByteArray move(int pan, int tilt, int zoom)
{
    return QString("<PTZData><pan>%1</pan><tilt>%2</tilt><zoom>%3</zoom></PTZData>")
        .arg(pan)
        .arg(tilt)
        .arg(zoom)
        .toUtf8();
}

// The zoom gestures leave pan and tilt out of the body, whereas a continuous move sends both even
// when they are 0.
QByteArray zoomOnly(int zoom)
{
    return QString("<PTZData><zoom>%1</zoom></PTZData>").arg(zoom).toUtf8();
}

// The camera's square runs from 0 to 255 with y growing upward, so the start point, top left in
// the picture, has the larger y. A click at the centre of 1280 x 720 gives 127.5 on each axis, cut
// to 127; y is then 255 - 127 = 128. Its end point lies one step right and one down, at 128, 127.
QByteArray box(int x1, int y1, int x2, int y2)
{
    return QString("<Position3D><StartPoint><positionX>%1</positionX><positionY>%2</positionY></StartPoint>"
                   "<EndPoint><positionX>%3</positionX><positionY>%4</positionY></EndPoint></Position3D>")
        .arg(x1)
        .arg(y1)
        .arg(x2)
        .arg(y2)
        .toUtf8();
}

// Cameras 0 and -1 both end on channel 1, as camera 1 does, so most rows can share these two
// paths.
const QString kContinuous1 = "/ISAPI/PTZCtrl/channels/1/continuous";
const QString kPosition1 = "/ISAPI/PTZCtrl/channels/1/position3D";

} // namespace

// Speeds are multiplied by their factor, limited to 100 and cut toward zero: 50 times 0.5 is 25,
// 150 becomes 100 and -42.9 becomes -42. An empty factor leaves the speed as it is, but one that
// is no number counts as 0: with fast, pan and tilt vanish while zoom 20 times 2 still gives 40.
TEST(HikPtzTest, EveryGestureSendsItsResourceAndBody)
{
    // name, type, x, y, z, picture width and height, camera, area width and height, speed factors, then the
    // expected path (empty: nothing sent) and body.
    const Gesture rows[] = {
        {"pan scaled by the speed factor", "ContinuousMove", 50, 0, 0, -1, -1, 0, -1, -1, "0.5", "", kContinuous1,
         move(25, 0, 0)},
        {"pan above 100 limited", "ContinuousMove", 150, 0, 0, -1, -1, 0, -1, -1, "", "", kContinuous1,
         move(100, 0, 0)},
        {"negative pan truncated toward zero", "ContinuousMove", -42.9f, 10, -3, -1, -1, 0, -1, -1, "", "",
         kContinuous1, move(-42, 10, -3)},
        {"speed factor that is no number", "ContinuousMove", 50, -30, 20, -1, -1, 0, -1, -1, "fast", "2", kContinuous1,
         move(0, 0, 40)},
        {"camera 3 has its own channel", "PTZ_ContinuousMove", 10, 10, 0, -1, -1, 3, -1, -1, "", "",
         "/ISAPI/PTZCtrl/channels/3/continuous", move(10, 10, 0)},
        {"camera -1 goes to channel 1", "ContinuousMove", 0, 0, 0, -1, -1, -1, -1, -1, "", "", kContinuous1,
         move(0, 0, 0)},
        {"right click zooms out", "right_clic", 0, 0, 0, -1, -1, 0, -1, -1, "", "", kContinuous1, zoomOnly(-100)},
        {"zoomtelemax zooms in", "zoomtelemax", 0, 0, 0, -1, -1, 0, -1, -1, "", "", kContinuous1, zoomOnly(100)},
        {"zoom_in is the wide end too", "zoom_in", 0, 0, 0, -1, -1, 0, -1, -1, "", "", kContinuous1, zoomOnly(-100)},
        {"click at the centre", "clic", 640, 360, 0, 1280, 720, 0, -1, -1, "", "", kPosition1, box(127, 128, 128, 127)},
        {"area over the whole picture", "area", 640, 360, 250, 1280, 720, 0, 1280, 720, "", "", kPosition1,
         box(0, 255, 255, 0)},
        {"area past the picture limited", "AREA", 1120, 630, 0, 1280, 720, 2, 640, 360, "", "",
         "/ISAPI/PTZCtrl/channels/2/position3D", box(159, 96, 255, 0)},
        {"click without picture size", "clic", 10, 10, 0, -1, 720, 0, -1, -1, "", "", "", ""},
        {"unknown type", "wave", 10, 10, 0, -1, -1, 0, -1, -1, "", "", "", ""},
        {"case matters for continuous moves", "continuousmove", 10, 0, 0, -1, -1, 0, -1, -1, "", "", "", ""},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Gesture &row : rows) {
        camera.clear();
        testsupport::LogCapture log;
        HikPtz driver("http", "127.0.0.1", camera.portText(), {}, {}, row.panTiltSpeed, row.zoomSpeed, "1", 1, false);
        QSignalSpy finished(&driver, kFinishedEx);
        // The expected return is 1 for every row, even those that send nothing, so a caller cannot
        // tell an unknown type from the return value. The warning and the missing result show it.
        EXPECT_EQ(driver.do_PTZ(row.type, false, row.x, row.y, row.z, row.imageWidth, row.imageHeight, row.camera,
                                row.areaWidth, row.areaHeight),
                  1)
            << row.name;
        EXPECT_TRUE(log.has("[INFO] HIK PTZ :: do PTZ :: " + row.type)) << row.name;
        if (row.path.isEmpty()) {
            EXPECT_TRUE(log.has("[WARN] HIK PTZ :: do PTZ :: unknown type " + row.type)) << row.name;
            EXPECT_EQ(finished.count(), 0) << row.name;
            continue;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; })) << row.name;
        EXPECT_EQ(finished[0].at(1).toString(), row.type) << row.name;
        const QList<CameraRequest> sent = camera.requests();
        ASSERT_EQ(sent.size(), 1) << row.name;
        EXPECT_EQ(sent[0].method, "PUT") << row.name;
        EXPECT_EQ(sent[0].path, row.path) << row.name;
        EXPECT_EQ(sent[0].body, row.body) << row.name;
        EXPECT_EQ(sent[0].header("Content-Type"), "application/xml") << row.name;
    }
    // The table ends with a refused row and the list was emptied before it, so a request sent for
    // that row would show up here.
    EXPECT_TRUE(camera.requests().isEmpty());
}

// The view gives the centre of the drawn rectangle; the box sent lies around
// it, limited to the camera's square where the rectangle leaves the picture.
TEST(HikPtzTest, AreaBoxLiesAroundTheCentreItIsGiven)
{
    struct Row
    {
        const char *name;
        float centreX, centreY;
        QByteArray body; // 640 x 360 rectangle on a 1280 x 720 picture
    };
    // For the picture centre the rectangle runs from 320 to 960 and from 180 to 540. 320 / 1280 of
    // 255 is 63.75, cut to 63, and 960 gives 191; the top is 255 - 63 = 192 and the bottom 255 -
    // 191 = 64. At the top left corner the left and top edges fall at -320 and -180 and are held
    // at the border, which leaves 0, 255 to 63, 192.
    const Row rows[] = {
        {"picture centre", 640, 360, box(63, 192, 191, 64)},
        {"top left quarter", 320, 180, box(0, 255, 127, 128)},
        {"top left corner", 0, 0, box(0, 255, 63, 192)},
        {"top right corner", 1280, 0, box(191, 255, 255, 192)},
        {"bottom left corner", 0, 720, box(0, 64, 63, 0)},
        {"bottom right corner", 1280, 720, box(191, 64, 255, 0)},
        {"top edge", 640, 0, box(63, 255, 191, 192)},
        {"bottom edge", 640, 720, box(63, 64, 191, 0)},
        {"left edge", 0, 360, box(0, 192, 63, 64)},
        {"right edge", 1280, 360, box(191, 192, 255, 64)},
    };
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    for (const Row &row : rows) {
        camera.clear();
        HikPtz driver("http", "127.0.0.1", camera.portText(), {}, {}, {}, {}, "1", 1, false);
        QSignalSpy finished(&driver, kFinishedEx);
        // The z value of 200 leaves no trace in the expected body; only the centre and the two
        // sizes shape the box.
        ASSERT_EQ(driver.do_PTZ("area", false, row.centreX, row.centreY, 200, 1280, 720, 1, 640, 360), 1) << row.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; })) << row.name;
        const QList<CameraRequest> sent = camera.requests();
        ASSERT_EQ(sent.size(), 1) << row.name;
        EXPECT_EQ(sent[0].path, kPosition1) << row.name;
        EXPECT_EQ(sent[0].body, row.body) << row.name;
    }
}

TEST(HikPtzTest, StopWhileARequestIsOutIsRetriedUntilSent)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The delay keeps the first move unanswered while the next two calls are made, so both of them
    // meet a busy driver.
    camera.setRule("/ISAPI", {.delayMs = 400});
    testsupport::LogCapture log;
    HikPtz driver("http", "127.0.0.1", camera.portText(), {}, {}, {}, {}, "1", 1, false);
    QSignalSpy finished(&driver, kFinishedEx);
    ASSERT_EQ(driver.do_PTZ("ContinuousMove", false, 40, 0, 0, 1280, 720, 2, -1, -1), 1);
    // The return is -1 as for any refused call, but zero speed marks a stop, which the driver
    // keeps and sends later. Without that, a joystick released during a slow request would leave
    // the camera turning.
    EXPECT_EQ(driver.do_PTZ("ContinuousMove", false, 0, 0, 0, 1280, 720, 2, -1, -1), -1);
    EXPECT_EQ(driver.do_PTZ("clic", false, 5, 5, 0, 1280, 720, 2, -1, -1), -1); // dropped
    // One warning for each refused call, counted before the wait below lets the retry run.
    EXPECT_EQ(log.count("[WARN] HIK PTZ :: do PTZ :: previous request not finished"), 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_GE(log.count("[INFO] HIK PTZ :: security stop"), 1);
    const QList<CameraRequest> sent = camera.requests();
    // Two requests in all: the move and the retried stop. A third would be the click, which has to
    // stay dropped.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/ISAPI/PTZCtrl/channels/2/continuous");
    EXPECT_EQ(sent[1].path, kContinuous1); // the retried stop goes to channel 1
    EXPECT_EQ(sent[1].body, move(0, 0, 0));
}

TEST(HikPtzTest, PresetsAndFocusAreNotServed)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    // The capture has to exist before the driver, because the CREATE line checked below is written
    // during construction.
    testsupport::LogCapture log;
    HikPtz driver("http", "127.0.0.1", camera.portText(), {}, {}, {}, {}, "1", 1, false);
    QSignalSpy finishedEx(&driver, kFinishedEx);
    QSignalSpy status(&driver, &NativePTZInterface::status_message);
    EXPECT_TRUE(log.has("[INFO] HIK PTZ :: CREATE 127.0.0.1 : " + camera.portText()));
    EXPECT_EQ(driver.capabilities(), "clic, area, joystick");
    EXPECT_FALSE(driver.hasPtz());

    EXPECT_EQ(driver.do_Preset("GotoPreset", "1", "x"), 1);
    EXPECT_TRUE(log.has("[INFO] HIK PTZ :: do preset :: TODO"));
    EXPECT_EQ(finishedEx.count(), 0);

    // The refusal is reported during the call, so the spies are read without waiting. The two
    // signals differ in their status: the finished signal carries 0, the message for the view -2.
    EXPECT_FALSE(driver.focusStep(1, 0.5f));
    EXPECT_TRUE(log.has("[WARN] Focus step not supported by HIK driver"));
    ASSERT_EQ(finishedEx.count(), 1);
    EXPECT_EQ(finishedEx[0], (QList<QVariant>{0, "Focus:Step", "Focus step not supported by HIK driver"}));
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0], (QList<QVariant>{-2, "Focus:Step", "Focus step not supported by HIK driver", "HIK"}));
    EXPECT_TRUE(camera.requests().isEmpty());
}

TEST(HikPtzTest, CameraErrorStatusReachesTheView)
{
    MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    const QString page = "<?xml version=\"1.0\"?><ResponseStatus><statusCode>4</statusCode></ResponseStatus>";
    camera.setRule("/ISAPI", {.status = 403, .body = page, .contentType = "application/xml"});
    testsupport::LogCapture log;
    HikPtz driver("http", "127.0.0.1", camera.portText(), "admin", "H1k-Secret", {}, {}, "1", 1, true);
    QSignalSpy finishedEx(&driver, kFinishedEx);
    QSignalSpy status(&driver, &NativePTZInterface::status_message);
    driver.do_PTZ("ContinuousMove", false, 10, 0, 0, 1280, 720, 1, -1, -1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finishedEx.count() == 1; }));
    // The two signals carry different texts for the same failure: this one hands on the camera's
    // page unchanged, while the view gets a short message with the HTTP status. Both use -2.
    EXPECT_EQ(finishedEx[0], (QList<QVariant>{-2, "ContinuousMove", page}));
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0], (QList<QVariant>{-2, "ContinuousMove", "HTTP error 403", "HIK"}));
    // Makes sure that the verbose driver logged something, as the password count below would also
    // be 0 for an empty log.
    EXPECT_GT(log.lines().size(), 3);
    EXPECT_EQ(log.count("H1k-Secret"), 0);
}
