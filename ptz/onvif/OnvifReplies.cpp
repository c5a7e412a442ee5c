// The reply handler of the ONVIF driver: triage of every reply, the
// initialisation chain, the device and media replies outside it, and the
// replies to moves, presets and focus requests.
#include "ptz/onvif/Onvif.h"

#include "app/base/Logging.h"
#include "ptz/onvif/OnvifGestureMath.h"
#include "ptz/onvif/OnvifNamespaces.h"
#include "ptz/onvif/SoapFaultParser.h"

#include <QRegularExpression>
#include <QTimer>

using namespace OnvifGestureMath;

namespace {

// For replies that gave nothing usable but carry no fault text either, so that the user still gets
// a reason.
QString orNotSupported(const QString &faultText)
{
    return faultText.isEmpty() ? QStringLiteral("not supported") : faultText;
}

// A plain substring test, not a match of whole words: "ActionNotSupported" is also found inside
// "ter:ActionNotSupported".
bool containsAnyWord(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// For a tt:Zoom element with x="0.25", group 1 holds 0.25. The prefix is optional, and the word
// boundary after Zoom keeps out longer names such as ZoomLimits. The pattern is compiled once, on
// the first call.
const QRegularExpression &zoomPositionPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<(?:\\w+:)?Zoom\\b[^>]*\\bx=\"([^\"]+)\""));
    return pattern;
}

// first() must not be called on an empty list.
QString firstOf(const QStringList &list)
{
    return list.isEmpty() ? QString() : list.first();
}

} // namespace

// Clearing initRequestPending takes later replies away from initChainStep() and sends them to
// handleByName(). authConfirmed is left alone: callers that must withdraw it do so themselves.
void Onvif::failInit()
{
    progress.initState = InitState::Failed;
    progress.initRequestPending = false;
    progress.initialized = false;
}

// Announces the finished initialisation before the waiting commands are sent. The progress flags
// must already be set when this is called.
void Onvif::reportInit()
{
    emit status_message(1, QStringLiteral("Init"), capabilities(), driverName);
    flushPendingCommands();
}

// Sorts a reply in a fixed order: transport failure, empty text, HTML page, fault on a probe
// request, move, then the chain or the handling by name. Each stage relies on the earlier ones
// having returned, so the parsers below only see text that is neither a transport error nor an
// HTML page.
void Onvif::on_request_finished_ex(int status, QString command, QString response)
{
    // cmd is the bare name used for dispatch and messages; command keeps its label, which the
    // probe fault test below still needs.
    const QString cmd = command.startsWith(QLatin1String("Probe:"), Qt::CaseInsensitive) ? command.mid(6) : command;
    // Done before any of the early returns because whichever reply mentions the space will do; the
    // text is no longer searched once the flag is set.
    if (!fovSupported && response.contains(QLatin1String("TranslationSpaceFov"))) {
        fovSupported = true;
        logMessage(QStringLiteral("[INFO] ONVIF :: TranslationSpaceFov annonce par la camera (") + cmd +
                   QStringLiteral(") :: clic = centrage relatif"));
    }
    if (verbose) {
        logMessage(QStringLiteral("[INFO] ONVIF :: handle_response :: status=%1 cmd=%2").arg(status).arg(command));
        logMessage(response);
    }
    if (status < 0) {
        // The text of a failed job is libcurl's, never the camera's: it is no
        // reply to read.
        logMessage(QStringLiteral("[ERROR] ONVIF :: transport error for ") + cmd +
                   (response.trimmed().isEmpty() ? QString() : QStringLiteral(" :: ") + response));
        emit status_message(-2, cmd, QStringLiteral("Transport error / timeout"), driverName);
        // No reply will come for the step the chain is waiting on, so the chain has to be ended
        // here.
        if (progress.autoProbe && progress.initRequestPending)
            failInit();
        // handleMoveReply() is not reached on this path, so the pending state of the move is
        // released separately.
        if (cmd.startsWith(QLatin1String("PTZ:"), Qt::CaseInsensitive))
            releaseFailedMove(cmd);
        return;
    }
    if (response.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: empty response for ") + cmd);
        return;
    }
    // The text is cut before it is trimmed, so blanks at the start count towards the 256
    // characters.
    const QString head = response.left(256).trimmed();
    if (head.startsWith(QLatin1String("<!DOCTYPE HTML"), Qt::CaseInsensitive) ||
        head.startsWith(QLatin1String("<html"), Qt::CaseInsensitive)) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: non-SOAP/HTML response for ") + cmd);
        logMessage(QStringLiteral("[ERROR] ONVIF :: raw response :: ") + response);
        emit status_message(-2, cmd, QStringLiteral("HTTP/HTML error (not ONVIF SOAP)"), driverName);
        // A page where the chain waits for SOAP ends it as a fault does;
        // otherwise the chain would wait for good.
        if (progress.autoProbe && progress.initRequestPending) {
            progress.authConfirmed = false;
            failInit();
        }
        return;
    }
    const SoapFault fault = SoapFaultParser::parse(response);
    // Only labelled requests decide about the credentials and the chain. A fault on a user's
    // command goes on to the handlers below, which report it without ending the initialisation.
    if (progress.autoProbe && command.startsWith(QLatin1String("Probe:"), Qt::CaseInsensitive)) {
        // Tested ahead of the other faults because it is reported as "Auth" and not under the name
        // of the request that happened to meet it.
        if (fault.isFault && SoapFaultParser::isAuthFault(fault)) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: probe/auth fault on ") + cmd + QStringLiteral(" :: ") +
                       fault.displayText());
            progress.authConfirmed = false;
            failInit();
            emit status_message(-2, QStringLiteral("Auth"), fault.displayText(), driverName);
            return;
        }
        if (fault.isFault) {
            // GetServices is the one request with a substitute: readServices() can ask for
            // GetCapabilities instead. The word search also catches replies whose fault the parser
            // does not class as unsupported. For any other request a fault ends the chain.
            const bool tolerated =
                cmd == QLatin1String("GetServices") &&
                (SoapFaultParser::isNotSupportedFault(fault) ||
                 containsAnyWord(response, {"ActionNotSupported", "OperationNotSupported", "NoSuchService"}));
            if (!tolerated) {
                logMessage(QStringLiteral("[ERROR] ONVIF :: probe fault on ") + cmd + QStringLiteral(" :: ") +
                           fault.displayText());
                progress.authConfirmed = false;
                failInit();
                emit status_message(-2, cmd, fault.displayText(), driverName);
                return;
            }
            if (verbose)
                logMessage(QStringLiteral("[WARN] ONVIF :: probe non-fatal fault on ") + cmd +
                           QStringLiteral(" -> allow fallback :: ") + fault.displayText());
        } else {
            // isReady() waits for this flag while the driver probes on its own. A tolerated fault
            // does not set it, since it proves nothing about the credentials.
            progress.authConfirmed = true;
        }
    }
    // Moves are taken out before the chain is considered, so the reply to a move sent during
    // initialisation cannot be mistaken for a step.
    if (cmd.startsWith(QLatin1String("PTZ:"), Qt::CaseInsensitive)) {
        handleMoveReply(cmd, response, fault);
        return;
    }
    if (progress.autoProbe && progress.initRequestPending)
        initChainStep(cmd, response, fault);
    else
        handleByName(cmd, response, fault);
}

// --- the initialisation chain

void Onvif::initChainStep(const QString &cmd, const QString &response, const SoapFault &fault)
{
    const auto is = [&cmd](const char *name) { return cmd == QLatin1String(name); };
    // Each state accepts only the reply it waits for and ignores others without moving on, so a
    // late or unrelated reply cannot advance the chain. Where a step chooses its successor here,
    // it sets initState before sending the request, so that the answer finds the matching state.
    switch (progress.initState) {
    case InitState::DateTime:
        if (is("GetSystemDateAndTime"))
            readDateTime(cmd, response, fault, true);
        return;
    // Two replies share this state because the fallback to GetCapabilities is sent without
    // changing initState.
    case InitState::Services:
        if (is("GetServices"))
            readServices(cmd, response, fault, true);
        else if (is("GetCapabilities"))
            readCapabilities(cmd, response, true);
        return;
    case InitState::Profiles:
        if (is("GetProfiles"))
            readProfilesInChain(cmd, response, fault);
        return;
    case InitState::VideoSources:
        if (!is("GetVideoSources"))
            return;
        // A missing source token only earns a warning: the node, preset and status requests that
        // follow do not use it.
        parseAndStoreVideoSourceToken(response);
        if (!hasVideoSourceToken())
            logMessage(QStringLiteral("[WARN] ONVIF :: unable to resolve VideoSourceToken after GetVideoSources"));
        // Nodes are asked for when a node token is known; otherwise the first profile is enough to
        // go straight to the presets. Unlike continueAfterProfiles(), this choice does not depend
        // on the media generation.
        if (ptzConfig && !ptzConfig->nodeTokens().isEmpty()) {
            progress.initState = InitState::Nodes;
            action(QStringLiteral("GetNodes"), ptzConfig->nodeTokens().first());
        } else if (ptzConfig && !ptzConfig->profileTokens().isEmpty()) {
            progress.initState = InitState::Presets;
            action(QStringLiteral("GetPresets"), ptzConfig->profileTokens().first());
        } else {
            logMessage(QStringLiteral("[ERROR] ONVIF :: VideoSources step: no profiles available after GetProfiles"));
            failInit();
            emit status_message(-1, QStringLiteral("GetProfiles"),
                                QStringLiteral("No profiles available after VideoSources resolution"), driverName);
        }
        return;
    case InitState::Nodes:
        if (!is("GetNodes"))
            return;
        // The record is replaced by the parser's result. The next request needs a profile token
        // from it, so a null record or one without profiles ends the chain.
        ptzConfig = parser->getNodes(response);
        if (ptzConfig && !ptzConfig->profileTokens().isEmpty()) {
            progress.initState = InitState::Presets;
            action(QStringLiteral("GetPresets"), ptzConfig->profileTokens().first());
        } else {
            logMessage(QStringLiteral("[ERROR] ONVIF :: GetNodes error :: ") + fault.displayText());
            failInit();
            emit status_message(0, cmd, orNotSupported(fault.displayText()), driverName);
        }
        return;
    case InitState::Presets:
        if (!is("GetPresets"))
            return;
        ptzConfig = parser->getPresets(response);
        // The null test must come first, as the second half dereferences the record.
        if (!ptzConfig || ptzConfig->profileTokens().isEmpty()) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: GetPresets error :: ") + fault.displayText());
            failInit();
            emit status_message(0, cmd, orNotSupported(fault.displayText()), driverName);
            return;
        }
        progress.initState = InitState::Status;
        action(QStringLiteral("GetStatus"), ptzConfig->profileTokens().first());
        return;
    case InitState::Status:
        if (!is("GetStatus"))
            return;
        // The result is not examined here: a fault on a request labelled "Probe:" has already been
        // turned away in on_request_finished_ex().
        ptzConfig = parser->getStatus(response);
        profilesLoaded = true;
        ptzConfigured = true;
        // All flags are set before reportInit(), which announces the capabilities and releases the
        // waiting commands.
        progress.initialized = true;
        progress.initRequestPending = false;
        progress.initState = InitState::Ready;
        reportInit();
        return;
    // The states are listed in place of a default label, so that a compiler can warn when a new
    // one is left out.
    case InitState::Idle:
    case InitState::Ready:
    case InitState::Failed:
        return;
    }
}

void Onvif::readDateTime(const QString &cmd, const QString &response, const SoapFault &fault, bool inChain)
{
    // Serves the chain and single requests alike. inChain decides whether a failure also ends the
    // chain and whether the fault's own text is shown; the status code is -99 in both cases.
    const QString text = parser->getSystemDateAndTime(response);
    if (text.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: GetSystemDateAndTime failed :: ") + fault.displayText());
        if (inChain)
            failInit();
        emit status_message(-99, cmd, inChain ? orNotSupported(fault.displayText()) : QStringLiteral("not supported"),
                            driverName);
        return;
    }
    logMessage(QStringLiteral("[INFO] ONVIF :: datetime :: ") + text);
    // The two values belong together: the camera's clock as text, and the local time at which it
    // was read.
    cameraUtcText = text;
    timeSyncLocal = QDateTime::currentDateTime();
    // With an adopted cache the clock was all that was missing. Services and profiles come from
    // the cache, so no further step is requested, in the chain or outside it.
    if (probe.cacheLoaded) {
        applyCachedStateAsReady();
        reportInit();
        return;
    }
    // Set before the request goes out, since initChainStep() would ignore a GetServices reply in
    // the DateTime state.
    if (inChain)
        progress.initState = InitState::Services;
    get_onvif_action(QStringLiteral("device_service"), QStringLiteral("GetServices"));
}

void Onvif::readServices(const QString &cmd, const QString &response, const SoapFault &fault, bool inChain)
{
    // The dictionary is replaced before it is tested; an empty one afterwards is what marks the
    // reply as unusable.
    probe.services.replace(parser->getServices(response));
    if (!probe.services.isEmpty()) {
        probe.services.setMediaFlavor(chooseMediaFlavor());
        // 0 means that neither generation was found, 1 is Media1 and 2 is Media2. Without a media
        // service there are no profiles to ask for, so the work stops here.
        if (probe.services.mediaFlavor() == 0) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: no media service found after GetServices"));
            if (inChain)
                failInit();
            emit status_message(-1, cmd, QStringLiteral("No Media1/Media2 service found"), driverName);
            return;
        }
        // A new set of services allows readProfilesByName() its single fallback to Media1 again.
        media1FallbackDone = false;
        requestProfiles();
        return;
    }
    logMessage(QStringLiteral("[ERROR] ONVIF :: GetServices full response :: ") + response);
    // initState stays at Services, which also accepts the GetCapabilities reply. Returning here
    // keeps the chain alive; the failure code below is for all other faults.
    if (response.contains(QLatin1String("ter:ActionNotSupported")) || response.contains(QLatin1String("ter:NoSuchService"))) {
        get_onvif_action(QStringLiteral("device_service"), QStringLiteral("GetCapabilities"));
        return;
    }
    logMessage(QStringLiteral("[ERROR] ONVIF :: GetServices error :: ") + fault.displayText());
    if (inChain)
        failInit();
    emit status_message(-1, cmd, inChain ? orNotSupported(fault.displayText()) : QStringLiteral("not supported"),
                        driverName);
}

void Onvif::readCapabilities(const QString &cmd, const QString &response, bool inChain)
{
    probe.services.replace(parser->getCapabilities(response));
    // Inserted after replace(), so that the device address is the one the driver itself uses. The
    // dictionary is therefore never empty at this point, and the media generation below is the
    // test for failure.
    probe.services.insert(onvifns::device, deviceServiceUrl());
    probe.services.setMediaFlavor(chooseMediaFlavor());
    if (probe.services.mediaFlavor() == 0) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: no media service found after GetCapabilities"));
        if (inChain)
            failInit();
        emit status_message(-1, cmd, QStringLiteral("No Media1/Media2 service found"), driverName);
        return;
    }
    if (!inChain)
        logMessage(QStringLiteral("[INFO] ONVIF :: media service selected :: ") + mediaFlavorName());
    media1FallbackDone = false;
    requestProfiles();
}

void Onvif::readProfilesInChain(const QString &cmd, const QString &response, const SoapFault &fault)
{
    ptzConfig = parser->getProfiles(response);
    if (ptzConfig->profileTokens().isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: GetProfiles error :: ") + fault.displayText());
        failInit();
        emit status_message(-1, cmd, orNotSupported(fault.displayText()), driverName);
        return;
    }
    profilesLoaded = true;
    // GetVideoSources is a Media1 request, so without that service the chain goes on with no
    // source token. When it is sent, the next step is chosen in the VideoSources state and not by
    // continueAfterProfiles().
    if (!hasVideoSourceToken()) {
        if (hasMedia1()) {
            progress.initState = InitState::VideoSources;
            requestVideoSourcesIfNeeded();
            return;
        }
        if (verbose)
            logMessage(QStringLiteral("[WARN] ONVIF :: no VideoSourceToken resolved and no Media1 service available"));
    }
    continueAfterProfiles(true);
}

void Onvif::readProfilesByName(const QString &cmd, const QString &response, const SoapFault &fault)
{
    ptzConfig = parser->getProfiles(response);
    if (ptzConfig->profileTokens().isEmpty()) {
        // Some cameras advertise Media2 yet fail its GetProfiles. The flag is set before asking
        // again, so a second failure is reported instead of starting a loop.
        if (isMedia2ProfilesFault(response) && !media1FallbackDone) {
            media1FallbackDone = true;
            probe.services.setMediaFlavor(1);
            logMessage(QStringLiteral("[WARN] ONVIF :: Media2 GetProfiles failed -> fallback to Media1"));
            requestProfiles();
            return;
        }
        logMessage(QStringLiteral("[ERROR] ONVIF :: GetProfiles error :: ") + fault.displayText());
        emit status_message(-1, cmd, QStringLiteral("not supported"), driverName);
        return;
    }
    profilesLoaded = true;
    continueAfterProfiles(false);
}

void Onvif::continueAfterProfiles(bool inChain)
{
    // Callers have already checked that the record holds at least one profile. The order of the
    // cases matters: a node token wins, then Media2 with PTZ goes on to the presets, then Media2
    // without PTZ counts as complete. Media1 profiles without a node token are an error.
    if (!ptzConfig->nodeTokens().isEmpty()) {
        if (inChain)
            progress.initState = InitState::Nodes;
        action(QStringLiteral("GetNodes"), ptzConfig->nodeTokens().first());
        return;
    }
    if (probe.services.mediaFlavor() == 2 && hasPtz()) {
        logMessage(QStringLiteral(
            "[WARN] ONVIF :: no node token in Media2 GetProfiles -> skipping GetNodes and continuing with presets/status"));
        if (inChain)
            progress.initState = InitState::Presets;
        action(QStringLiteral("GetPresets"), ptzConfig->profileTokens().first());
        return;
    }
    // A camera without PTZ still has usable profiles, so initialisation succeeds with
    // ptzConfigured false.
    if (probe.services.mediaFlavor() == 2) {
        logMessage(QStringLiteral(
            "[WARN] ONVIF :: Media2 profiles found but PTZ service not advertised -> marking device as initialized without PTZ"));
        profilesLoaded = true;
        ptzConfigured = false;
        progress.initialized = true;
        // Outside the chain, initState and initRequestPending are not in use and stay as they are.
        if (inChain) {
            progress.initRequestPending = false;
            progress.initState = InitState::Ready;
        }
        reportInit();
        return;
    }
    if (inChain) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: no node token in profiles"));
        failInit();
        emit status_message(-1, QStringLiteral("GetNodes"), QStringLiteral("No node token"), driverName);
    } else {
        emit status_message(-1, QStringLiteral("GetNodes"), QStringLiteral("not supported"), driverName);
    }
}

// --- outside the chain

void Onvif::handleByName(const QString &cmd, const QString &response, const SoapFault &fault)
{
    // Takes the same replies when no chain step is waiting. GetNodes, GetPresets and GetStatus
    // still follow one another, but without initState: the name of the reply alone decides what is
    // sent next.
    const auto is = [&cmd](const char *name) { return cmd == QLatin1String(name); };
    if (is("GetSystemDateAndTime")) {
        readDateTime(cmd, response, fault, false);
    } else if (is("GetCapabilities")) {
        readCapabilities(cmd, response, false);
    } else if (is("GetServices")) {
        readServices(cmd, response, fault, false);
    } else if (is("GetProfiles")) {
        readProfilesByName(cmd, response, fault);
    } else if (is("GetVideoEncoderConfiguration")) {
        // The options are asked for with the encoder token that the parser has mapped to the first
        // profile; without a profile nothing is sent.
        if (ptzConfig && !ptzConfig->profileTokens().isEmpty())
            action(QStringLiteral("GetVideoEncoderConfigurationOptions"),
                   parser->encoderTokens().value(ptzConfig->profileTokens().first()));
    } else if (is("GetNodes")) {
        ptzConfig = parser->getNodes(response);
        if (ptzConfig && !ptzConfig->profileTokens().isEmpty()) {
            action(QStringLiteral("GetPresets"), ptzConfig->profileTokens().first());
        } else {
            logMessage(QStringLiteral("[ERROR] ONVIF :: GetNodes error :: ") + fault.displayText());
            emit status_message(0, cmd, QStringLiteral("not supported"), driverName);
        }
    } else if (is("GetPresets")) {
        ptzConfig = parser->getPresets(response);
        if (!ptzConfig) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: GetPresets parse error :: ") + fault.displayText());
            emit status_message(0, cmd, QStringLiteral("not supported"), driverName);
        } else if (presetListRequested) {
            // A requested preset list ends here; GetStatus follows only when the presets were read
            // as part of the initialisation walk.
            publishPresets();
        } else if (!ptzConfig->profileTokens().isEmpty()) {
            action(QStringLiteral("GetStatus"), ptzConfig->profileTokens().first());
        } else {
            logMessage(QStringLiteral("[ERROR] ONVIF :: GetPresets error :: ") + fault.displayText());
            emit status_message(0, cmd, QStringLiteral("not supported"), driverName);
        }
    } else if (is("GetStatus")) {
        // Completes the walk by name as the Status state completes the chain, except that
        // initState does not move and the message carries the name of the command instead of
        // "Init".
        ptzConfig = parser->getStatus(response);
        profilesLoaded = true;
        ptzConfigured = true;
        progress.initialized = true;
        emit status_message(1, cmd, capabilities(), driverName);
        flushPendingCommands();
    } else {
        handleCommandReply(cmd, response, fault);
    }
}

void Onvif::publishPresets()
{
    // Tokens and names are copied into plain values, so receivers hold no pointer into ptzConfig,
    // which the next reply may replace. Null entries are left out.
    QList<NativePTZInterface::PresetInfo> list;
    const QList<Onvif_preset_token *> presets = ptzConfig->presets();
    list.reserve(presets.size());
    for (const Onvif_preset_token *preset : presets) {
        if (preset)
            list.append({preset->token(), preset->name(), QString()});
    }
    // The profile the list was asked for, else the first of the record; empty when there is
    // neither.
    const QString second =
        !presetListProfileToken.isEmpty() ? presetListProfileToken : firstOf(ptzConfig->profileTokens());
    // Cleared before the signal: a receiver that asks for another list straight away would
    // otherwise have its new request wiped out.
    presetListRequested = false;
    presetListProfileToken.clear();
    emit presetsListed(list, second);
}

// --- moves, presets and focus

void Onvif::handleMoveReply(const QString &cmd, const QString &response, const SoapFault &fault)
{
    // The move of an imitated click has been answered, so its stop follows 300 ms later. This
    // comes before every return below because the stop is due after a fault too. The flag is
    // cleared so that one click gets one stop, and the timer is dropped if the driver is destroyed
    // first.
    if (falseClicPending) {
        falseClicPending = false;
        QTimer::singleShot(300, this, &Onvif::stop_false_clic);
    }
    // This status reply is only the first half of an area zoom. finishAreaZoom() sends the actual
    // move, and the reply to that one passes through the code below and is reported.
    if (cmd.endsWith(QLatin1String("Area_GetStatus")) && areaPending) {
        finishAreaZoom(response, fault);
        return;
    }
    // The code sent at the end is 1 for an ordinary move, 2 when the reply answers a pending stop,
    // and -1 for a fault. The stop flag is used up here, so only one reply is reported as 2.
    int st = 1;
    if (ptzConfig) {
        if (ptzConfig->stopMovePending()) {
            ptzConfig->setStopMovePending(false);
            st = 2;
        }
        ptzConfig->setZoomMovePending(false);
        ptzConfig->setZoomLimitMovePending(false);
    }
    // The camera refused to centre by field of view, so the same click is repeated from its saved
    // coordinates. fovSupported and clicPending are cleared before do_PTZ(), since a repeat that
    // took the same route could end up here again. Nothing is reported yet: the outcome is that of
    // the replacement move.
    if (fault.isFault && cmd.endsWith(QLatin1String("PanTilt_RelativeMoveFov")) && clicPending) {
        fovSupported = false;
        fovRefused = true;
        logMessage(QStringLiteral("[WARN] ONVIF :: centrage relatif refuse par la camera :: retour au faux clic :: ") +
                   fault.displayText());
        clicPending = false;
        do_PTZ(QStringLiteral("clic"), false, clicX, clicY, 0.0f, clicImageWidth, clicImageHeight, clicCamera, -1, -1);
        return;
    }
    if (fault.isFault) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: PTZ fault on ") + cmd);
        logMessage(QStringLiteral("[ERROR] ONVIF :: PTZ fault message ") + fault.displayText());
        emit status_message(-2, cmd, QStringLiteral("PTZ command failed"), driverName);
        emit send_request_finished(-1);
        return;
    }
    emit send_request_finished(st);
}

void Onvif::releaseFailedMove(const QString &cmd)
{
    // The camera may have taken the move before the connection broke: the
    // stop of an imitated click still follows.
    if (falseClicPending) {
        falseClicPending = false;
        QTimer::singleShot(300, this, &Onvif::stop_false_clic);
    }
    // The zoom position will not arrive, so the second half of the area zoom is given up. In the
    // same way a click that got no answer is not repeated, unlike one the camera refused.
    if (cmd.endsWith(QLatin1String("Area_GetStatus")))
        areaPending = false;
    if (cmd.endsWith(QLatin1String("PanTilt_RelativeMoveFov")))
        clicPending = false;
}

void Onvif::finishAreaZoom(const QString &response, const SoapFault &fault)
{
    // The request is copied out of the members before areaPending is cleared, so this calculation
    // no longer depends on them if another area request is stored.
    const QString profile = areaProfileToken;
    const float x = areaX;
    const float y = areaY;
    const float factor = areaZoomFactor;
    const float zoomMin = areaZoomMin;
    const float zoomLimit = areaZoomLimit;
    const float zoomMax = areaZoomMax;
    areaPending = false;

    const QRegularExpressionMatch match = zoomPositionPattern().match(response);
    bool read = false;
    const QString captured = match.hasMatch() ? match.captured(1) : QString();
    const float z = match.hasMatch() ? captured.toFloat(&read) : 0.0f;
    float n = 0.0f;
    // Turns the position into a share of the usable range: with zoomMin 0, zoomLimit 0.5 and z
    // 0.25, n is 0.5; z 0.6 would give 1.2 and is clamped to 1. The test zoomLimit > zoomMin also
    // prevents a division by zero. If the position cannot be read, n stays 0, the wide-angle end.
    if (!fault.isFault && read && zoomLimit > zoomMin) {
        n = clamp((z - zoomMin) / (zoomLimit - zoomMin), 0.0f, 1.0f);
    } else {
        logMessage(QStringLiteral("[WARN] ONVIF :: area :: position de zoom inconnue, calcul depuis le grand angle"));
    }
    // The relative step is scaled to the camera's range: a result of 0.5 with zoomMax 2 is sent as
    // 1.
    const float r = relativeZoomForArea(factor, n) * zoomMax;
    const QString X = formatF(x, 4);
    const QString Y = formatF(y, 4);
    const QString R = formatF(r, 4);
    // The line shows the position as the camera wrote it, or "?" when it was no number, next to
    // the share calculated from it.
    logMessage(QStringLiteral("[INFO] ONVIF :: area :: centrage relatif (champ de vision) :: ") + X +
               QStringLiteral(" / ") + Y + QStringLiteral(" :: facteur x") + formatF(factor, 2) +
               QStringLiteral(" :: zoom courant ") + formatF(n, 4) + QStringLiteral(" (lu ") +
               (read ? captured : QStringLiteral("?")) + QStringLiteral(", bornes ") +
               QString::number(double(zoomMin), 'g', 6) + QStringLiteral("..") +
               QString::number(double(zoomLimit), 'g', 6) + QStringLiteral(")") + QStringLiteral(" :: zoom relatif ") +
               R);
    // The reply to this name does not match the PanTilt_RelativeMoveFov case in handleMoveReply(),
    // so a refusal is reported as a failed move and not repeated as a click.
    PTZ_action(QStringLiteral("Area_RelativeMoveFov"), profile, X, Y, R);
}

void Onvif::handleCommandReply(const QString &cmd, const QString &response, const SoapFault &fault)
{
    const QString text = fault.displayText();
    // Preset commands are matched by their full names. Most focus commands below are matched by
    // prefix, because a parameter follows the last colon.
    if (cmd == QLatin1String("Preset:GotoPreset") || cmd == QLatin1String("Preset:SetPreset") ||
        cmd == QLatin1String("Preset:RemovePreset")) {
        if (fault.isFault) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: preset fault on ") + cmd + QStringLiteral(" :: ") + text);
            emit status_message(-1, cmd, text, driverName);
        } else {
            if (verbose)
                logMessage(QStringLiteral("[INFO] ONVIF :: preset command OK :: ") + cmd);
            emit status_message(1, cmd, QString(), driverName);
        }
        return;
    }
    // Common ending of the focus commands: a fault gives -1 with its text, anything else 1 with an
    // empty text. The success line is only logged in verbose mode, the fault line in any mode.
    const auto focusOutcome = [&](const char *faultLine, const QString &okLine) {
        if (fault.isFault) {
            logMessage(QLatin1String(faultLine) + text);
            emit status_message(-1, cmd, text, driverName);
        } else {
            if (verbose)
                logMessage(okLine);
            emit status_message(1, cmd, QString(), driverName);
        }
    };
    if (cmd.startsWith(QLatin1String("Focus:Continuous:"), Qt::CaseInsensitive)) {
        focusOutcome("[ERROR] ONVIF :: Focus Continuous fault :: ", QStringLiteral("[INFO] ONVIF :: Focus Continuous OK :: ") + cmd);
    } else if (cmd.startsWith(QLatin1String("Focus:Step:"), Qt::CaseInsensitive)) {
        focusOutcome("[ERROR] ONVIF :: Focus Step fault :: ", QStringLiteral("[INFO] ONVIF :: Focus Step OK :: ") + cmd);
    } else if (cmd.startsWith(QLatin1String("Focus:SetMode:"), Qt::CaseInsensitive)) {
        // A plain-text 404 page passes the HTML test and contains no SOAP fault, so focusOutcome()
        // would report it as a success.
        if (response.contains(QLatin1String("404 Not Found"), Qt::CaseInsensitive)) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: Focus SetMode HTTP 404 error :: ") + cmd);
            logMessage(QStringLiteral("[ERROR] ONVIF :: raw response :: ") + response);
            emit status_message(-1, cmd, QStringLiteral("HTTP error (404 / not ONVIF imaging)"), driverName);
            return;
        }
        focusOutcome("[ERROR] ONVIF :: Focus SetMode fault :: ", QStringLiteral("[INFO] ONVIF :: Focus SetMode OK :: ") + cmd);
    } else if (cmd == QLatin1String("Focus:Stop")) {
        focusOutcome("[ERROR] ONVIF :: Focus Stop fault :: ", QStringLiteral("[INFO] ONVIF :: Focus Stop OK :: ") + cmd);
    } else if (cmd == QLatin1String("Focus:GetMoveOptions")) {
        // The reply is handed over whole, even when it holds a fault, and no status is emitted at
        // this point.
        parseFocusMoveOptions(response);
    } else if (cmd == QLatin1String("Focus:GetStatus")) {
        focusOutcome("[ERROR] ONVIF :: Focus GetStatus fault :: ", QStringLiteral("[INFO] ONVIF :: Focus GetStatus OK"));
    } else if (verbose) {
        // An unknown name changes nothing and emits no signal; it leaves a trace in verbose mode
        // only.
        logMessage(QStringLiteral("[WARN] ONVIF :: unhandled command ") + cmd);
    }
}
