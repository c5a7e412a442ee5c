// The Axis driver's probe, its optics control and the handling of every reply.
#include "ptz/AxisPtz.h"

#include "app/base/Logging.h"
#include "ptz/AxisProtocol.h"

#include <QTimer>

namespace {

bool equalsNoCase(const QString &text, const char *word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

// The optics interface is asked first; ptz.cgi is tried when that gives no usable answer.
// probeDone must be false before the request goes out, because isProbeStep() recognises a probe
// reply by it. readPtzProbe() sets ptzSupported again when ptz.cgi answers properly.
void AxisPtz::startProbe()
{
    probeDone = false;
    ptzSupported = false;
    if (verbose)
        logMessage(QStringLiteral("[INFO] AXIS :: start probe :: get optics capabilities"));
    probeOptics();
}

// The names given to command are those the reply handlers compare with; a new request needs a
// matching branch in handleOpticsReply(), or a good reply has no effect.
void AxisPtz::sendOptics(const QString &command, const QString &method, const QJsonObject &params)
{
    currentCommand = command;
    sendPost(opticsUrl(), AxisProtocol::buildJsonRequest(method, params), QStringLiteral("application/json"),
             AxisProtocol::jsonHeaders());
}

void AxisPtz::probeOptics()
{
    sendOptics(commandLabel(QStringLiteral("OpticsGetCapabilities")), QStringLiteral("getCapabilities"));
}

// Second and last step of the probe: its reply goes to readPtzProbe(), which either settles the
// camera's kind or fails the probe.
void AxisPtz::probePtzCgi()
{
    currentCommand = commandLabel(QStringLiteral("PtzQueryPosition"));
    sendGet(ptzUrl() + QStringLiteral("?query=position"));
}

// Sends the same method as probeOptics() under another name, so that the reply is read for
// maxMagnification by handleOpticsReply() instead of deciding the probe.
void AxisPtz::requestOpticsCapabilities()
{
    sendOptics(commandLabel(QStringLiteral("OpticsGetCapabilities2")), QStringLiteral("getCapabilities"));
}

void AxisPtz::requestOpticsState()
{
    sendOptics(commandLabel(QStringLiteral("OpticsGetOptics")), QStringLiteral("getOptics"));
}

void AxisPtz::setMagnification(double target)
{
    userCommandSent = true;
    sendOptics(QStringLiteral("OpticsSetMagnification"), QStringLiteral("setMagnification"),
               AxisProtocol::magnificationParams(target));
}

// The optics request takes an absolute magnification, so a zoom speed becomes one step from the
// last known value. With z 50, zoomSpeed "2", a base of 1 and a maximum of 30, zoom is 100, the
// step 0.58 and the target 1.58.
void AxisPtz::opticsZoomStep(float z)
{
    if (z == 0)
        return;
    double zoom = z;
    if (!zoomSpeed.isEmpty())
        zoom = std::clamp(zoom * zoomSpeed.toFloat(), -100.0, 100.0);
    // Also catches a zoomSpeed of 0 or one that is not a number, which toFloat() reads as 0.
    if (zoom == 0)
        return;
    const double base = magnificationKnown ? currentMagnification : 1.0;
    const double target = AxisProtocol::zoomStepTarget(base, maxMagnification, zoom);
    // The target is stored before the camera confirms it, so quick successive steps add up; the
    // read-back then puts the camera's value in its place.
    currentMagnification = target;
    magnificationKnown = true;
    setMagnification(target);
}

// Moves the probe on after a reply to one of its two requests; false when
// the probe stops there without a flush (the next probe request is out).
bool AxisPtz::advanceProbe(const QString &name, int status, const QString &response)
{
    if (name == QLatin1String("OpticsGetCapabilities")) {
        if (status == 1 && AxisProtocol::parseJsonReply(response).ok) {
            probeDone = opticsZoom = ready = true;
            logMessage(QStringLiteral("[INFO] AXIS :: probe :: opticscontrol supported"));
            announceCapabilities();
            requestOpticsCapabilities();
            requestOpticsState();
            return true;
        }
        // Whatever went wrong with the optics interface, ptz.cgi may answer.
        probePtzCgi();
        return false;
    }
    return readPtzProbe(status, response);
}

// The answer to the ptz.cgi probe decides the camera's kind only when the
// camera answered: a reply that never came, an empty one or an error page
// that states nothing is a failed probe, tried again with the next request.
bool AxisPtz::readPtzProbe(int status, const QString &response)
{
    const bool transport = status == -1;
    if (transport || response.trimmed().isEmpty() || AxisProtocol::isHtmlResponse(response) ||
        (status != 1 && !AxisProtocol::statesError(response))) {
        failProbe(transport ? response.trimmed() : QStringLiteral("no usable reply from ptz.cgi"));
        return true;
    }
    // The camera has answered, so the probe is over even when it has no PTZ. A position such as
    // pan=12.4045 with status 1 sets ptzSupported; error text leaves it false with ready true.
    ready = probeDone = true;
    if (status != 1) {
        logMessage(QStringLiteral("[WARN] AXIS :: probe :: no opticscontrol / no ptz.cgi"));
    } else if (AxisProtocol::statesError(response)) {
        logMessage(QStringLiteral("[WARN] AXIS :: probe :: ptz.cgi returned error-like text"));
    } else {
        ptzSupported = true;
        logMessage(QStringLiteral("[INFO] AXIS :: probe :: ptz.cgi supported"));
    }
    announceCapabilities();
    return true;
}

// command still carries the Probe: label while name has lost it. Once probeDone is set, a late
// HTML error page no longer counts as a probe step and so does not fail the probe.
bool AxisPtz::isProbeStep(const QString &command, const QString &name) const
{
    return autoProbe && !probeDone && command.startsWith(QLatin1String("Probe:"), Qt::CaseInsensitive) &&
           (name == QLatin1String("OpticsGetCapabilities") || name == QLatin1String("PtzQueryPosition"));
}

void AxisPtz::failProbe(const QString &reason)
{
    probeFailed = true;
    ready = probeDone = false;
    // Nothing can go out until a new probe has answered: a held stop would
    // only be retried for good, and a held gesture would wait for good.
    moveTimer->stop();
    logMessage(QStringLiteral("[WARN] AXIS :: probe :: failed :: ") + reason +
               QStringLiteral(" -> the next request probes again"));
    if (!pendingRequest)
        return;
    const bool preset = pendingRequest->type.startsWith(QLatin1String("PRESET:"), Qt::CaseInsensitive);
    // Copied out before dropHeldBack(), since the report below still needs the name after the
    // request has been given up.
    const QString command = preset ? pendingPresetAction : pendingRequest->type;
    dropHeldBack();
    reportStatus(-2, command, QStringLiteral("AXIS: camera probe failed: ") + reason);
}

void AxisPtz::probeAgainIfFailed()
{
    if (!probeFailed)
        return;
    // Cleared before the probe starts, so that a failure during startProbe() is kept and one
    // failure leads to one new probe.
    probeFailed = false;
    startProbe();
}

// The optics replies; false when the reply is not one of them or asks for no
// flush.
bool AxisPtz::handleOpticsReply(const QString &name, const QString &response)
{
    const AxisProtocol::JsonReply reply = AxisProtocol::parseJsonReply(response);
    if (!reply.ok) {
        logMessage(QStringLiteral("[ERROR] AXIS OPTICS :: ") + name + QStringLiteral(" failed :: ") + reply.error);
        reportStatus(-2, name, QStringLiteral("AXIS optics failed: ") + reply.error);
        return true;
    }
    if (name == QLatin1String("OpticsGetCapabilities2")) {
        if (const auto value = AxisProtocol::opticsValue(reply.data, QStringLiteral("maxMagnification"))) {
            maxMagnification = *value;
            logMessage(QStringLiteral("[INFO] AXIS OPTICS :: maxMagnification=") + QString::number(*value, 'g', 6));
        }
        // Announced a second time, because the first announcement, in advanceProbe(), went out
        // before the maximum was read.
        announceCapabilities();
        return true;
    }
    if (name == QLatin1String("OpticsGetOptics")) {
        if (const auto value = AxisProtocol::opticsValue(reply.data, QStringLiteral("magnification"))) {
            currentMagnification = AxisProtocol::clampMagnification(*value, maxMagnification);
            magnificationKnown = true;
            logMessage(QStringLiteral("[INFO] AXIS OPTICS :: current magnification=") +
                       QString::number(currentMagnification, 'g', 6));
        }
        return true;
    }
    if (name == QLatin1String("OpticsSetMagnification")) {
        requestOpticsState(); // the read-back's reply flushes
        return false;
    }
    handlePresetReply(name, response);
    return true;
}

void AxisPtz::handlePresetReply(const QString &name, const QString &response)
{
    struct Outcome
    {
        const char *command;
        const char *failed;
        const char *done;
    };
    // A null done text marks the command whose reply carries data: ListPresets goes on to parse
    // the list, the others just report success.
    static const Outcome outcomes[] = {
        {"ListPresets", "Unable to list presets", nullptr},
        {"GotoPreset", "Unable to go to preset", "AXIS preset goto OK"},
        {"SetPreset", "Unable to set preset", "AXIS preset set OK"},
        {"RemovePreset", "Unable to remove preset", "AXIS preset remove OK"},
    };
    for (const Outcome &outcome : outcomes) {
        if (!equalsNoCase(name, outcome.command))
            continue;
        const QString command = QString::fromLatin1(outcome.command);
        QString error;
        if (AxisProtocol::isCgiError(response, &error)) {
            reportStatus(-2, command, error.isEmpty() ? QString::fromLatin1(outcome.failed) : error);
            return;
        }
        if (outcome.done) {
            reportStatus(1, command, QString::fromLatin1(outcome.done));
            return;
        }
        // An empty list is still emitted and reported as listed, with 0 presets.
        const auto presets = AxisProtocol::parsePresetList(response);
        emit presetsListed(presets, QString());
        reportStatus(1, command, QStringLiteral("AXIS presets listed (%1)").arg(presets.size()));
        return;
    }
}

// Sorts replies in a fixed order: transport failure, HTML page, empty success, probe reply, then
// optics or preset reply. The order matters, since an HTML page or an empty body would otherwise
// reach the JSON and preset readers as if it were an answer.
void AxisPtz::on_request_finished_ex(int status, QString command, QString response)
{
    const QString name = stripProbeLabel(command);
    if (verbose)
        logMessage(QStringLiteral("[INFO] AXIS :: handle_response :: status=") + QString::number(status) +
                   QStringLiteral(" cmd=") + command + QStringLiteral(" resp=") + response);
    // The result says whether flushPending() may run. It is false where another request was just
    // sent whose own reply takes over the flush, as with probePtzCgi() or the read-back after a
    // zoom.
    const bool flush = [&] {
        const bool probeStep = isProbeStep(command, name);
        if (status < 0 && response.isEmpty()) {
            logMessage(QStringLiteral("[ERROR] AXIS :: transport error for ") + name);
            reportStatus(-2, name, QStringLiteral("Transport error"));
            // A dead connection in the optics step still leads to ptz.cgi being asked; in the
            // ptz.cgi step it fails the probe.
            return probeStep ? advanceProbe(name, status, response) : true;
        }
        if (AxisProtocol::isHtmlResponse(response)) {
            // Refused credentials end the probe at once, without the ptz.cgi fallback that other
            // HTML pages lead to in the optics step.
            if (AxisProtocol::isUnauthorizedHtml(response)) {
                logMessage(QStringLiteral("[ERROR] AXIS :: unauthorized HTML response for ") + name);
                reportStatus(-2, QStringLiteral("Auth"), QStringLiteral("401 Unauthorized"));
                if (probeStep)
                    failProbe(QStringLiteral("401 Unauthorized"));
                return true;
            }
            if (command.startsWith(QLatin1String("Probe:"), Qt::CaseInsensitive) &&
                equalsNoCase(name, "OpticsGetCapabilities")) {
                logMessage(QStringLiteral(
                    "[WARN] AXIS :: opticscontrol probe returned HTML/404 -> fallback to ptz.cgi probe"));
                probePtzCgi();
                return false;
            }
            logMessage(QStringLiteral("[ERROR] AXIS :: HTML error response for ") + name);
            reportStatus(-2, name, QStringLiteral("HTTP/HTML error response"));
            if (probeStep)
                failProbe(QStringLiteral("HTTP/HTML error response"));
            return true;
        }
        // SetPreset and RemovePreset succeed with an empty body. A probe step needs content: the
        // optics step moves on to ptz.cgi, the ptz.cgi step fails.
        if (response.isEmpty() && status == 1) {
            if (probeStep)
                return advanceProbe(name, status, response);
            if (equalsNoCase(name, "SetPreset"))
                reportStatus(1, QStringLiteral("SetPreset"), QStringLiteral("AXIS preset set OK"));
            else if (equalsNoCase(name, "RemovePreset"))
                reportStatus(1, QStringLiteral("RemovePreset"), QStringLiteral("AXIS preset remove OK"));
            return true;
        }
        if (autoProbe && command.startsWith(QLatin1String("Probe:"), Qt::CaseInsensitive)) {
            if (name == QLatin1String("OpticsGetCapabilities") || name == QLatin1String("PtzQueryPosition"))
                return advanceProbe(name, status, response);
            // The two follow-up requests are read only when they succeeded; a failed one is
            // dropped and the flush goes ahead, since the probe result stands without it.
            if (status == 1 &&
                (name == QLatin1String("OpticsGetCapabilities2") || name == QLatin1String("OpticsGetOptics")))
                return handleOpticsReply(name, response);
            return true;
        }
        if (status != 1)
            return true;
        if (name.startsWith(QLatin1String("Optics"), Qt::CaseInsensitive))
            return handleOpticsReply(name, response);
        handlePresetReply(name, response);
        return true;
    }();
    if (flush)
        flushPending();
}
