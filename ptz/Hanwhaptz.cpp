/*
 * Steers a camera by mapping each move or preset call to one CGI request, which do_PTZ and
 * do_Preset hand to send. While a request is out, new calls are turned down with -1; only a stop
 * is remembered, by a timer that calls security_stop. A click starts a continuous move that a
 * second, one-time timer ends. The camera member is shared state: do_PTZ stores the channel it
 * used, and later stops, presets and the filter of the preset list read it.
 */
#include "ptz/Hanwhaptz.h"

#include "app/base/Logging.h"
#include "ptz/HanwhaRequests.h"

#include <QTimer>

#include <cmath>

using HanwhaRequests::Params;

namespace {

constexpr int kStopRetryMs = 150;
constexpr int kClickMoveMs = 300;
constexpr double kStillSpeed = 0.00001;

// The tolerance absorbs tiny rounding remainders, so a joystick at rest counts as a stop.
bool still(float x, float y, float z)
{
    return std::fabs(x) <= kStillSpeed && std::fabs(y) <= kStillSpeed && std::fabs(z) <= kStillSpeed;
}

QString num(int value)
{
    return QString::number(value);
}

bool has(const QString &type, const char *word)
{
    return type.contains(QLatin1String(word), Qt::CaseInsensitive);
}

} // namespace

Hanwhaptz::Hanwhaptz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
                     QString zoomSpeed, QString camera, int autoProbe, bool verbose)
    : NativePTZInterface(std::move(proto), std::move(ip), std::move(port), std::move(user), std::move(password),
                         std::move(panTiltSpeed), std::move(zoomSpeed), std::move(camera), autoProbe, verbose)
{
    logMessage(QStringLiteral("[INFO] HANWHA PTZ :: CREATE ") + this->ip + QStringLiteral(" : ") + this->port);
    driverName = QStringLiteral("HANWHA");
    stopRetryTimer = makeRetryTimer();
    connect(stopRetryTimer, &QTimer::timeout, this, &Hanwhaptz::security_stop);
    // onPresetReply sees the replies to all requests and picks out the preset list by its command
    // name.
    connect(this, &NativePTZInterface::send_request_finished_ex, this, &Hanwhaptz::onPresetReply);
}

QString Hanwhaptz::controlUrl() const
{
    return baseAddress() + QStringLiteral("/stw-cgi/ptzcontrol.cgi");
}

QString Hanwhaptz::configUrl() const
{
    // Both CGIs lie under the same base address, so only the path is exchanged.
    return controlUrl().replace(QStringLiteral("/stw-cgi/ptzcontrol.cgi"), QStringLiteral("/stw-cgi/ptzconfig.cgi"));
}

int Hanwhaptz::cameraValue() const
{
    // Empty or non-numeric text gives 0, so callers that must tell "no camera set" from channel 0
    // test for empty first.
    return camera.toInt();
}

void Hanwhaptz::send(const QString &command, const QString &label, const QString &url)
{
    currentCommand = command;
    if (verbose)
        logMessage(QStringLiteral("[INFO] HANWHA PTZ :: %1 :: %2").arg(label, url));
    // Cleared before sendGet, so a call arriving while the request is out is turned down.
    requestFinished = false;
    sendGet(url);
}

int Hanwhaptz::do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight,
                      int camera, int areaWidth, int areaHeight)
{
    Q_UNUSED(zoomOnly);
    if (!requestFinished) {
        // Moves are simply dropped while busy, but a lost stop would leave the camera moving. A
        // timer already running is not restarted, so repeated stops cannot delay it.
        if (still(x, y, z) && !stopRetryTimer->isActive())
            stopRetryTimer->start(kStopRetryMs);
        return -1;
    }
    int channel = camera;
    // A channel of 0 or more from the caller wins, then the stored one. With neither, channel
    // stays -1 and request leaves "Channel" out.
    if (channel < 0)
        channel = this->camera.isEmpty() ? -1 : cameraValue();

    const QString control = controlUrl();
    const QString stop = HanwhaRequests::request(control, QStringLiteral("stop"), QStringLiteral("control"),
                                                 {{QStringLiteral("OperationType"), QStringLiteral("All")}}, channel);
    QString command = type;
    QString url;
    // The branches run in order and the first match wins, so a type holding both "zoom" and "area"
    // is handled as zoom.
    if (has(type, "ContinuousMove")) {
        if (still(x, y, z)) {
            url = stop;
        } else {
            double pan = x, tilt = y, zoom = z;
            applySpeedFactors(pan, tilt, zoom);
            // Rounded first, then tested: a zoom of 0.3 becomes 0 and its parameter is left out,
            // while pan and tilt are sent even when they are 0.
            const int zoomValue = HanwhaRequests::normalisedSpeed(zoom);
            url = HanwhaRequests::request(control, QStringLiteral("continuous"), QStringLiteral("control"),
                                          {{QStringLiteral("Pan"), num(HanwhaRequests::normalisedSpeed(pan))},
                                           {QStringLiteral("Tilt"), num(HanwhaRequests::normalisedSpeed(tilt))},
                                           {QStringLiteral("Zoom"), zoomValue ? num(zoomValue) : QString()},
                                           {QStringLiteral("NormalizedSpeed"), QStringLiteral("True")}},
                                          channel);
        }
    } else if (has(type, "zoom") || (has(type, "clic") && has(type, "right"))) {
        // A zoom type other than "zoomtelemax", or a right click, sends the negative pulse.
        const QString pulse = has(type, "zoomtelemax") ? QStringLiteral("9999") : QStringLiteral("-9999");
        url = HanwhaRequests::request(control, QStringLiteral("relative"), QStringLiteral("control"),
                                      {{QStringLiteral("ZoomPulse"), pulse}}, channel);
    } else if (has(type, "clic") && imageWidth >= 1 && imageHeight >= 1) {
        const auto speeds = HanwhaRequests::clickSpeeds(x, y, imageWidth, imageHeight);
        url = HanwhaRequests::request(control, QStringLiteral("continuous"), QStringLiteral("control"),
                                      {{QStringLiteral("Pan"), num(speeds.pan)},
                                       {QStringLiteral("Tilt"), num(speeds.tilt)},
                                       {QStringLiteral("NormalizedSpeed"), QStringLiteral("True")}},
                                      channel);
        // The camera gets no target position, only speeds that grow with the distance from the
        // centre. Run for a fixed time, they bring the clicked point nearer to the middle, so this
        // move needs its own stop.
        falseClickPending = true;
        command = QStringLiteral("ContinuousMove");
    } else if (has(type, "area") && imageWidth >= 1 && imageHeight >= 1 && areaWidth >= 1 && areaHeight >= 1) {
        const auto area = HanwhaRequests::areaCoordinates(x, y, areaWidth, areaHeight, imageWidth, imageHeight);
        url = HanwhaRequests::request(control, QStringLiteral("areazoom"), QStringLiteral("control"),
                                      {{QStringLiteral("X1"), num(area.x1)},
                                       {QStringLiteral("Y1"), num(area.y1)},
                                       {QStringLiteral("X2"), num(area.x2)},
                                       {QStringLiteral("Y2"), num(area.y2)},
                                       {QStringLiteral("Type"), QStringLiteral("ZoomIn")}},
                                      channel);
    } else if (has(type, "STOP")) {
        url = stop;
    } else {
        logMessage(QStringLiteral("[WARN] HANWHA PTZ :: unknown type ") + type);
        return -1;
    }
    if (channel >= 0)
        this->camera = num(channel);
    send(command, QStringLiteral("final request"), url);
    if (falseClickPending) {
        falseClickPending = false;
        // The flag is taken back before the timer starts, so one click causes one stop. If the
        // move's request is still out after 300 ms, the stop meets the busy branch above and is
        // tried again 150 ms later.
        QTimer::singleShot(kClickMoveMs, this, &Hanwhaptz::stop_false_clic);
    }
    return 1;
}

int Hanwhaptz::do_Preset(QString action, QString token, QString name)
{
    Q_UNUSED(name);
    // Without a stored camera the configuration requests use channel 1, whereas a move then sends
    // no channel.
    const int channel = camera.isEmpty() ? 1 : cameraValue();
    // Unlike a stop, a refused preset request is not repeated; the caller has to call again.
    if (!requestFinished) {
        logMessage(QStringLiteral("[WARN] HANWHA PTZ :: preset request rejected: previous request still running"));
        return -1;
    }
    const QString id = token.trimmed();
    const auto is = [&action](const char *word) {
        return action.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    const QString preset = QStringLiteral("preset");
    if (is("GotoPreset")) {
        if (id.isEmpty()) {
            logMessage(QStringLiteral("[ERROR] HANWHA PTZ :: GotoPreset missing preset id"));
            return -1;
        }
        // A preset name is refused here, before anything is sent, so the driver stays free for the
        // next call.
        if (!HanwhaRequests::isInteger(id)) {
            logMessage(QStringLiteral("[ERROR] HANWHA PTZ :: GotoPreset supports preset ID only"));
            return -1;
        }
        // The channel is passed as -1, so this request carries no "Channel"; viewing, adding and
        // removing do send one.
        send(QStringLiteral("Preset:GotoPreset"), QStringLiteral("preset goto"),
             HanwhaRequests::request(controlUrl(), preset, QStringLiteral("control"), {{QStringLiteral("Preset"), id}},
                                     -1));
        return 1;
    }
    if (is("ListPresets")) {
        // onPresetReply looks for exactly this command name, so the two must change together.
        send(QStringLiteral("Preset:ListPresets"), QStringLiteral("preset list"),
             HanwhaRequests::request(configUrl(), preset, QStringLiteral("view"), {}, channel));
        return 1;
    }
    if (is("SetPreset")) {
        // Also covers an empty id, which does not convert. The stored name is made from the
        // number: id 7 becomes "Preset7".
        if (!HanwhaRequests::isInteger(id)) {
            logMessage(QStringLiteral("[ERROR] HANWHA PTZ :: SetPreset requires numeric preset id"));
            return -1;
        }
        send(QStringLiteral("Preset:SetPreset"), QStringLiteral("preset add"),
             HanwhaRequests::request(configUrl(), preset, QStringLiteral("add"),
                                     {{QStringLiteral("Preset"), id}, {QStringLiteral("Name"), "Preset" + id}},
                                     channel));
        return 1;
    }
    if (is("RemovePreset")) {
        if (id.isEmpty()) {
            logMessage(QStringLiteral("[ERROR] HANWHA PTZ :: RemovePreset missing preset id"));
            return -1;
        }
        send(QStringLiteral("Preset:RemovePreset"), QStringLiteral("preset remove"),
             HanwhaRequests::request(configUrl(), preset, QStringLiteral("remove"), {{QStringLiteral("Preset"), id}},
                                     channel));
        return 1;
    }
    logMessage(QStringLiteral("[WARN] HANWHA PTZ :: unknown preset action :: ") + action);
    return -1;
}

QString Hanwhaptz::capabilities()
{
    return QStringLiteral("clic, area, joystick");
}

bool Hanwhaptz::hasPtz()
{
    return true;
}

bool Hanwhaptz::hasCustomResponseParser()
{
    return true;
}

int Hanwhaptz::parseResponse(QString command, QString response, QString *fault)
{
    Q_UNUSED(command);
    // The camera's own words "OK" and "NG" take precedence; the generic check decides only when
    // the reply starts with neither.
    if (const auto decided = HanwhaRequests::checkLeadingWord(response, fault))
        return *decided;
    return genericReplyCheck(response, fault);
}

void Hanwhaptz::onPresetReply(int status, const QString &command, const QString &response)
{
    // Failed requests and replies to other commands end here, so presetsListed is emitted only for
    // a list that arrived.
    if (status < 0 || command.compare(QLatin1String("Preset:ListPresets"), Qt::CaseInsensitive) != 0)
        return;
    // With no camera stored, -1 turns the filter off and the presets of every channel are listed.
    const int channel = camera.isEmpty() ? -1 : cameraValue();
    bool json = false;
    const auto presets = HanwhaRequests::parsePresetList(response, channel, &json);
    if (!json && verbose)
        logMessage(QStringLiteral("[INFO] HANWHA PTZ :: preset list is not JSON, trying text/plain parser"));
    if (verbose)
        logMessage(QStringLiteral("[INFO] HANWHA PTZ :: parsed %1 presets").arg(presets.size()));
    emit presetsListed(presets, QString::number(channel));
}

void Hanwhaptz::security_stop()
{
    // Zero speeds make do_PTZ treat this as a stop when busy and arm the retry timer. After a move
    // with a channel, cameraValue gives that same channel.
    do_PTZ(QStringLiteral("STOP"), false, 0, 0, 0, -1, -1, cameraValue(), -1, -1);
}

void Hanwhaptz::stop_false_clic()
{
    logMessage(QStringLiteral("[INFO] HANWHA PTZ :: stop false clic"));
    security_stop();
}
