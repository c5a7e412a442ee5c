// Every request the driver really sends, as the cameras received it, against
// the ONVIF schemas: the initialisation of each kind of camera, every gesture,
// preset and focus command of a ready driver, a command held back before
// readiness, and the fallbacks (GetCapabilities, Media1, the imitated click).
#include "OnvifDriverProbe.h"
#include "OnvifMockCamera.h"
#include "OnvifTestData.h"
#include "tests/common/TestSupport.h"

#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace onviftest;
using testsupport::waitUntil;

// Runs one command and waits until the driver has the replies of the jobs it
// leads to: the worker keeps only the newest of the jobs that wait.
class Steps
{
public:
    explicit Steps(Onvif &driver) : m_finished(&driver, &NativePTZInterface::send_request_finished_ex) {}

    void run(const char *name, int jobs, const std::function<void()> &command)
    {
        const qsizetype before = m_finished.count();
        command();
        EXPECT_TRUE(waitUntil([&] { return m_finished.count() >= before + jobs; })) << name;
    }

private:
    QSignalSpy m_finished;
};

void everyCommandOfAReadyDriver(Onvif &driver)
{
    Steps steps(driver);
    const auto ptz = [&driver](const char *type, bool zoomOnly, float x, float y, float z, int areaWidth = -1,
                               int areaHeight = -1) {
        return [&driver, type, zoomOnly, x, y, z, areaWidth, areaHeight] {
            driver.do_PTZ(QLatin1String(type), zoomOnly, x, y, z, 1920, 1080, 1, areaWidth, areaHeight);
        };
    };
    steps.run("pan", 1, ptz("ContinuousMove", false, 30, -10, 0));
    steps.run("zoom", 1, ptz("ContinuousMove", true, 0, 0, 40));
    steps.run("joystick", 1, ptz("Joystick_ContinuousMove", false, 50, 0, 30));
    steps.run("stop", 1, ptz("STOP_PanTilt_ContinuousMove", false, 0, 0, 0));
    steps.run("zoom stop", 1, ptz("STOP_Zoom_ContinuousMove", true, 0, 0, 0));
    steps.run("zoom to the tele end", 1, ptz("zoomtelemax", true, 0, 0, 0));
    steps.run("right click", 1, ptz("right_clic", false, 0, 0, 0));
    steps.run("absolute", 1, ptz("AbsoluteMove", false, 0.5f, -0.25f, 0.125f));
    steps.run("relative pan", 1, ptz("RelativeMove", false, 10, -20, 0));
    steps.run("relative zoom", 1, ptz("RelativeMove", true, 0, 0, -50));
    steps.run("click", 1, ptz("clic", false, 1440, 270, 0));
    steps.run("area", 2, ptz("area", false, 1440, 270, 200, 960, 540));
    steps.run("list presets", 1, [&] { driver.do_Preset(QStringLiteral("ListPresets"), {}, {}); });
    steps.run("goto preset", 1, [&] { driver.do_Preset(QStringLiteral("GotoPreset"), QStringLiteral("4"), {}); });
    steps.run("set preset", 1, [&] { driver.do_Preset(QStringLiteral("SetPreset"), QStringLiteral("A&B <1>"), {}); });
    steps.run("remove preset", 1, [&] { driver.do_Preset(QStringLiteral("RemovePreset"), QStringLiteral("7"), {}); });
    steps.run("focus near", 1, [&] { driver.focusContinuous(int(FocusDirection::Near), 0.5f); });
    steps.run("focus step", 2, [&] { driver.focusStep(int(FocusDirection::Far), 0.5f); });
    steps.run("focus stop", 1, [&] { driver.focusStop(); });
    steps.run("focus status", 1, [&] { driver.getFocusStatus(); });
    steps.run("manual focus", 1, [&] { driver.setFocusMode(int(FocusMode::Manual)); });
    steps.run("one-push focus", 1, [&] { driver.focusOnePush(); });
}

TEST(OnvifSentRequests, EveryRequestTheDriverSendsValidatesAgainstTheSchemas)
{
    ASSERT_TRUE(QDir(schemasDir()).exists()) << "missing " << schemasDir().toStdString();
    QList<SoapRequest> sent;
    {
        // Media1 with PTZ and imaging; a focus stop given before readiness.
        OnvifMockCamera camera(hikvisionCamera());
        ASSERT_TRUE(camera.isRunning());
        Probe probe(camera);
        EXPECT_TRUE(probe.driver.focusStop());
        ASSERT_TRUE(probe.waitReady());
        ASSERT_TRUE(probe.waitStatus(QStringLiteral("Focus:Stop")));
        everyCommandOfAReadyDriver(probe.driver);
        sent += camera.requests();
    }
    {
        // A refused field-of-view centring falls back to a short move and its stop.
        QJsonObject config = hikvisionCamera();
        config.insert(QStringLiteral("faults"), QJsonObject{{"RelativeMove", "ActionNotSupported"}});
        OnvifMockCamera camera(config);
        Probe probe(camera);
        ASSERT_TRUE(probe.waitReady());
        Steps(probe.driver).run("imitated click", 3, [&] {
            probe.driver.do_PTZ(QStringLiteral("clic"), false, 990, 540, 0, 1920, 1080, 1, -1, -1);
        });
        sent += camera.requests();
    }
    {
        // Media2 profiles, the video source through Media1.
        OnvifMockCamera camera(sunbaCamera());
        Probe probe(camera);
        ASSERT_TRUE(probe.waitReady());
        sent += camera.requests();
    }
    {
        // GetServices refused: GetCapabilities.
        OnvifMockCamera camera(boschCamera());
        Probe probe(camera);
        ASSERT_TRUE(probe.waitStatus(QStringLiteral("GetNodes")));
        sent += camera.requests();
    }
    {
        // Without the driver's own probe: the Media2 profiles refused, then Media1.
        QJsonObject config = sunbaCamera();
        config.insert(QStringLiteral("faults"), QJsonObject{{"GetProfiles", "InvalidArgVal"}});
        OnvifMockCamera camera(config);
        Onvif driver(QStringLiteral("http"), QStringLiteral("127.0.0.1"), camera.portText(), kUser, kPassword, {}, {},
                     QStringLiteral("1"), 0, false);
        ASSERT_FALSE(camera.waitFor(QStringLiteral("GetProfiles"), 2).op.isEmpty());
        sent += camera.requests();
    }

    QSet<QString> ops;
    QTemporaryDir dir;
    QStringList args{schemasDir()};
    for (const SoapRequest &request : sent) {
        ops.insert(request.op);
        const QString path = dir.filePath(QStringLiteral("%1-%2.xml").arg(args.size()).arg(request.op));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(request.body.toUtf8());
        args.append(path);
    }
    for (const char *op : {"GetSystemDateAndTime", "GetServices", "GetCapabilities", "GetProfiles", "GetVideoSources",
                           "GetNode", "GetPresets", "GetStatus", "ContinuousMove", "Stop", "AbsoluteMove",
                           "RelativeMove", "GotoPreset", "SetPreset", "RemovePreset", "Move", "GetMoveOptions",
                           "GetImagingSettings", "SetImagingSettings"})
        EXPECT_TRUE(ops.contains(QLatin1String(op))) << "never sent: " << op;
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram(script(QStringLiteral("validate_requests.sh")), args, &out), 0)
        << out.toStdString();
}

} // namespace
