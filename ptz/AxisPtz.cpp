/*
 * Turns move and preset calls into GET queries for ptz.cgi and ptzconfig.cgi, with one request out
 * at a time. do_PTZ and do_Preset share one gate, canSendNow: while it is closed a call overwrites
 * the single pending slot, and flushPending later replays that slot through the same two methods.
 * Once it is open the slot is emptied, and currentCommand and requestFinished are set before
 * sendGet. On a camera with an optics lens, zoom calls branch off to opticsZoomStep before any
 * query is built.
 */
#include "ptz/AxisPtz.h"

#include "app/base/Logging.h"
#include "ptz/AxisProtocol.h"

#include <QTimer>

#include <algorithm>

using AxisProtocol::integerText;

namespace {

constexpr int kStopRetryMs = 150;

// Compares exactly with zero, so even 0.001 counts as movement and does not arm the retry timer.
bool isStill(float x, float y, float z)
{
    return x == 0 && y == 0 && z == 0;
}

// Multiplies by a factor given as text and limits the result: 80 with "0.5" gives 40, 80 with "2"
// gives 160 and so 100. Text that is no number converts to 0 and stops the axis, which is why
// callers test for an empty factor first.
double scaled(double value, const QString &factor)
{
    return std::clamp(value * factor.toFloat(), -100.0, 100.0);
}

} // namespace

AxisPtz::AxisPtz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
                 QString zoomSpeed, QString camera, int autoProbe, bool verbose)
    : NativePTZInterface(std::move(proto), std::move(ip), std::move(port), std::move(user), std::move(password),
                         std::move(panTiltSpeed), std::move(zoomSpeed), std::move(camera), autoProbe, verbose),
      autoProbe(autoProbe != 0)
{
    driverName = QStringLiteral("AXIS");
    // The constructor's own arguments have been moved into the interface by now.
    logMessage(QStringLiteral("[INFO] AXIS :: CREATE ") + this->ip + QStringLiteral(" : ") + this->port);
    // Timer and connection have to exist before startProbe, because the probe's replies come back
    // through on_request_finished_ex.
    moveTimer = makeRetryTimer();
    connect(moveTimer, &QTimer::timeout, this, &AxisPtz::security_stop);
    connect(this, &NativePTZInterface::send_request_finished_ex, this, &AxisPtz::on_request_finished_ex,
            Qt::QueuedConnection);
    if (this->autoProbe) {
        startProbe();
        return;
    }
    // Without a probe the camera is taken to be a full PTZ camera; this opens canSendNow as soon
    // as no request is out.
    ptzSupported = ready = probeDone = true;
    announceCapabilities();
    flushPending();
}

QString AxisPtz::ptzUrl() const
{
    return baseAddress() + QStringLiteral("/axis-cgi/com/ptz.cgi");
}

QString AxisPtz::ptzConfigUrl() const
{
    return baseAddress() + QStringLiteral("/axis-cgi/com/ptzconfig.cgi");
}

QString AxisPtz::opticsUrl() const
{
    return baseAddress() + QStringLiteral("/axis-cgi/opticscontrol.cgi");
}

int AxisPtz::cameraNumber() const
{
    // Text that is no number, as well as 0 and negative numbers, becomes camera 1; "3" stays 3.
    bool ok = false;
    const int number = camera.toInt(&ok, 10);
    return ok ? std::max(number, 1) : 1;
}

QString AxisPtz::commandLabel(const QString &name) const
{
    // The prefix marks requests sent before the first user command; stripProbeLabel takes it off
    // again, so replies can be matched by the bare name.
    return autoProbe && !userCommandSent ? QStringLiteral("Probe:") + name : name;
}

QString AxisPtz::stripProbeLabel(const QString &command)
{
    // 6 is the length of "Probe:".
    return command.startsWith(QLatin1String("Probe:"), Qt::CaseInsensitive) ? command.mid(6) : command;
}

bool AxisPtz::canSendNow() const
{
    // probeDone matters only when a probe was asked for; requestFinished keeps a second request
    // from overtaking the one still out.
    return ready && (!autoProbe || probeDone) && requestFinished;
}

bool AxisPtz::hasPtz()
{
    return true;
}

QString AxisPtz::capabilities()
{
    QStringList words;
    if (opticsZoom)
        words << QStringLiteral("opticszoom");
    if (ptzSupported)
        words << QStringLiteral("clic") << QStringLiteral("area") << QStringLiteral("joystick")
              << QStringLiteral("presets");
    return words.join(QStringLiteral(", "));
}

void AxisPtz::reportStatus(int status, const QString &command, const QString &fault)
{
    emit status_message(status, command, fault, driverName);
}

void AxisPtz::announceCapabilities()
{
    // Announced once per driver object, even if a later probe ends again.
    if (capabilitiesAnnounced)
        return;
    capabilitiesAnnounced = true;
    const QString command = QStringLiteral("Capabilities");
    if (opticsZoom) {
        QString text = QStringLiteral("AXIS capabilities: OPTICS (zoom)");
        // maxMagnification starts at 0, so a value up to 1 means that no usable limit is known and
        // the text leaves it out.
        if (maxMagnification > 1.0)
            text += QStringLiteral(" maxMagnification=") + QString::number(maxMagnification, 'g', 6);
        reportStatus(1, command, text);
    } else if (ptzSupported) {
        reportStatus(1, command, capabilities());
    } else {
        reportStatus(-1, command, QStringLiteral("no PTZ/optics"));
    }
}

QString AxisPtz::movementQuery(const QString &type, float x, float y, float z, int imageWidth, int imageHeight,
                               int camera, bool *known) const
{
    *known = true;
    const QString picture =
        QStringLiteral("&imagewidth=%1&imageheight=%2&camera=%3").arg(imageWidth).arg(imageHeight).arg(camera);
    // The tests run from specific to general and match case. Each axis is scaled only when it
    // moves and a factor is set. With x 50, y -25, z 0, panTiltSpeed "0.5" and camera 1 the scaled
    // values are 25 and -12.5, and truncation gives
    // "continuouspantiltmove=25,-12&continuouszoommove=0&camera=1".
    if (type.contains(QLatin1String("ContinuousMove"))) {
        double pan = x, tilt = y, zoom = z;
        if ((x != 0 || y != 0) && !panTiltSpeed.isEmpty()) {
            pan = scaled(pan, panTiltSpeed);
            tilt = scaled(tilt, panTiltSpeed);
        }
        if (z != 0 && !zoomSpeed.isEmpty())
            zoom = scaled(zoom, zoomSpeed);
        return QStringLiteral("continuouspantiltmove=") + integerText(pan) + QLatin1Char(',') + integerText(tilt) +
               QStringLiteral("&continuouszoommove=") + integerText(zoom) + QStringLiteral("&camera=") +
               QString::number(camera);
    }
    const bool right = type.contains(QLatin1String("right"));
    const bool click = type.contains(QLatin1String("clic"));
    // Every zoom type other than "zoomtelemax", and a right click, goes to zoom=0.
    if (type.contains(QLatin1String("zoom")) || (click && right)) {
        const bool tele = type.contains(QLatin1String("zoomtelemax"));
        return (tele ? QStringLiteral("zoom=9999") : QStringLiteral("zoom=0")) + picture;
    }
    // A click needs a real picture size; the default of -1 lets it fall through to the unknown
    // case.
    if (click && !right && imageWidth > 0 && imageHeight > 0)
        return QStringLiteral("center=") + integerText(x) + QLatin1Char(',') + integerText(y) + picture;
    // For an area, z is not a zoom speed but the third areazoom value.
    if (type.contains(QLatin1String("area")))
        return QStringLiteral("areazoom=") + integerText(x) + QLatin1Char(',') + integerText(y) + QLatin1Char(',') +
               integerText(z) + picture;
    *known = false;
    return {};
}

int AxisPtz::do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
                    int areaWidth, int areaHeight)
{
    camera = std::max(camera, 1);
    if (!canSendNow()) {
        probeAgainIfFailed();
        if (verbose)
            logMessage(QStringLiteral("[INFO] AXIS :: do_PTZ queued (init/probe/busy). type=") + type);
        // Overwrites whatever was waiting, so a burst of joystick moves leaves only its latest
        // position to be sent.
        pendingRequest =
            PendingPtzRequest{type, zoomOnly, x, y, z, imageWidth, imageHeight, camera, areaWidth, areaHeight};
        // A stop must not get lost, so the timer repeats it if the slot is not flushed first. A
        // running timer is left alone, since restarting it with each new stop would keep pushing
        // the deadline back.
        if (isStill(x, y, z) && !moveTimer->isActive())
            moveTimer->start(kStopRetryMs);
        return 1;
    }
    dropHeldBack();
    userCommandSent = true;
    // Has to come before the ptzSupported test, because a zoom-only camera has opticsZoom without
    // PTZ support.
    if (opticsZoom && (zoomOnly || type.contains(QLatin1String("zoom"), Qt::CaseInsensitive))) {
        opticsZoomStep(z);
        return 1;
    }
    if (!ptzSupported) {
        reportStatus(-2, type, QStringLiteral("AXIS: PTZ not supported on this camera"));
        logMessage(QStringLiteral("[WARN] AXIS PTZ :: PTZ not supported on this camera"));
        return -1;
    }
    bool known = false;
    const QString query = movementQuery(type, x, y, z, imageWidth, imageHeight, camera, &known);
    // Nothing has been sent at this point and requestFinished is still true, so the next call is
    // not blocked.
    if (!known) {
        logMessage(QStringLiteral("[WARN] AXIS PTZ :: unknown / unsupported type ") + type);
        return 1;
    }
    // Both are set before sendGet, so that the reply finds its command name and a call arriving
    // meanwhile is held back.
    currentCommand = QStringLiteral("PTZ:%1").arg(type);
    requestFinished = false;
    sendGet(ptzUrl() + QLatin1Char('?') + query);
    return 1;
}

int AxisPtz::do_Preset(QString action, QString token, QString name)
{
    if (!canSendNow()) {
        probeAgainIfFailed();
        if (verbose)
            logMessage(QStringLiteral("[INFO] AXIS :: do_Preset queued (init/probe/busy). action=") + action);
        // The slot has no room for preset arguments, so the "PRESET:" type only marks the kind of
        // request and the three strings travel beside it.
        PendingPtzRequest request;
        request.type = QStringLiteral("PRESET:%1").arg(action);
        pendingRequest = request;
        pendingPresetAction = action;
        pendingPresetToken = token;
        pendingPresetName = name;
        return 1;
    }
    dropHeldBack();
    if (!ptzSupported) {
        reportStatus(-2, action, QStringLiteral("AXIS: PTZ/presets not supported on this camera"));
        return -1;
    }
    userCommandSent = true;
    const QString act = action.trimmed();
    const QString tok = token.trimmed();
    const QString cameraPart = QStringLiteral("&camera=") + QString::number(cameraNumber());
    // Compares the whole action regardless of case; command then takes the fixed spelling, so
    // "gotopreset" is sent under the name "GotoPreset".
    const auto is = [&act](const char *word) { return act.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    QString url, command;
    if (is("ListPresets")) {
        command = QStringLiteral("ListPresets");
        url = ptzUrl() + QStringLiteral("?query=presetposcam") + cameraPart;
    } else if (is("GotoPreset") || is("SetPreset") || is("RemovePreset")) {
        const bool set = is("SetPreset");
        command = is("GotoPreset") ? QStringLiteral("GotoPreset")
                  : set            ? QStringLiteral("SetPreset")
                                   : QStringLiteral("RemovePreset");
        if (tok.isEmpty()) {
            reportStatus(-2, command,
                         set ? QStringLiteral("AXIS: missing preset name or number")
                             : QStringLiteral("AXIS: missing preset token or name"));
            return -1;
        }
        const QString prefix = is("GotoPreset") ? QStringLiteral("gotoserverpreset")
                               : set            ? QStringLiteral("setserverpreset")
                                                : QStringLiteral("removeserverpreset");
        // Going to a preset uses ptz.cgi, while storing and removing use ptzconfig.cgi. For
        // GotoPreset on camera 1, token "3" gives "gotoserverpresetno=3&camera=1" and token "Gate"
        // gives "gotoserverpresetname=Gate&camera=1".
        url = (is("GotoPreset") ? ptzUrl() : ptzConfigUrl()) + QLatin1Char('?') +
              AxisProtocol::presetSelector(prefix, tok) + cameraPart;
    } else {
        reportStatus(-2, QStringLiteral("Preset"), QStringLiteral("AXIS: unsupported preset action: %1").arg(act));
        return -1;
    }
    currentCommand = command;
    requestFinished = false;
    sendGet(url);
    return 1;
}

void AxisPtz::dropHeldBack()
{
    // A request that goes out now is newer than the one held back (the retry
    // timer's stop can find the driver free before the reply handler has
    // flushed the slot): only the newest survives.
    pendingRequest.reset();
    pendingPresetAction.clear();
    pendingPresetToken.clear();
    pendingPresetName.clear();
}

void AxisPtz::flushPending()
{
    if (!pendingRequest || !ready || !requestFinished)
        return;
    // Copied and emptied before the replay, so do_PTZ or do_Preset can fill the slot again if the
    // gate turns out to be closed.
    const PendingPtzRequest request = *pendingRequest;
    pendingRequest.reset();
    // The held-back request goes out now; a stop waiting for the retry timer
    // would only follow it again.
    moveTimer->stop();
    if (verbose)
        logMessage(QStringLiteral("[INFO] AXIS :: flushing pending PTZ request: ") + request.type);
    userCommandSent = true;
    if (request.type.startsWith(QLatin1String("PRESET:"), Qt::CaseInsensitive)) {
        // Taken out before the call because do_Preset clears these members through dropHeldBack.
        const QString action = std::exchange(pendingPresetAction, QString());
        const QString token = std::exchange(pendingPresetToken, QString());
        const QString name = std::exchange(pendingPresetName, QString());
        do_Preset(action, token, name);
        return;
    }
    do_PTZ(request.type, request.zoomOnly, request.x, request.y, request.z, request.imageWidth, request.imageHeight,
           request.camera, request.areaWidth, request.areaHeight);
}

void AxisPtz::security_stop()
{
    // Goes through the normal gate: if a request is still out, the stop takes the pending slot
    // instead of being sent. Otherwise all three speeds go out as 0.
    do_PTZ(QStringLiteral("ContinuousMove"), false, 0, 0, 0, -1, -1, cameraNumber(), -1, -1);
}
