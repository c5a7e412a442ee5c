/*
 * Runs the driver against a mock camera over local HTTP and checks both ends: the requests the
 * camera recorded and the statuses the driver emitted. The first tests follow the initialisation
 * chain from the clock request to readiness or to the step where it fails. The fixture tests pass
 * through that chain first and then send movement, preset and focus commands. Waits on the camera
 * name an operation and often its occurrence, counted from the start of the connection test, so
 * adding a command in the middle of a test shifts the numbers after it.
 */
#include "OnvifDriverProbe.h"
#include "OnvifMockCamera.h"
#include "OnvifTestData.h"
#include "ptz/onvif/Onvif.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

using onviftest::OnvifMockCamera;
using onviftest::SoapRequest;
using testsupport::waitUntil;
using namespace onviftest;

// Returns the text of the first element with exactly this tag, prefix included, or an empty
// string. An opening tag with attributes doesn't match. It reads distances as well as speeds.
QString speedOf(const SoapRequest &request, const char *element)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(element)));
    return re.match(request.body).captured(1);
}

// The space after the element name demands an attribute list, so a plain <PanTilt> in a stop
// request doesn't match. From <PanTilt x="0.6" y="0"/> the name x gives 0.6. A missing element and
// a missing attribute both give an empty string, which the tests use to check that something was
// left out.
QString attribute(const SoapRequest &request, const char *element, const char *name)
{
    const QRegularExpression re(QStringLiteral("<%1 [^>]*\\b%2=\"([^\"]*)\"").arg(QLatin1String(element), QLatin1String(name)));
    return re.match(request.body).captured(1);
}

// libcurl sends a request once more, on a fresh connection, when a reused one
// was closed without an answer: the camera then lists it twice in a row.
QStringList withoutRepeats(const QStringList &ops)
{
    // Only neighbours collapse: A, A, B, A becomes A, B, A. Two intended requests of the same name
    // in a row would also count as one, so this suits only the tests with closed connections.
    QStringList out;
    for (const QString &op : ops)
        if (out.isEmpty() || out.last() != op)
            out.append(op);
    return out;
}

TEST(OnvifInitChain, Media1CameraFromClockToStatus)
{
    OnvifMockCamera camera(hikvisionCamera());
    ASSERT_TRUE(camera.isRunning());
    Probe probe(camera);
    ASSERT_TRUE(probe.waitReady());
    // The Init text lists the control modes the driver found for this camera.
    EXPECT_EQ(probe.waitStatus(QStringLiteral("Init"))->text, QStringLiteral("clic, area, joystick"));
    // The exact list also shows what is not asked: this camera needs neither GetCapabilities nor
    // GetVideoSources. The indexes used below refer to this order.
    EXPECT_EQ(camera.ops(), QStringList({"GetSystemDateAndTime", "GetServices", "GetProfiles", "GetNode", "GetPresets",
                                         "GetStatus"}));
    const QList<SoapRequest> requests = camera.requests();
    // The clock is asked without credentials, because its answer supplies the time for the digests
    // of the later requests.
    EXPECT_EQ(requests.first().auth, QStringLiteral("none"));
    EXPECT_FALSE(requests.first().body.contains(QLatin1String("Header")));
    for (int i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests.at(i).auth, QStringLiteral("ok")) << requests.at(i).op.toStdString();
    // The announced addresses (port 80) were rewritten to the camera's port.
    EXPECT_EQ(requests.at(3).path, QStringLiteral("/onvif/PTZ"));
    // Index 3 is GetNode. SOAP 1.2 carries the action as a parameter of the content type, not in a
    // header of its own.
    EXPECT_TRUE(requests.at(3).contentType.contains(QLatin1String("action=\"http://www.onvif.org/ver20/ptz/wsdl/GetNode\"")));
    EXPECT_TRUE(requests.at(3).body.contains(QLatin1String("<NodeToken>PTZNODETOKEN</NodeToken>")));
    EXPECT_TRUE(probe.driver.isPtzConfigured());
    ASSERT_NE(probe.driver.ptzConfiguration(), nullptr);
    EXPECT_EQ(probe.driver.ptzConfiguration()->presets().size(), 252);
    EXPECT_TRUE(probe.driver.supportsFocus());
    EXPECT_EQ(probe.driver.initState(), InitState::Ready);
}

TEST(OnvifInitChain, Media2CameraResolvesItsVideoSourceThroughMedia1)
{
    OnvifMockCamera camera(sunbaCamera());
    Probe probe(camera);
    ASSERT_TRUE(probe.waitReady());
    EXPECT_EQ(camera.ops(), QStringList({"GetSystemDateAndTime", "GetServices", "GetProfiles", "GetVideoSources",
                                         "GetPresets", "GetStatus"}));
    const SoapRequest profiles = camera.requests().at(2);
    EXPECT_TRUE(profiles.body.contains(QLatin1String("<tr2:GetProfiles xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\"/>")));
    // The paths tell the two media services apart: the profiles come from Media2, the video
    // sources from Media1.
    EXPECT_EQ(profiles.path, QStringLiteral("/onvif/media2"));
    EXPECT_EQ(camera.requests().at(3).path, QStringLiteral("/onvif/media"));
    // The first profile token found is carried on into the PTZ requests.
    EXPECT_TRUE(camera.requests().at(4).body.contains(QLatin1String("<ProfileToken>media_profile1</ProfileToken>")));
    EXPECT_EQ(probe.driver.defaultVideoSourceToken(), QStringLiteral("video_source"));
}

TEST(OnvifInitChain, CamerasWithoutPtz)
{
    {
        // Media2 alone, no PTZ service: ready, and the text switches PTZ off.
        QJsonObject config = sunbaCamera();
        // The entries are parts of service namespaces. Without ver10/media the driver also loses
        // the service that the previous test uses to look up the video source, and the chain still
        // has to end with an Init status.
        config.insert(QStringLiteral("drop_services"), QJsonArray{QStringLiteral("ptz/wsdl"), QStringLiteral("ver10/media/wsdl")});
        OnvifMockCamera camera(config);
        Probe probe(camera);
        const auto init = probe.waitStatus(QStringLiteral("Init"));
        ASSERT_TRUE(init);
        EXPECT_EQ(init->text, QStringLiteral("no-ptz"));
        EXPECT_EQ(probe.driver.capabilities(), QStringLiteral("no-ptz"));
        EXPECT_FALSE(probe.driver.isPtzSupported());
    }
    {
        // GetServices refused: the capabilities name Media1 without PTZ, and
        // the profiles have no PTZ node.
        OnvifMockCamera camera(boschCamera());
        Probe probe(camera);
        // The status names GetNodes although no such request goes out: the driver finds no token
        // in the profiles and gives up before asking, as the list of operations below shows.
        const auto nodes = probe.waitStatus(QStringLiteral("GetNodes"));
        ASSERT_TRUE(nodes);
        EXPECT_EQ(nodes->status, -1);
        EXPECT_EQ(nodes->text, QStringLiteral("No node token"));
        // GetCapabilities directly follows the refused GetServices, so a refusal there is not yet
        // the end of the chain.
        EXPECT_EQ(camera.ops(), QStringList({"GetSystemDateAndTime", "GetServices", "GetCapabilities", "GetProfiles"}));
        EXPECT_EQ(probe.driver.initState(), InitState::Failed);
    }
    {
        // A clock reply without a date: -99, which also switches PTZ off.
        QJsonObject config{{"inline", QJsonObject{{"GetSystemDateAndTime",
                                                   "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
                                                   "<env:Body><GetSystemDateAndTimeResponse/></env:Body></env:Envelope>"}}}};
        // No other reply is configured, because the chain is expected to report its failure on the
        // very first answer.
        OnvifMockCamera camera(config);
        Probe probe(camera);
        const auto clock = probe.waitStatus(QStringLiteral("GetSystemDateAndTime"));
        ASSERT_TRUE(clock);
        EXPECT_EQ(clock->status, -99);
        EXPECT_EQ(clock->text, QStringLiteral("not supported"));
    }
}

TEST(OnvifInitChain, WrongPasswordIsAnAuthenticationFault)
{
    OnvifMockCamera camera(hikvisionCamera());
    Probe probe(camera, QStringLiteral("wrong"));
    // The refusal is reported under Auth, not under the operation that met it, so a wait for
    // GetServices would not find it.
    const auto auth = probe.waitStatus(QStringLiteral("Auth"));
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->status, -2);
    // The text joins the fault's subcode, its reason and a detail with the path of codes.
    EXPECT_EQ(auth->text, QStringLiteral("[ter:NotAuthorized] Sender not Authorized (Detail: env:Sender -> ter:NotAuthorized)"));
    // Request 1 is the first that carries credentials. The camera notes digest here, where it
    // notes ok for a matching password.
    EXPECT_EQ(camera.requests().at(1).auth, QStringLiteral("digest"));
    EXPECT_FALSE(probe.driver.isReady());
    EXPECT_EQ(probe.driver.initState(), InitState::Failed);
}

TEST(OnvifInitChain, HtmlPageInsteadOfSoap)
{
    QJsonObject config = hikvisionCamera();
    config.insert(QStringLiteral("html"), QJsonArray{QStringLiteral("GetServices")});
    OnvifMockCamera camera(config);
    // Set up before the probe, so that lines written from the start of the driver's work are
    // captured.
    testsupport::LogCapture log;
    Probe probe(camera);
    // Unlike an authentication fault, this one is reported under the name of the operation that
    // received the page.
    const auto html = probe.waitStatus(QStringLiteral("GetServices"));
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, -2);
    EXPECT_EQ(html->text, QStringLiteral("HTTP/HTML error (not ONVIF SOAP)"));
    EXPECT_TRUE(log.has(QStringLiteral("[ERROR] ONVIF :: non-SOAP/HTML response for GetServices")));
    EXPECT_FALSE(probe.driver.isReady());
}

// An HTML page where the chain waits for SOAP ends the chain as a fault does.
TEST(OnvifInitChain, HtmlPageEndsTheInitialisation)
{
    // A fresh camera and probe for each turn keep the request lists apart. Each turn breaks the
    // chain one step later, and the last recorded operation must be the broken one, which proves
    // that no further step was started.
    for (const char *op : {"GetSystemDateAndTime", "GetServices", "GetProfiles"}) {
        QJsonObject config = hikvisionCamera();
        config.insert(QStringLiteral("html"), QJsonArray{QLatin1String(op)});
        OnvifMockCamera camera(config);
        Probe probe(camera);
        ASSERT_TRUE(probe.waitStatus(QLatin1String(op))) << op;
        EXPECT_EQ(probe.driver.initState(), InitState::Failed) << op;
        EXPECT_FALSE(probe.driver.isReady()) << op;
        EXPECT_EQ(camera.ops().last(), QLatin1String(op)) << op;
    }
}

// A connection closed by the camera is a failure of the request: nothing of
// the libcurl error text is read as the camera's reply.
TEST(OnvifTransport, ClosedConnectionEndsTheInitialisation)
{
    QJsonObject config = hikvisionCamera();
    // The first three requests are answered; the fourth, GetNode, finds the connection closed.
    config.insert(QStringLiteral("close_after"), 3);
    OnvifMockCamera camera(config);
    Probe probe(camera);
    // The status is called GetNodes while the request on the wire is GetNode, so the two names
    // below differ on purpose.
    const auto dropped = probe.waitStatus(QStringLiteral("GetNodes"));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(std::pair(dropped->status, dropped->text), std::pair(-2, QStringLiteral("Transport error / timeout")));
    EXPECT_FALSE(probe.driver.isReady());
    EXPECT_EQ(probe.driver.initState(), InitState::Failed);
    // The repeated entry that a resend by libcurl can leave is folded first; otherwise the result
    // would depend on whether the connection was reused.
    EXPECT_EQ(withoutRepeats(camera.ops()), QStringList({"GetSystemDateAndTime", "GetServices", "GetProfiles", "GetNode"}));
    // A dropped connection must not be followed by any Init status, not even one with a failure
    // code.
    for (const Status &s : probe.statuses())
        EXPECT_NE(s.command, QStringLiteral("Init")) << s.text.toStdString();
}

TEST(OnvifInitChain, CameraClockHoursOffStillAcceptsTheDigest)
{
    QJsonObject config = hikvisionCamera();
    // In seconds: -5 * 3600 - 17 is -18017, so the camera's clock runs five hours and 17 seconds
    // behind.
    config.insert(QStringLiteral("clock_offset"), -5 * 3600 - 17);
    OnvifMockCamera camera(config);
    Probe probe(camera);
    ASSERT_TRUE(probe.waitReady());
    // Request 1 is the first one sent after the clock reply, so its digest already has to use the
    // camera's time.
    const SoapRequest services = camera.requests().at(1);
    EXPECT_EQ(services.auth, QStringLiteral("ok"));
    const QRegularExpression created(QStringLiteral("<wsu:Created>([^<]+)</wsu:Created>"));
    const QDateTime when = QDateTime::fromString(created.match(services.body).captured(1), Qt::ISODate);
    ASSERT_TRUE(when.isValid());
    // The creation time lies in the past by the offset: from it to the present are about 18017
    // seconds. The tolerance of 30 seconds covers the running time of the test and the whole
    // seconds of the timestamp.
    EXPECT_NEAR(double(when.secsTo(QDateTime::currentDateTimeUtc())), 5 * 3600 + 17, 30);
}

TEST(OnvifInitChain, NoPasswordEverReachesTheLog)
{
    OnvifMockCamera camera(hikvisionCamera());
    testsupport::LogCapture log;
    {
        // Built directly rather than through Probe, which passes false as the last argument and so
        // leaves verbose logging off.
        Onvif driver(QStringLiteral("http"), QStringLiteral("127.0.0.1"), camera.portText(), kUser, kPassword, {}, {},
                     QStringLiteral("1"), 1, true);
        QSignalSpy status(&driver, &NativePTZInterface::status_message);
        ASSERT_TRUE(waitUntil([&] { return driver.isReady(); }));
        // A command after readiness adds the log lines of an ordinary authenticated request to
        // those of the initialisation.
        driver.do_PTZ(QStringLiteral("ContinuousMove"), false, 10, 0, 0, 1920, 1080, 1, -1, -1);
        camera.waitFor(QStringLiteral("ContinuousMove"));
    }
    // Read after the inner block has ended, so the driver is already destroyed and the lines of
    // its shutdown are included.
    const QStringList lines = log.lines();
    // Without this check the loop below would pass on an empty or terse log and prove nothing.
    EXPECT_FALSE(lines.filter(QStringLiteral("url=")).isEmpty()) << "verbose logging was on";
    for (const QString &line : lines) {
        // Besides the plain password, the elements with the nonce and the digest must stay out, so
        // a dump of the whole security header would fail here as well.
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("wsse:Nonce"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("wsse:Password"))) << line.toStdString();
    }
}

TEST(OnvifByName, WithoutAutoProbeTheRepliesCarryTheSequenceAndMedia1IsTriedOnce)
{
    QJsonObject config = sunbaCamera();
    // The fault belongs to the operation name, so it meets the Media2 request and the Media1
    // request alike, although a reply file for GetProfiles is configured too.
    config.insert(QStringLiteral("faults"), QJsonObject{{"GetProfiles", "InvalidArgVal"}});
    OnvifMockCamera camera(config);
    // The 0 before the last argument turns the automatic probing off; Probe passes 1 there.
    Onvif driver(QStringLiteral("http"), QStringLiteral("127.0.0.1"), camera.portText(), kUser, kPassword, {}, {},
                 QStringLiteral("1"), 0, false);
    QSignalSpy status(&driver, &NativePTZInterface::status_message);
    // Waits for whatever status comes first, because the test wants to know that the profiles
    // error is the first thing reported.
    ASSERT_TRUE(waitUntil([&] { return status.count() > 0; }));
    EXPECT_EQ(status.first().at(0).toInt(), -1);
    EXPECT_EQ(status.first().at(1).toString(), QStringLiteral("GetProfiles"));
    EXPECT_EQ(status.first().at(2).toString(), QStringLiteral("not supported"));
    const QList<SoapRequest> requests = camera.requests();
    // Both attempts have the same name in this list; only the bodies checked below show that
    // Media2 came first and Media1 second. A third attempt would make the list longer.
    EXPECT_EQ(camera.ops(), QStringList({"GetSystemDateAndTime", "GetServices", "GetProfiles", "GetProfiles"}));
    ASSERT_EQ(requests.size(), 4);
    EXPECT_TRUE(requests.at(2).body.contains(QLatin1String("tr2:GetProfiles")));
    EXPECT_TRUE(requests.at(3).body.contains(QLatin1String("<GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/>")));
}

// Each test calls start() itself instead of relying on SetUp, so it can choose the configuration
// and speed factors. Nothing else may be used before that, since driver() dereferences a probe
// that doesn't exist yet.
class ReadyHikvision : public ::testing::Test
{
protected:
    void start(QJsonObject config = hikvisionCamera(), const QString &panTiltSpeed = {}, const QString &zoomSpeed = {})
    {
        camera = std::make_unique<OnvifMockCamera>(config);
        ASSERT_TRUE(camera->isRunning());
        probe = std::make_unique<Probe>(*camera, kPassword, panTiltSpeed, zoomSpeed);
        ASSERT_TRUE(probe->waitReady());
    }
    Onvif &driver() { return probe->driver; }

    // Declared before the probe, so it is destroyed after it: the driver is gone before its
    // camera.
    std::unique_ptr<OnvifMockCamera> camera;
    std::unique_ptr<Probe> probe;
};

TEST_F(ReadyHikvision, ContinuousMovesStopsAndZoom)
{
    // The 2 is the pan/tilt factor; zoom keeps its default.
    start(hikvisionCamera(), QStringLiteral("2"));
    EXPECT_EQ(driver().do_PTZ(QStringLiteral("ContinuousMove"), false, 30, 0, 0, 1920, 1080, 1, -1, -1), 1);
    SoapRequest move = camera->waitFor(QStringLiteral("ContinuousMove"));
    // 30 * 2 / 100 = 0.6: speeds come in as percent and are multiplied by the factor.
    EXPECT_EQ(attribute(move, "PanTilt", "x"), QStringLiteral("0.6"));
    EXPECT_EQ(attribute(move, "PanTilt", "y"), QStringLiteral("0"));
    EXPECT_EQ(move.auth, QStringLiteral("ok"));

    driver().do_PTZ(QStringLiteral("ContinuousMove"), false, 80, -10, 0, 1920, 1080, 1, -1, -1);
    move = camera->waitFor(QStringLiteral("ContinuousMove"), 2);
    // 80 * 2 = 160 is cut to 100 and becomes 1, while the tilt gives -10 * 2 / 100 = -0.2. Each
    // axis is limited on its own.
    EXPECT_EQ(attribute(move, "PanTilt", "x"), QStringLiteral("1")) << "limited to 100 before scaling";
    EXPECT_EQ(attribute(move, "PanTilt", "y"), QStringLiteral("-0.2"));

    driver().do_PTZ(QStringLiteral("ContinuousMove"), true, 0, 0, 40, 1920, 1080, 1, -1, -1);
    move = camera->waitFor(QStringLiteral("ContinuousMove"), 3);
    // 40 / 100 = 0.4: the pan/tilt factor doesn't touch the zoom.
    EXPECT_EQ(attribute(move, "Zoom", "x"), QStringLiteral("0.4"));
    EXPECT_FALSE(move.body.contains(QLatin1String("PanTilt")));

    // A zero-speed move is a stop: its reply finishes with 2.
    probe->finishedSpy.clear();
    // It still goes out as a ContinuousMove, the fourth one, which is why the next wait asks for
    // the fifth.
    driver().do_PTZ(QStringLiteral("ContinuousMove"), false, 0, 0, 0, 1920, 1080, 1, -1, -1);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &args : probe->finishedSpy)
            if (args.at(0).toInt() == 2)
                return true;
        return false;
    }));

    // All speeds are zero in this call and the next; the command name alone selects zoom at full
    // speed, in with 1 and out with -1.
    driver().do_PTZ(QStringLiteral("zoomtelemax"), true, 0, 0, 0, 1920, 1080, 1, -1, -1);
    move = camera->waitFor(QStringLiteral("ContinuousMove"), 5);
    EXPECT_EQ(attribute(move, "Zoom", "x"), QStringLiteral("1"));
    driver().do_PTZ(QStringLiteral("right_clic"), false, 0, 0, 0, 1920, 1080, 1, -1, -1);
    move = camera->waitFor(QStringLiteral("ContinuousMove"), 6);
    EXPECT_EQ(attribute(move, "Zoom", "x"), QStringLiteral("-1"));
    EXPECT_EQ(attribute(move, "PanTilt", "x"), QString()) << "a zoom move carries no pan/tilt";

    driver().do_PTZ(QStringLiteral("STOP_Zoom_ContinuousMove"), true, 0, 0, 0, -1, -1, 1, -1, -1);
    const SoapRequest stop = camera->waitFor(QStringLiteral("Stop"));
    // Only the zoom axis is stopped, so a pan running at the same time would go on.
    EXPECT_TRUE(stop.body.contains(QLatin1String("<PanTilt>false</PanTilt><Zoom>true</Zoom>")));

    driver().do_PTZ(QStringLiteral("AbsoluteMove"), false, 0.5f, -0.25f, 0.125f, -1, -1, 1, -1, -1);
    const SoapRequest absolute = camera->waitFor(QStringLiteral("AbsoluteMove"));
    // Absolute positions are not percentages: 0.5 * 2 = 1 without a division by 100. The zoom
    // position passes through unchanged.
    EXPECT_EQ(attribute(absolute, "PanTilt", "x"), QStringLiteral("1")) << "the factor 2 applies";
    EXPECT_EQ(attribute(absolute, "Zoom", "x"), QStringLiteral("0.125"));

    // The joystick form puts both axes in one request: 50 * 2 / 100 = 1 for pan and 30 / 100 = 0.3
    // for zoom.
    driver().do_PTZ(QStringLiteral("Joystick_ContinuousMove"), false, 50, 0, 30, -1, -1, 1, -1, -1);
    move = camera->waitFor(QStringLiteral("ContinuousMove"), 7);
    EXPECT_EQ(attribute(move, "PanTilt", "x"), QStringLiteral("1"));
    EXPECT_EQ(attribute(move, "Zoom", "x"), QStringLiteral("0.3"));

    driver().do_PTZ(QStringLiteral("RelativeMove"), false, 10, -20, 0, -1, -1, 1, -1, -1);
    const SoapRequest relative = camera->waitFor(QStringLiteral("RelativeMove"));
    // Scaled like the speeds: 10 * 2 / 100 = 0.2 and -20 * 2 / 100 = -0.4.
    EXPECT_EQ(attribute(relative, "PanTilt", "x"), QStringLiteral("0.2"));
    EXPECT_EQ(attribute(relative, "PanTilt", "y"), QStringLiteral("-0.4"));
    EXPECT_EQ(attribute(relative, "PanTilt", "space"), QString()) << "a plain relative move names no space";
    // With the flag set the third value is used as the zoom: -50 / 100 = -0.5.
    driver().do_PTZ(QStringLiteral("RelativeMove"), true, 0, 0, -50, -1, -1, 1, -1, -1);
    EXPECT_EQ(attribute(camera->waitFor(QStringLiteral("RelativeMove"), 2), "Zoom", "x"), QStringLiteral("-0.5"));

    testsupport::LogCapture log;
    // An unknown type also returns 1, so the return value doesn't tell whether a request was made;
    // the warning does.
    EXPECT_EQ(driver().do_PTZ(QStringLiteral("right"), false, 0, 0, 0, -1, -1, 1, -1, -1), 1);
    EXPECT_TRUE(log.has(QStringLiteral("[WARN] ONVIF :: do_PTZ :: unknown type right")));
}

TEST_F(ReadyHikvision, ClickCentresInTheFieldOfView)
{
    start();
    // The click is measured from the centre in halves of the picture: (1440 - 960) / 960 = 0.5 to
    // the right and (540 - 270) / 540 = 0.5 upwards. Pixel rows grow downwards, so the vertical
    // sign is turned round.
    driver().do_PTZ(QStringLiteral("clic"), false, 1440, 270, 0, 1920, 1080, 1, -1, -1);
    const SoapRequest move = camera->waitFor(QStringLiteral("RelativeMove"));
    EXPECT_EQ(attribute(move, "PanTilt", "x"), QStringLiteral("0.5000"));
    EXPECT_EQ(attribute(move, "PanTilt", "y"), QStringLiteral("0.5000"));
    // The values mean parts of the visible picture only in this space; in the camera's default
    // space the same numbers would be a different movement.
    EXPECT_EQ(attribute(move, "PanTilt", "space"),
              QStringLiteral("http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"));
}

TEST_F(ReadyHikvision, RefusedClickFallsBackToAShortContinuousMove)
{
    QJsonObject config = hikvisionCamera();
    // The driver learns of the refusal only from the reply to the first click, so that click costs
    // a RelativeMove before the imitation starts.
    config.insert(QStringLiteral("faults"), QJsonObject{{"RelativeMove", "ActionNotSupported"}});
    start(config);
    driver().do_PTZ(QStringLiteral("clic"), false, 990, 540, 0, 1920, 1080, 1, -1, -1);
    const SoapRequest imitation = camera->waitFor(QStringLiteral("ContinuousMove"));
    // 30 px right of centre: 30·100/1080 rounds to 3, raised to the slowest speed.
    EXPECT_EQ(attribute(imitation, "PanTilt", "x"), QStringLiteral("0.01"));
    EXPECT_EQ(attribute(imitation, "PanTilt", "y"), QStringLiteral("0"));
    // A continuous move has no end of its own, so the imitation needs this stop to stay short.
    const SoapRequest stop = camera->waitFor(QStringLiteral("Stop"));
    EXPECT_TRUE(stop.body.contains(QLatin1String("<PanTilt>true</PanTilt><Zoom>true</Zoom>")));
    // One copy of the list: begin() and end() of two copies would walk
    // between two allocations.
    const QList<Status> statuses = probe->statuses();
    for (const Status &s : statuses)
        EXPECT_GE(s.status, 0) << "a refused centring is no error for the view: " << s.command.toStdString() << " "
                               << s.text.toStdString();
    // Later clicks go straight to the imitation.
    driver().do_PTZ(QStringLiteral("clic"), false, 0, 0, 0, 1920, 1080, 1, -1, -1);
    // The top left corner is 960 px left of and 540 px above the centre. Both are divided by the
    // height: -960 * 100 / 1080 rounds to -89 and 540 * 100 / 1080 is 50, sent as -0.89 and 0.5.
    const SoapRequest corner = camera->waitFor(QStringLiteral("ContinuousMove"), 2);
    EXPECT_EQ(attribute(corner, "PanTilt", "x"), QStringLiteral("-0.89"));
    EXPECT_EQ(attribute(corner, "PanTilt", "y"), QStringLiteral("0.5"));
    // The only RelativeMove is the refused one, so the driver remembers the refusal for later
    // clicks.
    EXPECT_EQ(camera->ops().count(QStringLiteral("RelativeMove")), 1);
}

TEST_F(ReadyHikvision, AreaZoomReadsTheZoomThenMoves)
{
    start();
    // Refused before any movement: the third value is 0 here, where the valid call below passes
    // 200.
    EXPECT_EQ(driver().do_PTZ(QStringLiteral("area"), false, 960, 540, 0, 1920, 1080, 1, 100, 100), -1);
    EXPECT_EQ(probe->waitStatus(QStringLiteral("Area_RelativeMoveFov"))->text, QStringLiteral("Invalid area parameters"));
    driver().do_PTZ(QStringLiteral("area"), false, 1440, 270, 200, 1920, 1080, 1, 960, 540);
    // The second GetStatus, because the initialisation already sent one. The current zoom has to
    // be known before the new one can be worked out.
    ASSERT_FALSE(camera->waitFor(QStringLiteral("GetStatus"), 2).op.isEmpty());
    const SoapRequest move = camera->waitFor(QStringLiteral("RelativeMove"));
    // The area's centre is turned into an offset as for a click, and its size of 960 by 540 in a
    // picture of 1920 by 1080 gives the factor 2.
    EXPECT_EQ(attribute(move, "PanTilt", "x"), QStringLiteral("0.5000"));
    EXPECT_EQ(attribute(move, "PanTilt", "y"), QStringLiteral("0.5000"));
    // Factor 2 at the wide end: (1.54 - 1) / 29.
    EXPECT_EQ(attribute(move, "Zoom", "x"), QStringLiteral("0.0186"));
}

TEST_F(ReadyHikvision, PresetsListGoSetRemove)
{
    start();
    // The signal is overloaded, so the argument types have to pick the form that carries the list
    // and the profile token.
    QSignalSpy listed(&driver(), qOverload<QList<NativePTZInterface::PresetInfo>, QString>(&NativePTZInterface::presetsListed));
    EXPECT_EQ(driver().do_Preset(QStringLiteral("ListPresets"), {}, {}), 1);
    ASSERT_TRUE(listed.wait(10000));
    const auto presets = listed.first().at(0).value<QList<NativePTZInterface::PresetInfo>>();
    EXPECT_EQ(presets.size(), 252);
    EXPECT_EQ(presets.first().token, QStringLiteral("4"));
    EXPECT_EQ(presets.first().name, QStringLiteral("Parking"));
    // No profile was given, so the driver used its default one; the same holds for the GotoPreset
    // below.
    EXPECT_EQ(listed.first().at(1).toString(), QStringLiteral("Profile_1"));

    EXPECT_EQ(driver().do_Preset(QStringLiteral("GotoPreset"), QStringLiteral("4"), {}), 1);
    EXPECT_TRUE(camera->waitFor(QStringLiteral("GotoPreset"))
                    .body.contains(QLatin1String("<ProfileToken>Profile_1</ProfileToken><PresetToken>4</PresetToken>")));
    EXPECT_EQ(probe->waitStatus(QStringLiteral("Preset:GotoPreset"))->status, 1);
    // For SetPreset the second argument is the new preset's name, not a token, and has to be
    // escaped for XML. A profile given as the third argument replaces the default.
    driver().do_Preset(QStringLiteral("SetPreset"), QStringLiteral("A&B <1>"), QStringLiteral("Profile_2"));
    EXPECT_TRUE(camera->waitFor(QStringLiteral("SetPreset"))
                    .body.contains(QLatin1String("<ProfileToken>Profile_2</ProfileToken><PresetName>A&amp;B &lt;1&gt;</PresetName>")));
    driver().do_Preset(QStringLiteral("RemovePreset"), QStringLiteral("7"), {});
    EXPECT_TRUE(camera->waitFor(QStringLiteral("RemovePreset")).body.contains(QLatin1String("<PresetToken>7</PresetToken>")));
    // A blank token and an unknown command both return -1 to the caller.
    EXPECT_EQ(driver().do_Preset(QStringLiteral("GotoPreset"), QStringLiteral("  "), {}), -1);
    EXPECT_EQ(driver().do_Preset(QStringLiteral("Tour"), QStringLiteral("1"), {}), -1);
}

TEST(OnvifHeldBack, OnlyTheLatestCommandIsSentOnceReady)
{
    OnvifMockCamera camera(hikvisionCamera());
    Probe probe(camera);
    // Given before the clock reply can have arrived.
    EXPECT_EQ(probe.driver.do_PTZ(QStringLiteral("ContinuousMove"), false, 50, 0, 0, 1920, 1080, 0, -1, -1), 1);
    EXPECT_EQ(probe.driver.do_Preset(QStringLiteral("GotoPreset"), QStringLiteral("3"), {}), 1);
    EXPECT_EQ(probe.driver.do_PTZ(QStringLiteral("STOP_PanTilt_ContinuousMove"), false, 0, 0, 0, -1, -1, 0, -1, -1), 1);
    ASSERT_TRUE(probe.waitReady());
    ASSERT_FALSE(camera.waitFor(QStringLiteral("Stop")).op.isEmpty());
    // The first six requests are the initialisation. The stop being the only one after them shows
    // that neither older command was sent late.
    EXPECT_EQ(camera.ops().mid(6), QStringList{QStringLiteral("Stop")});
}

TEST(OnvifHeldBack, FocusCommandWaitsForReadiness)
{
    OnvifMockCamera camera(hikvisionCamera());
    Probe probe(camera);
    // Returns true before the driver is ready: like a move, the focus command is kept until the
    // chain has ended.
    EXPECT_TRUE(probe.driver.focusOnePush());
    ASSERT_TRUE(probe.waitReady());
    const SoapRequest mode = camera.waitFor(QStringLiteral("SetImagingSettings"));
    // The video source token is known only after the initialisation, which is one reason the
    // request can't go out earlier.
    EXPECT_TRUE(mode.body.contains(QLatin1String("<tr2:VideoSourceToken>VideoSource_1</tr2:VideoSourceToken>")));
    EXPECT_TRUE(mode.body.contains(QLatin1String("<tt:AutoFocusMode>AUTO</tt:AutoFocusMode>")));
    EXPECT_EQ(mode.path, QStringLiteral("/onvif/Imaging"));
    EXPECT_EQ(probe.waitStatus(QStringLiteral("Focus:SetMode:AUTO"))->status, 1);
}

TEST_F(ReadyHikvision, FocusSpeedsAndSteps)
{
    QJsonObject config = hikvisionCamera();
    QJsonObject inline_;
    // The relative range of 20 announced here is what the second focus step below is measured
    // against.
    inline_.insert(QStringLiteral("GetMoveOptions"),
                   QStringLiteral("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                                  "xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\" "
                                  "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><env:Body><timg:GetMoveOptionsResponse>"
                                  "<timg:MoveOptions><tt:Relative><tt:Distance><tt:Min>-20</tt:Min><tt:Max>20</tt:Max>"
                                  "</tt:Distance></tt:Relative></timg:MoveOptions></timg:GetMoveOptionsResponse>"
                                  "</env:Body></env:Envelope>"));
    config.insert(QStringLiteral("inline"), inline_);
    start(config);
    const struct
    {
        int direction;
        float speed;
        const char *sent;
    } speeds[] = {{int(FocusDirection::Near), 0.5f, "-0.500"}, {int(FocusDirection::Far), 7.0f, "1.000"},
                  {5, 0.25f, "0.250"}, {int(FocusDirection::Far), 0.004f, "0.004"}};
    int moves = 0;
    // One request at a time: the worker keeps only the newest of the jobs
    // that wait while one runs.
    const auto focusReplies = [this] {
        // Counts the answered focus commands. Comparing the count with the moves sent tells when
        // the worker is free for the next one.
        int count = 0;
        for (const Status &s : probe->statuses())
            count += s.command.startsWith(QLatin1String("Focus:")) ? 1 : 0;
        return count;
    };
    for (const auto &s : speeds) {
        ASSERT_TRUE(driver().focusContinuous(s.direction, s.speed));
        const SoapRequest move = camera->waitFor(QStringLiteral("Move"), ++moves);
        EXPECT_EQ(speedOf(move, "tt:Speed"), QLatin1String(s.sent)) << s.speed;
        // Without this wait the next speed could replace a job still in the queue, and the
        // numbered wait for its Move would be off.
        ASSERT_TRUE(waitUntil([&] { return focusReplies() == moves; }));
    }
    EXPECT_FALSE(driver().focusContinuous(int(FocusDirection::None), 0.5f));

    EXPECT_TRUE(driver().focusStep(int(FocusDirection::Far), 0.5f));
    ASSERT_FALSE(camera->waitFor(QStringLiteral("GetMoveOptions")).op.isEmpty());
    // The distance fits 2 percent of the range times the speed: 0.02 * 1 * 0.5 = 0.01.
    EXPECT_EQ(speedOf(camera->waitFor(QStringLiteral("Move"), ++moves), "tt:Distance"), QStringLiteral("0.010000"))
        << "before the move options arrive the range is 1";
    // The options reply is read before the step's own reply.
    ASSERT_TRUE(waitUntil([&] { return focusReplies() == moves; }));
    EXPECT_TRUE(driver().focusStep(int(FocusDirection::Near), 3.0f));
    // The speed 3.0 is limited to 1 and the range is now 20: 0.02 * 20 * 1 = 0.4, negative for
    // Near.
    EXPECT_EQ(speedOf(camera->waitFor(QStringLiteral("Move"), ++moves), "tt:Distance"), QStringLiteral("-0.400000"));
    // The options are asked for once and kept; the second step reuses them.
    EXPECT_EQ(camera->ops().count(QStringLiteral("GetMoveOptions")), 1);
    // A step of zero or negative speed is refused rather than turned into a move the other way.
    EXPECT_FALSE(driver().focusStep(int(FocusDirection::Far), 0.0f));
    EXPECT_FALSE(driver().focusStep(int(FocusDirection::Far), -1.0f));

    EXPECT_TRUE(driver().focusStop());
    // The imaging service names its operation Stop as the PTZ service does, so the body has to
    // show which one was called.
    const SoapRequest focusStop = camera->waitFor(QStringLiteral("Stop"));
    EXPECT_TRUE(focusStop.body.contains(QLatin1String("<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken></timg:Stop>")));
    EXPECT_FALSE(focusStop.body.contains(QLatin1String("Focus>")));
    EXPECT_TRUE(driver().getFocusStatus());
    EXPECT_FALSE(camera->waitFor(QStringLiteral("GetImagingSettings")).op.isEmpty());
    // Only a definite mode can be sent; Unspecified is turned down without a request.
    EXPECT_FALSE(driver().setFocusMode(int(FocusMode::Unspecified)));
    EXPECT_TRUE(driver().setFocusMode(int(FocusMode::Manual)));
    EXPECT_TRUE(camera->waitFor(QStringLiteral("SetImagingSettings")).body.contains(QLatin1String("MANUAL")));
}

TEST_F(ReadyHikvision, ClosedConnectionFailsMovesPresetsAndFocus)
{
    QJsonObject config = hikvisionCamera();
    config.insert(QStringLiteral("close_after"), 6); // the initialisation gets its answers
    start(config);
    // Pairs the status name to wait for with the call that causes it, one row for each kind of
    // command.
    struct Row
    {
        const char *command;
        std::function<void()> send;
    };
    const Row rows[] = {
        {"PTZ:PanTilt_ContinuousMove",
         [this] { driver().do_PTZ(QStringLiteral("ContinuousMove"), false, 30, 0, 0, 1920, 1080, 1, -1, -1); }},
        {"Preset:GotoPreset", [this] { driver().do_Preset(QStringLiteral("GotoPreset"), QStringLiteral("4"), {}); }},
        {"Focus:Stop", [this] { driver().focusStop(); }},
    };
    for (const Row &row : rows) {
        // Both spies are emptied before sending, so the checks below see only the signals of this
        // row and not those of the initialisation.
        probe->statusSpy.clear();
        probe->finishedSpy.clear();
        row.send();
        ASSERT_TRUE(probe->waitStatus(QLatin1String(row.command))) << row.command;
        // Every status of the row is checked, not just the one waited for, so an additional
        // success report would fail as well.
        for (const Status &s : probe->statuses())
            EXPECT_EQ(s.status, -2) << row.command << " " << s.command.toStdString() << " " << s.text.toStdString();
        for (const QList<QVariant> &finished : probe->finishedSpy)
            EXPECT_EQ(finished.at(0).toInt(), -1) << row.command;
    }
    // The initialisation took the first six places. A resend by libcurl is folded, and each
    // command appears once.
    EXPECT_EQ(withoutRepeats(camera->ops().mid(6)), QStringList({"ContinuousMove", "GotoPreset", "Stop"}));
}

} // namespace
