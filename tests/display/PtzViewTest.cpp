// PTZ from the video view: the gesture arithmetic, the web PTZ client
// against a local page that records its queries, and the view in PTZ mode
// driven by real mouse and wheel events with a recording driver, the mock
// camera of the driver tests and the web page; the status line and the
// gesture marks on the view's pixels.
#include "app/base/Http_singleton.h"
#include "app/base/LogLevel.h"
#include "app/base/Logging.h"
#include "display/PtzCtrlWeb.h"
#include "display/PtzGestureMath.h"
#include "ptz/Fujiptz.h"
#include "ptz/NativePTZInterface.h"
#include "tests/common/LogCapture.h"
#include "tests/common/LogFileCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"
#include "tests/ptz/MockCamera.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace canvastest;
using testsupport::waitUntil;

namespace {

// One gesture as a driver received it.
struct Sent
{
    // The fields stand in the order of do_PTZ()'s parameters, because the driver fills this struct
    // from a plain brace list. Swapping two fields of the same type would still compile and
    // quietly mix up their values.
    QString type;
    bool zoomOnly;
    float x, y, z;
    int w, h, camera, areaW, areaH;
};

// A driver that records its gestures and answers each one at once.
class RecordingDriver : public NativePTZInterface
{
    Q_OBJECT
public:
    // The host and port only satisfy the base class: do_PTZ() is overridden below and just
    // records. The name matters to some tests, since it appears in the status line and decides how
    // an area is handed over.
    explicit RecordingDriver(QString name = QStringLiteral("TEST"), QString caps = QStringLiteral("clic, area, joystick"))
        : NativePTZInterface("http", "127.0.0.1", "9", "", "", "", "", "1", 0, false), caps(std::move(caps))
    {
        // An inherited member, so it cannot stand in the initialiser list next to caps.
        driverName = std::move(name);
    }
    // Records first, then answers. The return value 1 tells the caller that the command was taken;
    // the finish signal follows separately.
    int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int w, int h, int camera, int areaW,
               int areaH) override
    {
        sent.append({type, zoomOnly, x, y, z, w, h, camera, areaW, areaH});
        // The zero timer emits from the event loop, after do_PTZ() has returned, so the view sees
        // the return value before the answer. With this as context, an answer still due is dropped
        // when the view deletes the driver.
        if (answer)
            QTimer::singleShot(0, this, [this] { emit send_request_finished(1); });
        return 1;
    }
    QString capabilities() override { return caps; }
    // The recorded types in sending order, with repeats kept, so that comparing the list also
    // proves that nothing else was sent.
    QStringList types() const
    {
        QStringList out;
        for (const Sent &s : sent)
            out << s.type;
        return out;
    }
    // Grows until a test clears it. Tests that wait for a type seen before must clear it first, or
    // the old entry ends the wait at once.
    QList<Sent> sent;
    QString caps;
    bool answer = true;
};

// The marks and status lines checked below are green, red or orange, so they stand out from this
// neutral picture.
const QColor kGrey(90, 90, 90);

// Where the screenshots of these tests go, to be looked at.
QString shot(const QString &name)
{
    // The result of save() is not checked by the callers, so a missing directory costs a
    // screenshot, not the test.
    return QString(VZ_BINARY_DIR) + "/tests/display/" + name;
}

// A view showing a 1280 x 960 camera picture (4:3) in a 640 x 360 widget
// with keep-aspect on: bars of 80 pixels left and right.
struct PtzView
{
    // The picture is drawn 360 * 4 / 3 = 480 wide, which leaves (640 - 480) / 2 = 80 on each side.
    // A widget point maps to the camera as (x - 80) * 1280 / 480 and y * 960 / 360. The caps are
    // those of the web page; a native driver brings its own.
    explicit PtzView(const QStringList &caps = {"holdclic", "area", "rightclic", "zoom"})
        : picture(1280, 960, kGrey, kGrey)
    {
        view = playerView(QSize(640, 360));
        view->setup_codecSize(1280, 960);
        handOver(*view, picture);
        view->setWebPtzCapabilities(caps);
        view->setPtzMode(true);
        view->show();
        grab();
    }
    // Call it once per PtzView at most. The view keeps its first driver and deletes a later one,
    // which would leave the driver pointer below dangling.
    void useDriver(std::unique_ptr<RecordingDriver> d)
    {
        // Taken before the move, which leaves d empty.
        driver = d.get();
        view->set_native_ptz_driver(std::move(d));
        view->connect_ptz_driver();
        grab(); // the centre mark sets the dead zone
    }
    QImage grab() { return grabImage(*view); }
    // An angle of 120 is one notch of a common wheel, and its sign gives the direction.
    // sendEvent() delivers at once, so whatever the view sends directly is already recorded when
    // this returns.
    void wheel(QPoint at, int angle)
    {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // Declared before the view, so it is built before the view and destroyed after it.
    TestPicture picture;
    std::unique_ptr<Canvas> view;
    RecordingDriver *driver = nullptr; // owned by the view
};

} // namespace

// ---------------------------------------------------------------------------
// Arithmetic

TEST(PtzGestureMath, HoldSpeeds)
{
    // On the 1000 x 1000 rows one unit is 10 pixels from the centre, so the speeds run from -50 to
    // 50. Tilt is turned round against the widget's y axis: y 300 lies 200 above the centre and
    // gives 20, y 1000 gives -50. x 555 is 5.5 units and becomes 6, x 445 is -5.5 and becomes -6.
    const struct
    {
        const char *name;
        QPointF point;
        int w, h;
        QPoint speeds;
    } rows[] = {
        {"centre", {640, 480}, 1280, 960, {0, 0}},
        {"2 % right of the centre is 1, not 0", {640 + 19.2, 480}, 1280, 960, {1, 0}},
        {"10 % right on a square picture", {600, 500}, 1000, 1000, {10, 0}},
        {"above the centre tilts up", {500, 300}, 1000, 1000, {0, 20}},
        {"left and down", {0, 1000}, 1000, 1000, {-50, -50}},
        {"half rounded away from zero", {555, 500}, 1000, 1000, {6, 0}},
        {"negative half away from zero", {445, 500}, 1000, 1000, {-6, 0}},
        {"small negative becomes -1", {490, 500}, 1000, 1000, {-1, 0}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ptzgesture::holdSpeeds(row.point, row.w, row.h), row.speeds) << row.name;
}

TEST(PtzGestureMath, AreasAndConversions)
{
    // The width of 3 is raised to 10; the height of 50 is long enough to stay.
    EXPECT_EQ(ptzgesture::areaBetween({100, 100}, {103, 150}, {640, 360}), QRect(100, 100, 10, 50)) << "short side";
    // A side of exactly 0 is not raised, so a straight drag remains recognisable as no area.
    EXPECT_EQ(ptzgesture::areaBetween({100, 100}, {100, 150}, {640, 360}), QRect(100, 100, 0, 50)) << "zero stays";
    // Dragged up and to the left: the smaller coordinates become the corner, so the size is never
    // negative here.
    EXPECT_EQ(ptzgesture::areaBetween({200, 100}, {150, 50}, {640, 360}), QRect(150, 50, 50, 50)) << "normalised";
    // Both sides of 2 are first raised to 10, which would reach 645 and 365, and are then cut at
    // 640 and 360, leaving 5 each.
    EXPECT_EQ(ptzgesture::areaBetween({635, 355}, {637, 357}, {640, 360}), QRect(635, 355, 5, 5)) << "cut at the edges";
    // The smaller factor wins so that the whole area stays in view: 1280 / 320 = 4 and 960 / 480 =
    // 2, hence 200.
    EXPECT_EQ(ptzgesture::areaZoomPercent({1280, 960}, {320, 480}), 200);
    // A side of 0 is left out of the comparison instead of being divided by; the other side alone
    // gives 960 / 480 = 2.
    EXPECT_EQ(ptzgesture::areaZoomPercent({1280, 960}, {0, 480}), 200) << "one side 0";
    // 1280 / 300 = 4.266..., and the percentage is cut, not rounded: 426.
    EXPECT_EQ(ptzgesture::areaZoomPercent({1280, 960}, {300, 0}), 426);
    // The last argument is the picture's corner in the widget. With keep-aspect on it is taken off
    // before scaling, so the left edge of the picture becomes 0.
    EXPECT_EQ(ptzgesture::widgetToCodec({80, 0}, {640, 360}, {1280, 960}, true, {80, 0}), QPoint(0, 0));
    EXPECT_EQ(ptzgesture::widgetToCodec({320, 180}, {640, 360}, {1280, 960}, true, {80, 0}), QPoint(640, 480));
    // With keep-aspect off the picture fills the widget and the corner is ignored: 320 * 1280 /
    // 640 = 640. Taking off the 80 would give 480.
    EXPECT_EQ(ptzgesture::widgetToCodec({320, 180}, {640, 360}, {1280, 960}, false, {80, 0}), QPoint(640, 480));
    EXPECT_EQ(ptzgesture::widgetToCodec({160, 90}, {640, 360}, {1280, 960}, false, {}), QPoint(320, 240));
    // The corner is shifted and scaled, the size only scaled: 240 * 1280 / 480 = 640 and 180 * 960
    // / 360 = 480.
    EXPECT_EQ(ptzgesture::widgetRectToCodec({80, 0, 240, 180}, {640, 360}, {1280, 960}, true, {80, 0}),
              QRect(0, 0, 640, 480));
    // Bars of 80 on both sides of a widget 160 wide leave a picture width of 0. The result is a
    // null rectangle, not a division by zero.
    EXPECT_TRUE(ptzgesture::widgetRectToCodec({80, 0, 240, 180}, {160, 360}, {1280, 960}, true, {80, 0}).isNull())
        << "drawn picture without size";
}

// The code chooses the prefix and colour, and an unknown code such as 7 gives an empty text with
// an invalid colour. A fault that contains "not supported" is replaced by a phrase naming the
// command. For code 1 the command "starting" comes first: its row has the fault "not supported"
// and still reads "starting ...".
TEST(PtzGestureMath, StatusLines)
{
    const struct
    {
        int status;
        const char *fault, *command, *text;
        QColor colour;
    } rows[] = {
        {-2, "timeout", "clic", "[ERROR] HIK ptz ctrl : timeout", Qt::red},
        {-2, "area not supported", "area", "[ERROR] HIK ptz ctrl : command area not supported", Qt::red},
        {-1, "No node", "GetNodes", "[ERROR] HIK ptz ctrl : OFF (No node)", Qt::red},
        {-1, "not supported", "clic", "[ERROR] HIK ptz ctrl : OFF (command clic not supported)", Qt::red},
        {0, "x not supported", "zoom", "[WARNING] HIK ptz ctrl : ON (command zoom not supported)", QColor("orange")},
        {0, "slow", "zoom", "[WARNING] HIK ptz ctrl : ON (slow)", QColor("orange")},
        {1, "not supported", "starting", "HIK ptz ctrl : starting ...", Qt::green},
        {1, "clic, area", "ON", "[OK] HIK ptz ctrl : ON (clic, area)", Qt::green},
        {7, "x", "y", "", QColor()},
    };
    for (const auto &row : rows) {
        const ptzgesture::StatusLine line = ptzgesture::statusLine(row.status, "HIK", row.fault, row.command);
        EXPECT_EQ(line.text, QString(row.text)) << row.status << row.fault;
        EXPECT_EQ(line.colour, row.colour) << row.status << row.fault;
    }
}

// ---------------------------------------------------------------------------
// Web PTZ client

TEST(PtzCtrlWebQueries, Grammar)
{
    // Coordinates are cut to whole numbers, not rounded: 120.9 becomes 120. The queries begin with
    // "&" because they are appended to a page address that already has a query.
    EXPECT_EQ(PtzCtrlWeb::clicQuery(120.9, 45.2, 1920, 1080, "S1"), "&clic=120,45&resolution=1920x1080&PHPSESSID=S1");
    EXPECT_EQ(PtzCtrlWeb::areaQuery(QRect(10, 20, 300, 200), 1920, 1080, "S1"),
              "&area=10,20,300,200&resolution=1920x1080&PHPSESSID=S1");
    // The flag chooses the key: true sends holdclic, false sends releaseclic.
    EXPECT_EQ(PtzCtrlWeb::continuousQuery(true, 99.7, 5, 1280, 960, "S1"),
              "&holdclic=99,5&resolution=1280x960&PHPSESSID=S1");
    EXPECT_EQ(PtzCtrlWeb::continuousQuery(false, 0, 0, 1280, 960, "S1"),
              "&releaseclic=0,0&resolution=1280x960&PHPSESSID=S1");
    EXPECT_EQ(PtzCtrlWeb::zoomQuery("1", "0", 1280, 960, "S1"), "&zoom=1,0&resolution=1280x960&PHPSESSID=S1");
    // Cutting goes towards zero, so -2.5 becomes -2. A joystick move carries speeds rather than a
    // picture position, and its query has no resolution.
    EXPECT_EQ(PtzCtrlWeb::joystickQuery(1.9, -2.5, 3, "S1"), "&joystick=1,-2,3&PHPSESSID=S1");
    EXPECT_EQ(PtzCtrlWeb::rightClickQuery(1280, 960, "S1"), "&rightclic=1&resolution=1280x960&PHPSESSID=S1");
}

class WebPage : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test waits for a page that
    // never started.
    void SetUp() override { ASSERT_TRUE(page.isRunning()); }
    // The address has a query of its own, cam=3, which must still come first in what the page
    // receives.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ptz.php?cam=3").arg(page.portText()); }
    ptztest::MockCamera page;
};

TEST_F(WebPage, OneRequestInFlight)
{
    // The late reply keeps the first request pending while the calls below meet it.
    ptztest::MockCamera::Rule slow;
    slow.delayMs = 600;
    page.setRule("/ptz.php", slow);
    PtzCtrlWeb client;
    QSignalSpy finished(&client, &PtzCtrlWeb::send_request_finished);
    QSignalSpy stops(&client, &PtzCtrlWeb::security_stop);
    testsupport::LogCapture log;
    // 1 means the request was sent; the refused calls below return -1.
    EXPECT_EQ(client.post_continuous(url(), true, 10.5, 20, 1280, 960, "abcdef0123456789"), 1);
    // Refused, not queued: the page has seen no clic by the end of the test.
    client.clic(url(), 1, 2, 1280, 960, "abcdef0123456789");
    EXPECT_TRUE(log.has("[WARN] PTZ Ctrl Web :: clic :: previous request not finished"));
    // A release at 0, 0 meeting the pending hold arms the stop once.
    EXPECT_EQ(client.post_continuous(url(), false, 0, 0, 1280, 960, "abcdef0123456789"), -1);
    EXPECT_TRUE(client.isSecurityTimerActive());
    // Time passes with the event loop held, so that neither the timer nor the
    // reply can come in between; a restart would set the full delay again.
    const auto left = [&] { return client.securityStopRemainingMs(); };
    // An empty loop on purpose. It processes no events, while the timer's remaining time still
    // falls with the clock.
    while (left() > 400) {
    }
    const int before = left();
    EXPECT_EQ(client.post_continuous(url(), false, 0, 0, 1280, 960, "abcdef0123456789"), -1);
    // Had the second release restarted the timer, more time would be left than before it.
    EXPECT_LE(left(), before) << "not restarted by the second release";
    ASSERT_TRUE(waitUntil([&] { return !stops.isEmpty(); }));
    EXPECT_EQ(stops.size(), 1);
    // The refused calls emit no finish signal, so the one counted here belongs to the hold.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.first().first().toInt(), 1);
    // The same client takes a new request once the first has finished.
    client.area(url(), QRect(1, 2, 3, 4), 1280, 960, "abcdef0123456789");
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    const QList<ptztest::CameraRequest> requests = page.requests();
    // Just the hold and the area arrived; the clic and both releases never left the client.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).query, "cam=3&holdclic=10,20&resolution=1280x960&PHPSESSID=abcdef0123456789");
    EXPECT_EQ(requests.at(1).query, "cam=3&area=1,2,3,4&resolution=1280x960&PHPSESSID=abcdef0123456789");
    EXPECT_EQ(requests.at(0).header("Connection"), "keep-alive");
    EXPECT_EQ(requests.at(0).header("Content-Type"), "application/x-www-form-urlencoded");
    // The first word alone is compared, so the test does not depend on what follows it in the user
    // agent.
    EXPECT_EQ(requests.at(0).header("User-Agent").section(' ', 0, 0),
              Http_singleton::instance()->userAgent(QString(), false).section(' ', 0, 0))
        << requests.at(0).header("User-Agent").toStdString();
}

// The finish signal carries 1 here too, as it does after a real reply, so a receiver cannot read
// success from it. What counts is that it comes at all: a client that stayed busy would refuse
// every later request.
TEST(PtzCtrlWebFailure, RefusedConnectionStillFreesTheClient)
{
    PtzCtrlWeb client;
    QSignalSpy finished(&client, &PtzCtrlWeb::send_request_finished);
    client.clic("http://127.0.0.1:9/ptz.php?x=1", 1, 1, 10, 10, "s");
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.first().first().toInt(), 1);
    EXPECT_TRUE(client.isIdle());
}

// The session id travels in the query; the log file never shows it.
TEST_F(WebPage, LogFileMasksTheSessionId)
{
    QString text;
    {
        testsupport::LogFileCapture logFile;
        {
            // The inner block ends the client's life before the log is read, so lines written on
            // its destruction are checked as well.
            PtzCtrlWeb client;
            QSignalSpy finished(&client, &PtzCtrlWeb::send_request_finished);
            client.post_continuous(url(), true, 5, 6, 1280, 960, "f00dfeedcafe4242");
            ASSERT_TRUE(finished.wait(5000));
        }
        // Read while the capture still exists.
        text = logFile.text();
    }
    // Shows that the request was logged at all. Without this, an empty log would pass the check
    // below.
    EXPECT_TRUE(text.contains("PTZ Ctrl Web :: post continuous :: http://127.0.0.1")) << text.toStdString();
    EXPECT_FALSE(text.contains("f00dfeedcafe4242")) << text.toStdString();
    // The masking touches the log alone; the page still receives the full id, as the last item of
    // the query.
    EXPECT_EQ(page.requests().value(0).queryItems().last().second, "f00dfeedcafe4242");
}

// ---------------------------------------------------------------------------
// The view with a native driver

TEST(PtzViewNative, ClickAfter150msThroughTheAspectBars)
{
    // With no web capabilities offered, the click has to come from the native driver's side, and
    // no hold can take the press.
    PtzView f(QStringList{});
    f.useDriver(std::make_unique<RecordingDriver>());
    QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 90));
    EXPECT_TRUE(f.driver->sent.isEmpty()) << "the click waits for a double click";
    ASSERT_TRUE(waitUntil([&] { return !f.driver->sent.isEmpty(); }));
    const Sent s = f.driver->sent.first();
    EXPECT_EQ(s.type, "clic");
    // The exact value is 213.33; the fraction is cut, as in the web queries.
    EXPECT_EQ(s.x, 213.f) << "(160 - 80) * 1280 / 480";
    EXPECT_EQ(s.y, 240.f);
    EXPECT_EQ(s.w, 1280);
    EXPECT_EQ(s.h, 960);
    EXPECT_EQ(s.camera, 0) << "no camera number given";
    // -1 marks a gesture that has no area.
    EXPECT_EQ(s.areaW, -1);

    // A double click cancels the pending click.
    f.driver->sent.clear();
    // The first click's timer is still running when the double click arrives. The record was
    // cleared above, so a clic found later could only come from this pair.
    QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 90));
    QTest::mouseDClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 90));
    // A cancelled click says nothing: once the view's gesture timers have
    // run out, no click went.
    ASSERT_TRUE(waitUntil([&] { return !f.view->ptzGesturePending(); }));
    EXPECT_FALSE(f.driver->types().contains("clic"));
}

TEST(PtzViewNative, HoldDrivesTheJoystickAndReleaseStopsElevenTimes)
{
    PtzView f;
    f.useDriver(std::make_unique<RecordingDriver>());
    // On the camera this is (368 - 80) * 1280 / 480 = 768, which is 128 right of the centre at
    // 640. 128 of 1280 is a tenth, hence the pan speed of 10 below.
    const QPoint rightOfCentre(320 + 48, 180); // 10 % of the picture's height right of the centre
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, rightOfCentre);
    ASSERT_TRUE(waitUntil([&] { return f.driver->types().contains("ContinuousMove"); }));
    const Sent move = f.driver->sent.first();
    EXPECT_FALSE(move.zoomOnly);
    EXPECT_EQ(move.x, 10.f);
    EXPECT_EQ(move.y, 0.f);
    EXPECT_TRUE(f.view->isPtzContinuousActive());
    const QImage holding = f.grab();
    holding.save(shot("ptz-hold.png"));
    // From here on the record holds only what the release causes.
    f.driver->sent.clear();
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, rightOfCentre);
    ASSERT_FALSE(f.driver->sent.isEmpty());
    EXPECT_EQ(f.driver->sent.first().x, 0.f) << "the stop goes out at once";
    // A stop has no type of its own here: it is a ContinuousMove with all three speeds 0. Counting
    // by type alone would take in real moves too.
    const auto stops = [&] {
        int n = 0;
        for (const Sent &s : f.driver->sent)
            n += s.type == "ContinuousMove" && s.x == 0 && s.y == 0 && s.z == 0;
        return n;
    };
    // One stop at once and ten retries make 11.
    EXPECT_TRUE(waitUntil([&] { return stops() == 11; })) << stops();
    const int after = f.driver->sent.size();
    // The retries end: no timer of the gesture is left, and nothing went
    // after the ten retries.
    ASSERT_TRUE(waitUntil([&] { return !f.view->ptzGesturePending(); }));
    EXPECT_EQ(f.driver->sent.size(), after) << "no stop after the ten retries";
}

// The point lies 10 right of and 5 below the centre, within the circle whose top the drawing test
// finds 20 above it. Without the dead zone it would pan at about 2, since 26 of 1280 is 2 %. The
// zone exists only after a paint, which useDriver() sees to. The hold still starts, but with
// speeds of 0.
TEST(PtzViewNative, PressInTheDeadZoneHoldsAtTheCentre)
{
    PtzView f;
    f.useDriver(std::make_unique<RecordingDriver>());
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(330, 185));
    ASSERT_TRUE(waitUntil([&] { return f.driver->types().contains("ContinuousMove"); }));
    EXPECT_EQ(f.driver->sent.first().x, 0.f);
    EXPECT_EQ(f.driver->sent.first().y, 0.f);
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(330, 185));
}

TEST(PtzViewNative, AreaZoomWithCentreOrCorner)
{
    // Both drivers get the same drag. They differ in the point sent with the area: its centre for
    // TEST, its top left corner for HANWHA.
    for (const QString name : {"TEST", "HANWHA"}) {
        SCOPED_TRACE(name.toStdString());
        // The hold timer runs while the area grows; without it the first
        // move would turn the press into a click.
        PtzView f(QStringList{"holdclic", "area"});
        f.useDriver(std::make_unique<RecordingDriver>(name));
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QTest::mouseMove(f.view.get(), QPoint(140, 60));
        QTest::mouseMove(f.view.get(), QPoint(180, 90));
        // The area is kept in widget pixels while it is dragged and is converted on release.
        EXPECT_EQ(f.view->ptzArea(), QRect(100, 30, 80, 60));
        f.grab().save(shot("ptz-area-" + name + ".png"));
        QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 90));
        // Neither a click nor a hold went out beside the area.
        ASSERT_EQ(f.driver->types(), QStringList{"area"});
        const Sent s = f.driver->sent.first();
        // (100 - 80) * 1280 / 480 = 53, 30 * 960 / 360 = 80, 80 x 60 -> 213 x 160
        EXPECT_EQ(s.areaW, 213);
        EXPECT_EQ(s.areaH, 160);
        EXPECT_EQ(s.z, 600.f) << "min(960 / 160, 1280 / 213) * 100";
        // The centre is 53 + 213 / 2 = 159.5 across and 80 + 160 / 2 = 160 down.
        EXPECT_EQ(s.x, name == "HANWHA" ? 53.f : 53.f + 106.5f);
        EXPECT_EQ(s.y, name == "HANWHA" ? 80.f : 160.f);
        EXPECT_TRUE(f.view->ptzArea().isNull());
    }
}

// A shaky click moves the mouse by a pixel or so. It must end as one clic, not as an area zoomed
// in to the extreme.
TEST(PtzViewNative, TinyAreaAfterAPressIsAClick)
{
    PtzView f(QStringList{"area"});
    f.useDriver(std::make_unique<RecordingDriver>());
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QTest::mouseMove(f.view.get(), QPoint(201, 101));
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(201, 101));
    ASSERT_TRUE(waitUntil([&] { return !f.driver->sent.isEmpty(); }));
    EXPECT_EQ(f.driver->types(), QStringList{"clic"});
}

TEST(PtzViewNative, WheelZoomsOncePerHalfSecondAndRightClick)
{
    PtzView f;
    f.useDriver(std::make_unique<RecordingDriver>());
    // The second value is the zoom speed, and the driver receives it in percent: 0.4 becomes 40.
    f.view->set_ptz_speeds(1.0, 0.4);
    f.wheel(QPoint(320, 180), 120);
    f.wheel(QPoint(320, 180), 120);
    f.wheel(QPoint(320, 180), -120);
    // The later notches are dropped, not saved up, and turning the other way does not get through
    // either.
    ASSERT_EQ(f.driver->sent.size(), 1);
    EXPECT_TRUE(f.driver->sent.first().zoomOnly);
    EXPECT_FLOAT_EQ(f.driver->sent.first().z, 40.f);
    // The security stop comes later than the end of the wheel's block, so waiting for it also
    // makes the next notch count.
    ASSERT_TRUE(waitUntil([&] { return f.driver->types().contains("STOP_PanTilt_ContinuousMove"); }));
    f.wheel(QPoint(320, 180), -120);
    EXPECT_FLOAT_EQ(f.driver->sent.last().z, -40.f);
    // The right button acts on the press, so the command is recorded without waiting and without a
    // release.
    QTest::mousePress(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    EXPECT_EQ(f.driver->types().last(), "right_clic");
}

TEST(PtzViewNative, StatusMinus99AndNoPtzSwitchPtzOff)
{
    {
        PtzView f;
        f.useDriver(std::make_unique<RecordingDriver>());
        // Emitted in the driver's place. The arguments are the code, the command, the fault and
        // the driver's name.
        emit f.driver->status_message(-99, "GetSystemDateAndTime", "not supported", "ONVIF");
        EXPECT_FALSE(f.view->ptzMode());
        EXPECT_FALSE(f.driver->isPtzAvailable());
        EXPECT_FALSE(f.view->nativePtzUsable());
    }
    {
        PtzView f;
        f.useDriver(std::make_unique<RecordingDriver>());
        // The code says 1, yet the fault "no-ptz" overrides it: the view stores -1 and leaves PTZ
        // mode.
        emit f.driver->status_message(1, "Init", "no-ptz", "ONVIF");
        EXPECT_FALSE(f.view->ptzMode());
        EXPECT_EQ(f.view->ptzState().statusCode, -1);
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // No hold is armed: the press leaves no gesture timer running.
        EXPECT_TRUE(waitUntil([&] { return !f.view->ptzGesturePending(); }));
        EXPECT_TRUE(f.driver->sent.isEmpty());
    }
}

// Commands from outside pass neither the click delay nor the wheel's block: three in a row are
// recorded at once. A text of numbers is read as pan, tilt and zoom, while a name such as zoomin
// is passed on as the type.
TEST(PtzViewNative, CommandsFromOutsideAndSecurityStops)
{
    PtzView f;
    f.useDriver(std::make_unique<RecordingDriver>());
    f.view->pluginptz("zoomin", "continuous", "5");
    f.view->pluginptz("0,0,30", "relative", "5");
    f.view->pluginptz("1,2", "continuous", "5");
    ASSERT_EQ(f.driver->types(), QStringList({"zoomin", "ContinuousMove", "ContinuousMove"}));
    EXPECT_TRUE(f.driver->sent.at(0).zoomOnly);
    EXPECT_TRUE(f.driver->sent.at(1).zoomOnly) << "zoom alone";
    EXPECT_FLOAT_EQ(f.driver->sent.at(1).z, 30.f);
    EXPECT_FLOAT_EQ(f.driver->sent.at(2).x, 0.f) << "fewer than three parts: all 0";
    // A relative move without optical zoom ends with a security stop 750 ms later.
    ASSERT_TRUE(waitUntil([&] { return f.driver->types().contains("STOP_PanTilt_ContinuousMove"); }));
    // A reply of 2 with no gesture running: a stop 500 ms later; a failed one
    // (below 0) with nothing held: a PanTilt stop.
    f.driver->sent.clear();
    emit f.driver->send_request_finished(2);
    ASSERT_TRUE(waitUntil([&] { return f.driver->types().contains("STOP_PanTilt_ContinuousMove"); }));
    // No clearing is needed here: contains() compares whole entries, so the recorded
    // STOP_PanTilt_ContinuousMove does not match the type awaited next.
    emit f.driver->send_request_finished(-1);
    ASSERT_TRUE(waitUntil([&] { return f.driver->types().contains("PanTilt_ContinuousMove"); }));
}

// The view keeps the driver it was given first; one handed over later was
// given up by its caller, so the view deletes it.
TEST(PtzViewNative, ALaterDriverIsDeletedAndTheFirstStays)
{
    PtzView f;
    f.useDriver(std::make_unique<RecordingDriver>());
    const QPointer<RecordingDriver> first = f.driver;
    auto later = std::make_unique<RecordingDriver>(QStringLiteral("LATER"));
    // Both watchers turn null when their driver is deleted, so they can be asked afterwards where
    // a raw pointer could not.
    const QPointer<RecordingDriver> refused = later.get();
    f.view->set_native_ptz_driver(std::move(later));
    // Checked with no event loop in between: the deletion happens inside the call.
    EXPECT_TRUE(refused.isNull());
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(f.view->nativePtz(), first.data());
    f.view->pluginptz("zoomin", "continuous", "5");
    EXPECT_EQ(first->types(), QStringList({"zoomin"})) << "commands still go to the first driver";
}

TEST(PtzViewCamera, FujiLensTakesTheZoomSpeed)
{
    ptztest::MockCamera lens;
    ASSERT_TRUE(lens.isRunning());
    PtzView f;
    f.view->set_native_ptz_driver(
        std::make_unique<Fujiptz>("http", "127.0.0.1", lens.portText(), "", "", "1", "0.5", "1", 1, false));
    // No gesture is made in this test, so the request cannot come from a wheel turn: the lens is
    // told its speed ahead of any zoom.
    f.view->set_ptz_speeds(1.0, 0.7);
    const auto requests = lens.waitForRequests(1);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().query.contains("SetZoomSpeedEx")) << requests.first().line.toStdString();
}

// ---------------------------------------------------------------------------
// What the view draws

TEST(PtzViewDrawing, StatusLineAndMarks)
{
    PtzView f;
    QImage cross = f.grab();
    // Five pixels right of the centre, on the cross's horizontal arm. No driver has been set yet,
    // so the mark is the one for the web page.
    EXPECT_TRUE(near(pixelAt(cross, 325, 180), QColor(0, 255, 0), 110)) << "web cross";
    cross.save(shot("ptz-web-cross.png"));

    f.useDriver(std::make_unique<RecordingDriver>("HIK"));
    const QImage starting = f.grab();
    starting.save(shot("ptz-status-on.png"));
    EXPECT_EQ(f.view->ptzStatusCommand(), "ON");
    // The native driver's mark is a circle around (320, 180) with a radius of about 20.
    EXPECT_TRUE(near(pixelAt(starting, 320, 160), QColor(0, 255, 0), 110)) << "dead-zone circle at the top";
    EXPECT_TRUE(near(pixelAt(starting, 320, 180), kGrey, 20)) << "no cross inside the circle";

    const struct
    {
        int status;
        const char *fault;
        QColor colour;
        const char *file;
    } rows[] = {
        {-2, "timeout", Qt::red, "error"},
        {0, "zoom not supported", QColor("orange"), "warning"},
        {1, "clic, area", Qt::green, "ok"},
    };
    for (const auto &row : rows) {
        // Called directly, with the code, command, fault and name in the same order as the
        // driver's signal. Each call replaces the line before it.
        f.view->get_direct_ptz_message(row.status, "cmd", row.fault, "HIK");
        const QImage image = f.grab();
        image.save(shot(QString("ptz-status-%1.png").arg(row.file)));
        // The line's text starts at the picture's left + 2, around y 46.
        int coloured = 0;
        // Counts matching pixels instead of checking fixed points, because the shapes of the
        // letters depend on the font. The region starts at 82, the picture's left edge at 80 plus
        // 2.
        for (int y = 30; y < 62; ++y)
            for (int x = 82; x < 400; ++x)
                coloured += near(pixelAt(image, x, y), row.colour, 60);
        EXPECT_GT(coloured, 40) << row.file;
    }
    // 3 s after the last status the line goes.
    ASSERT_TRUE(waitUntil([&] { return f.view->ptzStatusCommand().isEmpty(); }, std::chrono::seconds(5)));
}

// ---------------------------------------------------------------------------
// End to end

TEST_F(WebPage, ViewWithoutDriverSteersTheWebPage)
{
    // useDriver() is left out on purpose: without a native driver the gestures go to the web
    // client.
    PtzView f;
    f.view->setWebPtzUrl(url());
    f.view->setSessionId("sid0123456789abcd");
    QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 90));
    ASSERT_EQ(page.waitForRequests(1).size(), 1);
    EXPECT_EQ(page.requests().first().query, "cam=3&clic=213,240&resolution=1280x960&PHPSESSID=sid0123456789abcd");
    // The page records a request before the client has its reply, and a busy client refuses the
    // next gesture. So this wait stands between the gestures.
    const auto idle = [&] { return waitUntil([&] { return f.view->webPtzClient()->isIdle(); }); };
    ASSERT_TRUE(idle());
    QTest::mousePress(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    ASSERT_EQ(page.waitForRequests(2).size(), 2);
    EXPECT_EQ(page.requests().at(1).query, "cam=3&rightclic=1&resolution=1280x960&PHPSESSID=sid0123456789abcd");
    QTest::mouseRelease(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    ASSERT_TRUE(idle());
    // Turning the wheel down sends 0,1.
    f.wheel(QPoint(320, 180), -120);
    ASSERT_EQ(page.waitForRequests(3).size(), 3);
    EXPECT_TRUE(page.requests().at(2).query.startsWith("cam=3&zoom=0,1&"));
    ASSERT_TRUE(idle());
    // A hold: holdclic, then the release on the mouse release.
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 100));
    // At least four, as a hold that is kept up may send more than one request.
    ASSERT_GE(page.waitForRequests(4).size(), 4);
    // 800 is 400 * 1280 / 640, and 266 is 100 * 960 / 360 with the fraction cut.
    EXPECT_TRUE(page.requests().at(3).query.startsWith("cam=3&holdclic=800,266&"));
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 100));
    ASSERT_TRUE(waitUntil([&] {
        // Searches all requests, because the number of hold requests before the release is not
        // fixed.
        for (const ptztest::CameraRequest &r : page.requests())
            if (r.query.contains("releaseclic=0,0"))
                return true;
        return false;
    }));
}

TEST(PtzViewCamera, HikvisionDriverMadeByBrand)
{
    ptztest::MockCamera camera;
    ASSERT_TRUE(camera.isRunning());
    PtzView f;
    // The brand text chooses the driver class, and the view creates and owns the driver itself.
    // This is why useDriver() is not used and its connect and grab steps follow by hand.
    f.view->set_native_ptz("Hik", "http", "127.0.0.1", camera.portText(), "admin", "pw", 1.0, 0.5, "1");
    ASSERT_NE(f.view->nativePtz(), nullptr);
    EXPECT_EQ(f.view->nativePtz()->driverNameText(), "HIK");
    f.view->connect_ptz_driver();
    f.grab();
    // 96 widget pixels are 256 on the camera, and 256 of 1280 is 20 %, the pan value expected in
    // the body.
    QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(320 + 96, 180));
    const auto requests = camera.waitForRequests(1);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().path.contains("continuous")) << requests.first().path.toStdString();
    EXPECT_TRUE(QString::fromUtf8(requests.first().body).contains("<pan>20</pan>")) << requests.first().body.toStdString();
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(320 + 96, 180));
    // The release must reach the camera as a pan of 0; any request after the hold may carry it.
    ASSERT_TRUE(waitUntil([&] {
        for (const ptztest::CameraRequest &r : camera.requests())
            if (QString::fromUtf8(r.body).contains("<pan>0</pan>"))
                return true;
        return false;
    }));
}

#include "PtzViewTest.moc"

// The view deletes its driver in its own step of the destruction, with its
// line, before it ends.
TEST(PtzViewDestruction, TheDriverGoesWithItsLineBeforeTheEnd)
{
    // Declared first, so it outlives the view and catches the last line of the destruction.
    testsupport::LogCapture log;
    auto view = std::make_unique<Canvas>();
    auto owned = std::make_unique<RecordingDriver>();
    QPointer<RecordingDriver> driver = owned.get();
    view->set_native_ptz_driver(std::move(owned));
    QStringList linesWhenDeleted;
    // Copies the log at the moment the driver dies. The full log read afterwards would show the
    // lines but not when the deletion fell between them.
    QObject::connect(driver.data(), &QObject::destroyed, [&] { linesWhenDeleted = log.lines(); });
    view.reset();
    EXPECT_TRUE(driver.isNull());
    // Also proves that the handler ran, since the list starts out empty.
    ASSERT_FALSE(linesWhenDeleted.isEmpty());
    EXPECT_TRUE(linesWhenDeleted.join(QLatin1Char('\n')).contains(QStringLiteral("[INFO] Plugin [] :: Destroy :: Destroy native PTZ ")))
        << linesWhenDeleted.join('\n').toStdString();
    // Missing from the copy but present in the full log below: together these place the driver's
    // deletion before the end of the view's destruction.
    EXPECT_FALSE(linesWhenDeleted.join('\n').contains(QStringLiteral("Destroy finished")));
    EXPECT_TRUE(log.has(QStringLiteral("Destroy finished")));
}
