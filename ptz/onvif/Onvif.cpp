/*
 * Turns gestures and preset calls into ONVIF requests and replays the call that came too early.
 * While the driver is not ready, do_PTZ and do_Preset put their arguments into the single pending
 * slot and return 1; flushPendingCommands later runs them through the same two methods, or through
 * the focus senders. Speed limits and the profile token come from the parsed configuration if
 * there is one, otherwise from the probe cache. Area zooms and clicks keep their start values in
 * member fields, because their requests are answered later. A return of 1 means handled or queued,
 * not that the camera has moved.
 */
#include "ptz/onvif/Onvif.h"

#include "app/base/Logging.h"
#include "ptz/onvif/OnvifGestureMath.h"

#include <algorithm>

using namespace OnvifGestureMath;

namespace {

// Types are matched by substring and without regard to case, so one type can satisfy several
// tests; callers depend on asking in the right order.
bool has(const QString &text, const char *word)
{
    return text.contains(QLatin1String(word), Qt::CaseInsensitive);
}

} // namespace

// The clock request goes last: by then the parser exists, the reply slot is connected and the
// progress record says DateTime, so the reply finds everything it needs.
Onvif::Onvif(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
             QString zoomSpeed, QString camera, int autoProbe, bool verbose)
    : NativePTZInterface(proto, ip, port, user, password, panTiltSpeed, zoomSpeed, camera, autoProbe, verbose),
      probe(proto, ip, port, verbose)
{
    driverName = QStringLiteral("ONVIF");
    logMessage(QStringLiteral("[INFO] ONVIF :: CREATE :: ") + this->ip + QLatin1Char(':') + this->port +
               QStringLiteral(" / ") + this->user);
    progress.autoProbe = autoProbe != 0;
    parser = std::make_unique<DomParser>();
    connect(this, &NativePTZInterface::send_request_finished_ex, this, &Onvif::on_request_finished_ex);
    progress.initRequestPending = true;
    progress.initState = InitState::DateTime;
    requestSystemDateAndTime();
}

// The parser owns the record that ptzConfig points to, so the pointer is dropped before the parser
// frees it.
Onvif::~Onvif()
{
    ptzConfig = nullptr;
    parser.reset();
}

// The quiet form of defaultVideoSourceToken(): the same lookup, but a missing token is not logged
// as an error.
bool Onvif::hasVideoSourceToken() const
{
    return !probe.videoSourceTokenFor(ptzConfig, parser->sourceTokens()).isEmpty();
}

QString Onvif::defaultVideoSourceToken() const
{
    const QString token = probe.videoSourceTokenFor(ptzConfig, parser->sourceTokens());
    if (token.isEmpty())
        logMessage(QStringLiteral("[ERROR] ONVIF :: defaultVideoSourceToken: no valid VideoSourceToken available for imaging"));
    return token;
}

QString Onvif::capabilities()
{
    return hasPtz() ? QStringLiteral("clic, area, joystick") : QStringLiteral("no-ptz");
}

// The slot holds one command, so a newer one overwrites the older without a trace beyond the
// verbose log.
void Onvif::holdBack(PendingPtzCommand command, const QString &queuedLine)
{
    if (verbose)
        logMessage(queuedLine);
    pendingCommand = std::move(command);
}

int Onvif::do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
                  int areaWidth, int areaHeight)
{
    // The raw arguments are held, before any speed factor is applied, because the replay passes
    // through this method again and scales them then.
    if (!isReady()) {
        holdBack(PendingPtzCommand{type, zoomOnly, x, y, z, imageWidth, imageHeight, std::max(camera, 1), areaWidth,
                                   areaHeight},
                 QStringLiteral("[INFO] ONVIF :: do_PTZ queued (init/auth not ready yet). type=") + type);
        return 1;
    }
    // With no parsed configuration the driver can still move on cached data, but only if that
    // cache was loaded and names a profile. From here on ptzConfig may be null, hence the checks
    // before each use.
    if (!ptzConfig) {
        if (!probe.cacheLoaded || probe.profileToken.isEmpty()) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: send command ") + type +
                       QStringLiteral(" failed, ptz configuration not set."));
            return -1;
        }
        if (verbose)
            logMessage(QStringLiteral("[INFO] ONVIF :: do_PTZ using cached profile/limits (no parsed config)"));
    } else if (ptzConfig->profileTokens().isEmpty()) {
        logMessage(QStringLiteral("[WARN] ONVIF :: do_PTZ :: no profiles."));
        return -1;
    }
    // The parameter hides the member of the same name, so this-> is needed. The member keeps the
    // camera number as text for stop_false_clic().
    this->camera = QString::number(std::max(camera, 1));
    const QString profile = defaultProfileToken();
    if (profile.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: do_PTZ failed: no profile token (config/cache)"));
        return -1;
    }
    // A zero vector in a type other than STOP is noted in the record as a stop; without a record
    // there is nowhere to note it.
    if (x == 0.0f && y == 0.0f && z == 0.0f && !has(type, "STOP") && ptzConfig)
        ptzConfig->setStopMovePending(true);

    // x, y and z stay untouched because area and clic read them as pixels and a zoom percentage;
    // only the p copies are speeds. With x = 50, a factor of "0.5" and a pan limit of 1, px
    // becomes 25 and vx "0.25".
    float px = x;
    float py = y;
    float pz = z;
    if ((x != 0.0f || y != 0.0f) && !panTiltSpeed.isEmpty()) {
        px = scaledSpeed(x, panTiltSpeed);
        py = scaledSpeed(y, panTiltSpeed);
    }
    if (z != 0.0f && !zoomSpeed.isEmpty())
        pz = scaledSpeed(z, zoomSpeed);
    const float xmax = ptzConfig ? ptzConfig->continuousPanMax() : probe.cachedXMax;
    const float ymax = ptzConfig ? ptzConfig->continuousTiltMax() : probe.cachedYMax;
    const float zmax = ptzConfig ? ptzConfig->continuousZoomMax() : probe.cachedZMax;
    const QString vx = formatG(px / 100.0f * xmax);
    const QString vy = formatG(py / 100.0f * ymax);
    const QString vz = formatG(pz / 100.0f * zmax);

    // STOP has to be tested first, since "STOP_PanTilt_ContinuousMove" also contains
    // "ContinuousMove". For the same reason the joystick test precedes the plain ContinuousMove
    // test.
    if (has(type, "STOP")) {
        PTZ_action(type, profile, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    } else if (has(type, "RelativeMove")) {
        // Relative moves are sent as a fraction of 100 and ignore the continuous speed limits: 50
        // goes out as "0.5".
        PTZ_action(zoomOnly ? QStringLiteral("Zoom_RelativeMove") : QStringLiteral("PanTilt_RelativeMove"), profile,
                   formatG(px / 100.0f), formatG(py / 100.0f), formatG(pz / 100.0f));
    } else if (has(type, "Joystick_ContinuousMove")) {
        PTZ_action(QStringLiteral("Joystick_ContinuousMove"), profile, vx, vy, vz);
    } else if (has(type, "ContinuousMove")) {
        if (zoomOnly && ptzConfig)
            ptzConfig->setZoomMovePending(true);
        PTZ_action(zoomOnly ? QStringLiteral("Zoom_ContinuousMove") : QStringLiteral("PanTilt_ContinuousMove"), profile,
                   vx, vy, vz);
    } else if (has(type, "AbsoluteMove")) {
        // Absolute values are not divided by 100; they go out as given, apart from the speed
        // factors.
        PTZ_action(QStringLiteral("AbsoluteMove"), profile, formatG(px), formatG(py), formatG(pz));
    } else if (has(type, "zoom") || (has(type, "clic") && has(type, "right"))) {
        // A run to the end of the zoom range replaces the stop and plain zoom marks with its own.
        // Only "zoomtelemax" zooms in at full speed; every other type reaching this branch, a
        // right click included, zooms out.
        if (ptzConfig) {
            ptzConfig->setStopMovePending(false);
            ptzConfig->setZoomMovePending(false);
            ptzConfig->setZoomLimitMovePending(true);
        }
        PTZ_action(QStringLiteral("Zoom_ContinuousMove"), profile, formatG(0.0f * xmax), formatG(0.0f * ymax),
                   formatG(has(type, "zoomtelemax") ? zmax : -zmax));
    } else if (has(type, "area")) {
        return areaZoom(profile, x, y, z, imageWidth, imageHeight, zmax);
    } else if (has(type, "clic")) {
        return clicToCentre(profile, x, y, imageWidth, imageHeight, camera);
    } else {
        logMessage(QStringLiteral("[WARN] ONVIF :: do_PTZ :: unknown type ") + type);
    }
    return 1;
}

// Starts an area zoom by storing the target and asking for the camera's status; no move is sent
// here. The fields must be filled before the request goes out, since the later step works from
// them. z is a percentage, so 250 gives a factor of 2.5.
int Onvif::areaZoom(const QString &profile, float x, float y, float z, int imageWidth, int imageHeight, float zmax)
{
    if (imageWidth < 1 || imageHeight < 1 || z <= 0.0f) {
        logMessage(QStringLiteral("[WARN] ONVIF :: area :: image size and zoom factor are required"));
        emit status_message(-2, QStringLiteral("Area_RelativeMoveFov"), QStringLiteral("Invalid area parameters"),
                            driverName);
        return -1;
    }
    areaX = normalisedX(x, imageWidth);
    areaY = normalisedY(y, imageHeight);
    areaPending = true;
    areaProfileToken = profile;
    areaZoomFactor = z / 100.0f;
    // The lower zoom bound never falls below 0, and a relative maximum of 0 or less is replaced by
    // 1 below, so the stored maximum is always positive.
    areaZoomMin = ptzConfig ? std::max(ptzConfig->continuousZoomMin(), 0.0f) : 0.0f;
    areaZoomLimit = zmax;
    areaZoomMax = ptzConfig ? ptzConfig->relativeZoomMax() : zmax;
    if (areaZoomMax <= 0.0f)
        areaZoomMax = 1.0f;
    PTZ_action(QStringLiteral("Area_GetStatus"), profile, QString(), QString(), QString());
    return 1;
}

// Prefers one relative move in field-of-view units. Once fovRefused is set, it imitates the click
// with a continuous move, which needs stop_false_clic() to end it.
int Onvif::clicToCentre(const QString &profile, float x, float y, int imageWidth, int imageHeight, int camera)
{
    if (!fovRefused && imageWidth >= 1 && imageHeight >= 1) {
        const float nx = normalisedX(x, imageWidth);
        const float ny = normalisedY(y, imageHeight);
        // The click is kept in pixels, not as the normalised values sent, so it holds all that is
        // needed to call this method again.
        clicPending = true;
        clicX = x;
        clicY = y;
        clicImageWidth = imageWidth;
        clicImageHeight = imageHeight;
        clicCamera = camera;
        logMessage(QStringLiteral("[INFO] ONVIF :: clic :: centrage relatif (champ de vision) :: ") + formatF(nx, 4) +
                   QStringLiteral(" / ") + formatF(ny, 4));
        PTZ_action(QStringLiteral("PanTilt_RelativeMoveFov"), profile, formatF(nx, 4), formatF(ny, 4),
                   QStringLiteral("0"));
        return 1;
    }
    // Without an image size there is no centre to aim at.
    const int side = std::min(imageWidth, imageHeight);
    if (side < 1) {
        logMessage(QStringLiteral("[WARN] ONVIF :: clic :: image size required"));
        return -1;
    }
    // Both axes are divided by the smaller side, so equal pixel offsets give equal speeds. In a
    // 1920x1080 image a click at (1500, 270) is 540 right of and 270 above the centre, giving sx =
    // 50 and sy = 25; the minus sign turns downward pixels into upward tilt.
    const int sx = falseClicSpeed(x - float(imageWidth / 2), side);
    const int sy = -falseClicSpeed(y - float(imageHeight / 2), side);
    do_PTZ(QStringLiteral("ContinuousMove"), false, float(sx), float(sy), 0.0f, imageWidth, imageHeight, camera, -1,
           -1);
    falseClicPending = true;
    return 1;
}

// The zeros and the -1 sizes are placeholders: the STOP branch of do_PTZ reads none of them.
void Onvif::stop_false_clic()
{
    do_PTZ(QStringLiteral("STOP_PanTilt_ContinuousMove"), false, 0.0f, 0.0f, 0.0f, -1, -1, camera.toInt(), -1, -1);
}

int Onvif::do_Preset(QString action, QString token, QString name)
{
    if (!isReady()) {
        // The slot has no room for preset texts, so only the "PRESET:" mark goes into it and the
        // three arguments wait in their own fields.
        PendingPtzCommand held;
        held.type = QStringLiteral("PRESET:%1").arg(action);
        pendingPresetAction = action;
        pendingPresetToken = token;
        pendingPresetName = name;
        holdBack(held, QStringLiteral("[INFO] ONVIF :: do_Preset queued (init/auth not ready). action=") + action);
        return 1;
    }
    const bool configProfiles = ptzConfig && !ptzConfig->profileTokens().isEmpty();
    if (!configProfiles && (!probe.cacheLoaded || probe.profileToken.isEmpty())) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: do_Preset failed: no profiles (config/cache)"));
        return -1;
    }
    // Despite its name, a non-empty name is used as the profile token. The preset itself is
    // identified by token, also for SetPreset.
    const QString profile = name.isEmpty() ? defaultProfileToken() : name;
    if (profile.isEmpty()) {
        logMessage(QStringLiteral("[ERROR] ONVIF :: do_Preset failed: empty profile token"));
        return -1;
    }
    if (action == QLatin1String("ListPresets")) {
        if (!hasPtz()) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: do_Preset ListPresets failed: PTZ service not advertised"));
            presetListRequested = false;
            presetListProfileToken.clear();
            emit status_message(-2, QStringLiteral("ListPresets"), QStringLiteral("PTZ service not advertised by device"),
                                driverName);
            return -1;
        }
        // The list request and its profile are recorded before sending, so that the reply can be
        // matched to them.
        progress.userCommandSent = true;
        presetListRequested = true;
        presetListProfileToken = profile;
        this->action(QStringLiteral("GetPresets"), profile);
        if (verbose)
            logMessage(QStringLiteral("[INFO] ONVIF :: do_Preset :: return action=") + action);
        return 1;
    }
    if (action == QLatin1String("GotoPreset") || action == QLatin1String("RemovePreset") ||
        action == QLatin1String("SetPreset")) {
        if (token.trimmed().isEmpty()) {
            logMessage(QStringLiteral("[ERROR] ONVIF :: do_Preset missing preset token/name for action=") + action);
            return -1;
        }
        PTZ_preset_action(action, profile, token);
        return 1;
    }
    logMessage(QStringLiteral("[WARN] ONVIF :: do_Preset unknown action=") + action);
    return -1;
}

void Onvif::flushPendingCommands()
{
    if (!pendingCommand || !isReady())
        return;
    // The command is copied and the slot emptied before the replay, so a command held back during
    // it is not wiped afterwards.
    const PendingPtzCommand held = *pendingCommand;
    pendingCommand.reset();
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: flushing pending request: ") + held.type);
    progress.userCommandSent = true;
    if (held.type.startsWith(QLatin1String("PRESET:"), Qt::CaseInsensitive)) {
        const QString presetAction = std::exchange(pendingPresetAction, QString());
        const QString presetToken = std::exchange(pendingPresetToken, QString());
        const QString presetName = std::exchange(pendingPresetName, QString());
        do_Preset(presetAction, presetToken, presetName);
        return;
    }
    if (held.type.startsWith(QLatin1String("FOCUS:"), Qt::CaseInsensitive)) {
        // Focus commands are packed as "FOCUS:what:argument", for instance "FOCUS:Step:NEAR", with
        // the speed or step size in held.x. A text that matches none of the forms below is dropped
        // without a message.
        const QStringList parts = held.type.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return;
        const QString what = parts.at(1);
        const QString arg = parts.size() > 2 ? parts.at(2).toUpper() : QString();
        const auto is = [&what](const char *name) { return what.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        const bool near = arg == QLatin1String("NEAR");
        const bool far = arg == QLatin1String("FAR");
        const int direction = int(near ? FocusDirection::Near : FocusDirection::Far);
        if (is("SetMode") && (arg == QLatin1String("AUTO") || arg == QLatin1String("MANUAL")))
            sendFocusSetMode(int(arg == QLatin1String("AUTO") ? FocusMode::Auto : FocusMode::Manual));
        else if (is("OnePush"))
            sendFocusOnePush();
        else if (is("Continuous") && (near || far))
            sendFocusContinuous(direction, held.x);
        else if (is("Step") && (near || far))
            sendFocusStep(direction, held.x);
        else if (is("GetStatus"))
            sendFocusGetStatus();
        else if (is("Stop"))
            sendFocusStop();
        return;
    }
    do_PTZ(held.type, held.zoomOnly, held.x, held.y, held.z, held.imageWidth, held.imageHeight, held.camera,
           held.areaWidth, held.areaHeight);
}

// Marks the whole initialisation as done without sending a request, so that gestures can run on
// cached limits while ptzConfig is still null. A media flavour of 0 counts as undecided and is
// chosen now; one already set is kept.
void Onvif::applyCachedStateAsReady()
{
    progress.authConfirmed = true;
    progress.initialized = true;
    progress.initRequestPending = false;
    progress.initState = InitState::Ready;
    profilesLoaded = true;
    ptzConfigured = true;
    setPtzAvailable(true);
    if (probe.services.mediaFlavor() == 0)
        probe.services.setMediaFlavor(chooseMediaFlavor());
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: applyCachedStateAsReady :: media=") + mediaFlavorName());
}
