// The SOAP senders of the ONVIF driver: device, media and PTZ requests,
// focus and imaging requests, and the media profile and video source steps.
#include "ptz/onvif/Onvif.h"

#include "app/base/Logging.h"
#include "ptz/onvif/OnvifGestureMath.h"
#include "ptz/onvif/OnvifImagingReader.h"
#include "ptz/onvif/OnvifNamespaces.h"
#include "ptz/onvif/SoapFaultParser.h"

using namespace OnvifGestureMath;

namespace {

// Anything other than Near comes out as FAR, so focusContinuous and focusStep turn away None
// before they call this.
QString directionText(int direction)
{
    return direction == int(FocusDirection::Near) ? QStringLiteral("NEAR") : QStringLiteral("FAR");
}

} // namespace

// Stays empty until a camera time is held. sendSoap passes that empty text on to the header
// builder, while requestFocusMoveOptions puts the current UTC time in its place.
QString Onvif::creationTime() const
{
    if (cameraUtcText.isEmpty())
        return QString();
    return OnvifSoap::cameraNowText(cameraUtcText, timeSyncLocal);
}

// Common last step of the signed requests: builds a fresh security header for this one request,
// wraps the body, logs if asked and posts. The address must already be normalized, because it is
// used here as it comes.
void Onvif::sendSoap(const QString &address, const OnvifSoap::Request &request, const QStringList &verboseLines,
                     const QString &jobCommand)
{
    const QByteArray header = OnvifSoap::buildSecurityHeader(user, password, creationTime());
    const QByteArray envelope = OnvifSoap::buildSoapEnvelope(header, request.body);
    if (verbose) {
        for (const QString &line : verboseLines)
            logMessage(line);
        // The security header stays out of the log: digest, nonce and
        // creation time together would let anyone replay the request.
        logMessage(QString::fromUtf8(OnvifSoap::loggableEnvelope(request.body)));
    }
    // The label is stored before the post starts, so that currentCommand already names this
    // request while sendPost runs. The two senders that post by themselves keep the same order.
    currentCommand = jobCommand;
    sendPost(address, envelope, OnvifSoap::soapContentType(request.action), PtzHeaders());
}

// Goes out without a security header, so it needs neither a known camera clock nor the
// credentials, and its whole text can be logged. The address comes from the configured proto, ip
// and port rather than from the service list, which lets it run before any service is known.
void Onvif::requestSystemDateAndTime()
{
    const QString address = OnvifServices::buildServiceUrl(proto, ip, port, QStringLiteral("device_service"));
    const QByteArray message = OnvifSoap::systemDateAndTimeMessage();
    if (verbose) {
        logMessage(QStringLiteral("[INFO] ONVIF :: GetSystemDateAndTime :: url=") + address);
        logMessage(QString::fromUtf8(message));
    }
    currentCommand = commandLabel(QStringLiteral("GetSystemDateAndTime"));
    sendPost(address, message, OnvifSoap::soapContentType(OnvifSoap::systemDateAndTimeAction()), PtzHeaders());
}

// Sends a device or media command that needs no token. The media flavor in force is passed to the
// builder along with the command, so the flavor has to be settled before a media command such as
// GetProfiles is asked for.
void Onvif::get_onvif_action(const QString &service, const QString &command)
{
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: get_onvif_action :: ") + service + QStringLiteral(" :: ") + command);
    const QString address = normalizeServiceUrl(service);
    const auto request = OnvifSoap::deviceMediaRequest(command, probe.services.mediaFlavor());
    if (!request) {
        logMessage(QStringLiteral("[WARN] ONVIF :: get_onvif_action :: unknown command: ") + command);
        return;
    }
    sendSoap(address, *request, {QStringLiteral("[INFO] ONVIF :: get_onvif_action :: url=") + address},
             commandLabel(command));
}

// Sends a command whose only parameter is a token. The request is built first, so an unknown
// command ends here before any address is looked up; after that the command name decides between
// the Media1 and the PTZ service.
void Onvif::action(const QString &command, const QString &token)
{
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: action :: ") + command + QStringLiteral(" : ") + token);
    const auto request = OnvifSoap::tokenRequest(command, token);
    if (!request) {
        logMessage(QStringLiteral("[WARN] ONVIF :: action :: unknown command: ") + command);
        return;
    }
    QString address;
    // A prefix test, so longer names such as GetVideoEncoderConfigurations or
    // GetVideoEncoderConfigurationOptions take the Media1 route as well.
    if (command.startsWith(QLatin1String("GetVideoEncoderConfiguration"))) {
        // The chosen flavor counts here, not what the device lists: with flavor 2 the command is
        // refused even if a Media1 address is known.
        if (probe.services.mediaFlavor() != 1) {
            logMessage(QStringLiteral("[WARN] ONVIF :: %1 is currently Media1-only in this phase").arg(command));
            return;
        }
        address = probe.services.address(onvifns::media1);
    } else {
        address = ptzServiceUrl();
    }
    // Shared exit for both address failures. A refused GetPresets will get no reply, so its
    // request mark and profile token are taken back here; otherwise the preset list would go on
    // counting as requested.
    const auto refuse = [this, &command](const char *line, const char *text) {
        logMessage(QLatin1String(line) + command);
        if (command == QLatin1String("GetPresets")) {
            presetListRequested = false;
            presetListProfileToken.clear();
        }
        emit status_message(-2, command, QLatin1String(text), driverName);
    };
    // Tested before and after normalizing so that the two causes get their own message: no service
    // advertised, or an address that normalizes to nothing.
    if (address.trimmed().isEmpty())
        return refuse("[ERROR] ONVIF :: action :: no service URL resolved for ",
                      "Required ONVIF service not advertised by device");
    address = normalizeServiceUrl(address);
    if (address.isEmpty())
        return refuse("[ERROR] ONVIF :: action :: empty final URL for ", "Invalid ONVIF service URL");
    sendSoap(address, *request, {QStringLiteral("[INFO] ONVIF :: action :: url=") + address}, commandLabel(command));
}

// Sends a move, stop or similar PTZ command. The x, y and z texts go to the request builder
// unchanged, so callers must hand them over already scaled and formatted.
void Onvif::PTZ_action(const QString &command, QString profileToken, const QString &x, const QString &y,
                       const QString &z)
{
    if (verbose) {
        logMessage(QStringLiteral("[INFO] ONVIF :: PTZ action :: command ") + command);
        logMessage(QStringLiteral("[INFO] ONVIF :: PTZ action :: params ") + x + QLatin1Char('x') + y + QLatin1Char('x') + z);
    }
    QString address = ptzServiceUrl();
    if (address.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: PTZ_action :: PTZ service not advertised"));
        emit status_message(-2, command, QStringLiteral("PTZ service not advertised by device"), driverName);
        return;
    }
    // The fallback has to come before the request is built, because the token becomes part of it.
    if (profileToken.isEmpty())
        profileToken = defaultProfileToken();
    const auto request = OnvifSoap::ptzRequest(command, profileToken, x, y, z);
    // The pending zoom mark is dropped as soon as a zoom stop gets past the service check, without
    // waiting for the post or the camera's reply. ptzConfig may be null, hence the test.
    if (command == QLatin1String("STOP_Zoom_ContinuousMove") && ptzConfig)
        ptzConfig->setZoomMovePending(false);
    if (!request) {
        logMessage(QStringLiteral("[WARN] ONVIF :: PTZ_action :: unknown command: ") + command);
        return;
    }
    address = normalizeServiceUrl(address);
    if (address.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: PTZ_action :: invalid PTZ service URL"));
        emit status_message(-2, command, QStringLiteral("Invalid PTZ service URL"), driverName);
        return;
    }
    // Set only after every check has passed, so a refused command leaves the flag as it was.
    progress.userCommandSent = true;
    sendSoap(address, *request, {QStringLiteral("[INFO] ONVIF :: PTZ_action :: url=") + address},
             QStringLiteral("PTZ:") + command);
}

// Works like PTZ_action but passes an empty profile token on as it is, without falling back on the
// default profile. The address is checked before the command, so without a PTZ service even an
// unknown command is reported as a missing service.
void Onvif::PTZ_preset_action(const QString &command, const QString &profileToken, const QString &value)
{
    QString address = ptzServiceUrl();
    if (address.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: PTZ_preset_action :: PTZ service not advertised"));
        emit status_message(-2, command, QStringLiteral("PTZ service not advertised by device"), driverName);
        return;
    }
    address = normalizeServiceUrl(address);
    if (address.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: PTZ_preset_action :: invalid PTZ service URL"));
        emit status_message(-2, command, QStringLiteral("Invalid PTZ service URL"), driverName);
        return;
    }
    const auto request = OnvifSoap::presetRequest(command, profileToken, value);
    if (!request) {
        logMessage(QStringLiteral("[WARN] ONVIF :: PTZ_preset_action unknown cmd=") + command);
        return;
    }
    progress.userCommandSent = true;
    sendSoap(address, *request,
             {QStringLiteral("[INFO] ONVIF :: preset action :: ") + command,
              QStringLiteral("[INFO] ONVIF :: preset url=") + address},
             QStringLiteral("Preset:") + command);
}

// --- focus

bool Onvif::hasImaging()
{
    // Either version of the imaging service is enough. Only the announced services count: the
    // fallback path in OnvifServices::imagingServiceUrl does not make this true.
    return probe.services.dictionary().contains(onvifns::imaging20) ||
           probe.services.dictionary().contains(onvifns::imaging10);
}

// Like the other public focus calls, returns true when the command was sent or queued; it says
// nothing about the camera's answer. The mode is checked before queuing, so a bad value is refused
// at once instead of when the queue is played back.
bool Onvif::setFocusMode(int mode)
{
    if (mode != int(FocusMode::Auto) && mode != int(FocusMode::Manual)) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: setFocusMode called with Unspecified mode"));
        return false;
    }
    const QString text = mode == int(FocusMode::Auto) ? QStringLiteral("AUTO") : QStringLiteral("MANUAL");
    if (!isReady()) {
        // The mode travels inside the command text, for example FOCUS:SetMode:AUTO, so whatever
        // replays the queue must read it from there.
        holdBack(PendingPtzCommand{QStringLiteral("FOCUS:SetMode:") + text},
                 QStringLiteral("[INFO] ONVIF :: setFocusMode queued (init/auth not ready). mode=") + text);
        return true;
    }
    return sendFocusSetMode(mode);
}

// Queued under a name of its own, although sendFocusOnePush ends up sending a plain mode change.
bool Onvif::focusOnePush()
{
    if (!isReady()) {
        holdBack(PendingPtzCommand{QStringLiteral("FOCUS:OnePush")},
                 QStringLiteral("[INFO] ONVIF :: focusOnePush queued (init/auth not ready)"));
        return true;
    }
    return sendFocusOnePush();
}

// Starts a move that goes on until it is stopped. The speed is a fraction of full speed and is
// limited before the ready check, so a held command already carries a value from 0 to 1: 1.7 is
// queued as 1.0.
bool Onvif::focusContinuous(int direction, float speed)
{
    if (direction == int(FocusDirection::None)) {
        logMessage(QStringLiteral("[WARN] ONVIF :: focusContinuous called with direction None"));
        return false;
    }
    speed = clamp(speed, 0.0f, 1.0f);
    if (!isReady()) {
        PendingPtzCommand held{QStringLiteral("FOCUS:Continuous:") + directionText(direction)};
        // x holds the speed without a sign. The direction is in the command text, and
        // sendFocusContinuous applies the sign once the move is sent.
        held.x = speed;
        holdBack(held, QStringLiteral("[INFO] ONVIF :: focusContinuous queued (init/auth not ready). dir=%1 speed=%2")
                           .arg(directionText(direction))
                           .arg(double(speed)));
        return true;
    }
    return sendFocusContinuous(direction, speed);
}

// A stop is queued like any other focus command while the driver is not ready, so it keeps its
// place behind a held move instead of being dropped.
bool Onvif::focusStop()
{
    if (!isReady()) {
        holdBack(PendingPtzCommand{QStringLiteral("FOCUS:Stop")},
                 QStringLiteral("[INFO] ONVIF :: focusStop queued (init/auth not ready)"));
        return true;
    }
    return sendFocusStop();
}

// Moves the focus by a fraction of the largest step. Limiting comes first, so -0.3 becomes 0 and
// is then refused as no movement; focusContinuous, by contrast, lets a speed of 0 through.
bool Onvif::focusStep(int direction, float step)
{
    if (direction == int(FocusDirection::None)) {
        logMessage(QStringLiteral("[WARN] ONVIF :: focusStep called with direction None"));
        return false;
    }
    step = clamp(step, 0.0f, 1.0f);
    if (step <= 0.0f) {
        logMessage(QStringLiteral("[WARN] ONVIF :: focusStep called with non-positive step"));
        return false;
    }
    if (!isReady()) {
        PendingPtzCommand held{QStringLiteral("FOCUS:Step:") + directionText(direction)};
        held.x = step;
        holdBack(held, QStringLiteral("[INFO] ONVIF :: focusStep queued (init/auth not ready). dir=%1 step=%2")
                           .arg(directionText(direction))
                           .arg(double(step)));
        return true;
    }
    return sendFocusStep(direction, step);
}

// Only asks for the status. The true it returns means the question was sent or queued, not that a
// status is at hand.
bool Onvif::getFocusStatus()
{
    if (!isReady()) {
        holdBack(PendingPtzCommand{QStringLiteral("FOCUS:GetStatus")},
                 QStringLiteral("[INFO] ONVIF :: getFocusStatus queued (init/auth not ready)"));
        return true;
    }
    return sendFocusGetStatus();
}

// Common path of the focus senders. It finds the video source token, since imaging requests are
// addressed to a source and not to a media profile, then lets build turn that token into a
// request. failCommand is the short name reported on failure, such as Focus:Step, while jobCommand
// is the label of the posted job and may carry more, such as Focus:Step:NEAR.
bool Onvif::sendImaging(const char *sender, const QString &failCommand, const QString &urlLine,
                        const std::function<OnvifSoap::Request(const QString &token)> &build, const QString &jobCommand)
{
    const QString token = defaultVideoSourceToken();
    if (token.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: %1 failed: no valid VideoSourceToken").arg(QLatin1String(sender)));
        emit status_message(-1, failCommand, QStringLiteral("No valid VideoSourceToken available for imaging service"),
                            driverName);
        return false;
    }
    const QString address = imagingServiceUrl();
    // The check hangs on the sender's text, so it covers the status query only. Changing that
    // literal in sendFocusGetStatus without changing it here would switch the check off.
    if (QLatin1String(sender) == QLatin1String("sendFocusGetStatus") && address.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: sendFocusGetStatus failed: imaging service URL is empty"));
        emit status_message(-1, failCommand, QStringLiteral("Invalid ONVIF imaging service URL"), driverName);
        return false;
    }
    // An empty body is how a builder refuses: nothing is sent and no status message is emitted, so
    // the builder has to log the reason itself.
    const OnvifSoap::Request request = build(token);
    if (request.body.isEmpty())
        return false;
    progress.userCommandSent = true;
    sendSoap(address, request, {urlLine + address}, jobCommand);
    return true;
}

// The job label is worked out before the mode is checked inside the builder. For a mode that is
// neither Auto nor Manual it would read MANUAL, but the empty request keeps it from being used.
bool Onvif::sendFocusSetMode(int mode)
{
    return sendImaging(
        "sendFocusSetMode", QStringLiteral("Focus:SetMode"), QStringLiteral("[INFO] ONVIF :: Focus SetMode :: url="),
        [mode](const QString &token) {
            // Only a warning: the token is still used, because a device is free to name its
            // sources this way.
            if (token.startsWith(QLatin1String("MediaProfile"), Qt::CaseInsensitive))
                logMessage(QStringLiteral("[WARN] ONVIF :: sendFocusSetMode: VideoSourceToken='") + token +
                           QStringLiteral("' looks like a profile token; expected a SourceToken like '000'"));
            // Checked again because this sender can be reached without passing through
            // setFocusMode, as sendFocusOnePush does.
            if (mode != int(FocusMode::Auto) && mode != int(FocusMode::Manual)) {
                logMessage(QStringLiteral("[ERROR] ONVIF :: sendFocusSetMode with Unspecified mode"));
                return OnvifSoap::Request();
            }
            return OnvifSoap::setFocusMode(token, mode == int(FocusMode::Auto) ? QStringLiteral("AUTO")
                                                                               : QStringLiteral("MANUAL"));
        },
        QStringLiteral("Focus:SetMode:") +
            (mode == int(FocusMode::Auto) ? QStringLiteral("AUTO") : QStringLiteral("MANUAL")));
}

// There is no separate one-push request, so the camera is left in AUTO afterwards. The job label
// is Focus:SetMode:AUTO too, which means a reply cannot be told from that of an ordinary mode
// change.
bool Onvif::sendFocusOnePush()
{
    logMessage(QStringLiteral("[INFO] ONVIF :: Focus OnePush -> using SetMode(AUTO)"));
    return sendFocusSetMode(int(FocusMode::Auto));
}

bool Onvif::sendFocusContinuous(int direction, float speed)
{
    // The speed arrives as a fraction of full speed (0..1): it is limited and
    // sent as it is, not read once more as a percentage.
    float s = clamp(speed, 0.0f, 1.0f);
    // The sign carries the direction: Near at 0.5 is sent as -0.5, Far at 0.5 as 0.5.
    if (direction == int(FocusDirection::Near))
        s = -s;
    const QString value = formatF(s, 3);
    return sendImaging(
        "sendFocusContinuous", QStringLiteral("Focus:Continuous"), QStringLiteral("[INFO] ONVIF :: Focus Continuous :: url="),
        [&value](const QString &token) { return OnvifSoap::focusMoveContinuous(token, value); },
        QStringLiteral("Focus:Continuous:") + directionText(direction));
}

// Turns a step fraction into a signed relative distance, scaled by the range the camera reported
// if there is one.
bool Onvif::sendFocusStep(int direction, float step)
{
    // Asks for the range on first use. Until parseFocusMoveOptions has stored a range, steps are
    // worked out with 1.0.
    if (!focusMoveOptionsRequested)
        requestFocusMoveOptions();
    float range = 1.0f;
    if (focusRelativeSupported) {
        // The end farther from zero sets the scale: a range of -5 to 10 gives 10. If both ends are
        // 0, the scale falls back to 1.0, as every step would otherwise come out as 0.
        range = std::max(std::abs(focusDistanceMin), std::abs(focusDistanceMax));
        if (range <= 0.0f)
            range = 1.0f;
    }
    // A full step covers 2 percent of the range, so one call stays a small move. With step 0.5 and
    // range 10 the distance is 0.5 * 0.02 * 10 = 0.1, sent as -0.1 for Near.
    float d = clamp(step, 0.0f, 1.0f) * 0.02f * range;
    if (direction == int(FocusDirection::Near))
        d = -d;
    // Distances get six decimals where speeds get three: step 0.01 with range 1 gives 0.0002,
    // which three decimals would round to zero.
    const QString value = formatF(d, 6);
    return sendImaging(
        "sendFocusStep", QStringLiteral("Focus:Step"), QStringLiteral("[INFO] ONVIF :: Focus Step :: url="),
        [&value](const QString &token) { return OnvifSoap::focusMoveRelative(token, value); },
        QStringLiteral("Focus:Step:") + directionText(direction));
}

bool Onvif::sendFocusStop()
{
    return sendImaging(
        "sendFocusStop", QStringLiteral("Focus:Stop"), QStringLiteral("[INFO] ONVIF :: Focus Stop :: url="),
        [](const QString &token) { return OnvifSoap::focusStop(token); }, QStringLiteral("Focus:Stop"));
}

// Reads the focus state out of the imaging settings, so the reply to this job is a settings reply
// and has to be parsed as one.
bool Onvif::sendFocusGetStatus()
{
    return sendImaging(
        "sendFocusGetStatus", QStringLiteral("Focus:GetStatus"), QStringLiteral("[INFO] ONVIF :: Focus GetStatus :: url="),
        [](const QString &token) { return OnvifSoap::imagingSettings(token); }, QStringLiteral("Focus:GetStatus"));
}

// --- media profiles, video sources and the focus range

bool Onvif::isMedia2ProfilesFault(const QString &reply) const
{
    // True only if Media2 is in use, the reply is a fault and there is a Media1 service to turn
    // to. The reply is parsed last, so the work is skipped when the first two conditions already
    // rule it out.
    return probe.services.mediaFlavor() == 2 && hasMedia1() && SoapFaultParser::parse(reply).isFault;
}

// Picks the media service if none is chosen yet, then asks it for the profiles. A flavor set
// earlier is kept, so a switch to Media1 is not undone by calling this again.
void Onvif::requestProfiles()
{
    if (probe.services.mediaFlavor() == 0)
        probe.services.setMediaFlavor(chooseMediaFlavor());
    // Still 0 after choosing means the device lists neither media service. initState is left alone
    // in that case.
    if (probe.services.mediaFlavor() == 0) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: no media service available (Media1/Media2)"));
        return;
    }
    // The address as the device announced it, needed only to show it in the log beside the
    // normalized one.
    const QString raw = probe.services.address(probe.services.mediaNamespace());
    const QString address = mediaServiceUrl();
    if (verbose) {
        logMessage(QStringLiteral("[INFO] ONVIF :: selected media service = ") + mediaFlavorName());
        logMessage(QStringLiteral("[INFO] ONVIF :: media service RAW = ") + raw);
        logMessage(QStringLiteral("[INFO] ONVIF :: media service URL = ") + address);
    }
    progress.initState = InitState::Profiles;
    get_onvif_action(address, QStringLiteral("GetProfiles"));
}

// Keeps the first video source of the reply for the imaging requests. On an XML error or an empty
// list, a token stored earlier stays in place.
void Onvif::parseAndStoreVideoSourceToken(const QString &reply)
{
    const OnvifImagingReader::VideoSources sources = OnvifImagingReader::videoSourceTokens(reply);
    if (!sources.error.isEmpty()) {
        logMessage(QStringLiteral("[WARN] ONVIF :: parseAndStoreVideoSourceToken XML error: ") + sources.error);
        return;
    }
    if (sources.tokens.isEmpty()) {
        logMessage(QStringLiteral("[WARN] ONVIF :: GetVideoSources returned no VideoSource token"));
        return;
    }
    probe.videoSourceToken = sources.tokens.first();
    if (sources.tokens.size() > 1)
        logMessage(QStringLiteral("[WARN] ONVIF :: multiple VideoSource tokens found, using first one: ") +
                   probe.videoSourceToken);
    else if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: resolved VideoSourceToken = ") + probe.videoSourceToken);
}

// Does nothing once a token is known, so it can be called repeatedly. The sources are asked for at
// the Media1 address even when Media2 is the flavor in use, so a device without Media1 gets no
// request.
void Onvif::requestVideoSourcesIfNeeded()
{
    if (hasVideoSourceToken())
        return;
    if (!hasMedia1()) {
        if (verbose)
            logMessage(QStringLiteral("[WARN] ONVIF :: requestVideoSourcesIfNeeded :: no Media1 service available"));
        return;
    }
    const QString address = normalizeServiceUrl(probe.services.address(onvifns::media1));
    if (address.isEmpty()) {
        logMessage(QStringLiteral("[WARN] ONVIF :: requestVideoSourcesIfNeeded :: Media1 URL is empty"));
        return;
    }
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: resolving VideoSourceToken via Media1 GetVideoSources"));
    get_onvif_action(address, QStringLiteral("GetVideoSources"));
}

void Onvif::requestFocusMoveOptions()
{
    if (focusMoveOptionsRequested)
        return;
    // Set before the token check, so a call that stops for want of a token also counts as the
    // attempt, and later steps do not ask again while the flag stands.
    focusMoveOptionsRequested = true;
    const QString token = defaultVideoSourceToken();
    if (token.isEmpty()) {
        logMessage(QStringLiteral("[WARN] ONVIF :: GetMoveOptions skipped: no video source token"));
        return;
    }
    const QString address = imagingServiceUrl();
    const OnvifSoap::Request request = OnvifSoap::moveOptions(token);
    // Without a camera time the current UTC time goes into the security header, so this request
    // always has a creation time, unlike those sent through sendSoap.
    const QString created = cameraUtcText.isEmpty() ? OnvifSoap::currentUtcText() : creationTime();
    const QByteArray envelope =
        OnvifSoap::buildSoapEnvelope(OnvifSoap::buildSecurityHeader(user, password, created), request.body);
    if (verbose) {
        logMessage(QStringLiteral("[INFO] ONVIF :: GetMoveOptions :: url=") + address);
        logMessage(QString::fromUtf8(request.body));
    }
    // Posted directly and without touching userCommandSent, because the driver asks for this range
    // itself and no user command stands behind it.
    currentCommand = QStringLiteral("Focus:GetMoveOptions");
    sendPost(address, envelope, OnvifSoap::soapContentType(request.action), PtzHeaders());
}

// Stores the range that sendFocusStep scales by. On an XML error or a missing range nothing
// changes, so steps keep the scale they had, which is 1.0 if no range was ever stored.
void Onvif::parseFocusMoveOptions(const QString &reply)
{
    const OnvifImagingReader::FocusRange range = OnvifImagingReader::focusDistanceRange(reply);
    if (!range.error.isEmpty()) {
        logMessage(QStringLiteral("[WARN] ONVIF :: parseFocusMoveOptions XML error: ") + range.error);
        return;
    }
    if (!range.found) {
        logMessage(QStringLiteral("[WARN] ONVIF :: GetMoveOptions: Relative/Distance Min/Max not found"));
        return;
    }
    focusDistanceMin = float(range.min);
    focusDistanceMax = float(range.max);
    // Raised only after both ends are stored, since sendFocusStep reads them as soon as this is
    // true.
    focusRelativeSupported = true;
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: Focus MoveOptions Relative/Distance: min=%1 max=%2")
                       .arg(QString::number(range.min, 'f', 6), QString::number(range.max, 'f', 6)));
}
