#pragma once

#include "ptz/NativePTZInterface.h"
#include "ptz/PtzJobWorker.h"
#include "ptz/PtzFocus.h"
#include "ptz/onvif/DomParser.h"
#include "ptz/onvif/OnvifInitProgress.h"
#include "ptz/onvif/OnvifProbeState.h"
#include "ptz/onvif/OnvifSoap.h"
#include "ptz/onvif/PendingPtzCommand.h"
#include "ptz/onvif/SoapFault.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The PTZ driver of ONVIF cameras. On construction it asks the camera for
// its clock and, while autoProbe is on, walks its own initialisation chain
// (services, profiles, video sources, node, presets, status); gestures,
// presets and focus commands given before the driver is ready wait in one
// slot, the latest replacing the one before, and go out once it is ready.
// Every request is one SOAP 1.2 message with a WS-Security UsernameToken
// whose creation time follows the camera's clock.
//
// The class is split by job: Onvif.cpp (construction, gestures, presets,
// held-back command), OnvifProbeCache.cpp (the probe cache),
// OnvifRequests.cpp (the SOAP senders, focus and media requests),
// OnvifReplies.cpp (the reply handler and the initialisation chain). Everything runs on the thread that created the driver; only the
// HTTP jobs run on the worker's thread, so no field is locked.
class Onvif : public NativePTZInterface
{
    Q_OBJECT
public:
    Onvif(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
          QString zoomSpeed, QString camera, int autoProbe, bool verbose);
    ~Onvif() override;

    bool hasProfiles() const { return profilesLoaded; }
    bool isPtzConfigured() const { return ptzConfigured; }
    Onvif_ptz *ptzConfiguration() const { return ptzConfig; }
    bool isPtzSupported() { return hasPtz(); }
    // Initialised and, when probing on its own, with the credentials accepted.
    bool isReady() const { return progress.isReady(); }
    InitState initState() const { return progress.initState; }

    // Services dictionary and addresses (kept with the rest of the probe's
    // learnt state in OnvifProbeState).
    bool hasMedia1() const { return probe.services.hasMedia1(); }
    bool hasMedia2() const { return probe.services.hasMedia2(); }
    int chooseMediaFlavor() const { return probe.services.chooseMediaFlavor(); }
    QString mediaFlavorName() const { return probe.services.mediaFlavorName(); }
    QString mediaServiceUrl() const { return probe.services.mediaServiceUrl(); }
    QString ptzServiceUrl() const { return probe.services.ptzServiceUrl(); }
    QString imagingServiceUrl() const { return probe.services.imagingServiceUrl(); }
    QString normalizeServiceUrl(const QString &address) const { return probe.services.normalizeServiceUrl(address); }
    QString deviceServiceUrl() const { return probe.services.deviceServiceUrl(); }
    bool hasVideoSourceToken() const;
    QString defaultVideoSourceToken() const;
    QString commandLabel(const QString &command) const { return progress.commandLabel(command); }

public slots:
    void stop_false_clic();

    int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
               int areaWidth, int areaHeight) override;
    int do_Preset(QString action, QString token, QString name) override;
    bool hasPtz() override { return probe.services.hasPtz(); }
    bool hasImaging() override;
    bool supportsFocus() override { return hasImaging(); }
    bool setFocusMode(int mode) override;
    bool focusOnePush() override;
    bool focusContinuous(int direction, float speed) override;
    bool focusStop() override;
    bool focusStep(int direction, float step) override;
    bool getFocusStatus() override;
    QString capabilities() override;
    // The probe cache (OnvifProbeCache.cpp): load right after construction,
    // before the clock reply, so that the probe is spared.
    bool loadProbeCache(QJsonObject cache, QString *error) override;
    QJsonObject exportProbeCache() override;
    bool checkProbeCacheHeader(QJsonObject cache, QString *error);

protected:
    // SOAP faults come with HTTP 400 or 500; the reply handler reads them.
    bool readsHttpErrorReplies() const override { return true; }

private slots:
    void on_request_finished_ex(int status, QString command, QString response);

private:
    // --- Onvif.cpp: gestures, presets, the held-back command
    void holdBack(PendingPtzCommand command, const QString &queuedLine);
    void flushPendingCommands();
    void applyCachedStateAsReady();
    int areaZoom(const QString &profile, float x, float y, float z, int imageWidth, int imageHeight, float zmax);
    int clicToCentre(const QString &profile, float x, float y, int imageWidth, int imageHeight, int camera);
    QString defaultProfileToken() const { return probe.defaultProfileToken(ptzConfig); }

    // --- OnvifProbeCache.cpp
    bool adoptProbeCache(const QJsonObject &cache, QString *error);

    // --- OnvifRequests.cpp: the senders
    QString creationTime() const;
    void sendSoap(const QString &address, const OnvifSoap::Request &request, const QStringList &verboseLines,
                  const QString &jobCommand);
    void requestSystemDateAndTime();
    void get_onvif_action(const QString &service, const QString &command);
    void action(const QString &command, const QString &token);
    void PTZ_action(const QString &command, QString profileToken, const QString &x, const QString &y,
                    const QString &z);
    void PTZ_preset_action(const QString &command, const QString &profileToken, const QString &value);
    bool sendFocusSetMode(int mode);
    bool sendFocusOnePush();
    bool sendFocusContinuous(int direction, float speed);
    bool sendFocusStep(int direction, float step);
    bool sendFocusStop();
    bool sendFocusGetStatus();
    bool sendImaging(const char *sender, const QString &failCommand, const QString &urlLine,
                     const std::function<OnvifSoap::Request(const QString &token)> &build, const QString &jobCommand);
    bool isMedia2ProfilesFault(const QString &reply) const;
    void requestProfiles();
    void parseAndStoreVideoSourceToken(const QString &reply);
    void requestVideoSourcesIfNeeded();
    void requestFocusMoveOptions();
    void parseFocusMoveOptions(const QString &reply);

    // --- OnvifReplies.cpp: the reply handler
    void failInit();
    void reportInit();
    void initChainStep(const QString &cmd, const QString &response, const SoapFault &fault);
    void handleByName(const QString &cmd, const QString &response, const SoapFault &fault);
    void readDateTime(const QString &cmd, const QString &response, const SoapFault &fault, bool inChain);
    void readServices(const QString &cmd, const QString &response, const SoapFault &fault, bool inChain);
    void readCapabilities(const QString &cmd, const QString &response, bool inChain);
    void readProfilesInChain(const QString &cmd, const QString &response, const SoapFault &fault);
    void readProfilesByName(const QString &cmd, const QString &response, const SoapFault &fault);
    void continueAfterProfiles(bool inChain);
    void publishPresets();
    void handleMoveReply(const QString &cmd, const QString &response, const SoapFault &fault);
    void releaseFailedMove(const QString &cmd);
    void finishAreaZoom(const QString &response, const SoapFault &fault);
    void handleCommandReply(const QString &cmd, const QString &response, const SoapFault &fault);

    QString cameraUtcText;
    OnvifProbeState probe; // services, media flavour, cached tokens and limits
    Onvif_ptz *ptzConfig = nullptr; // owned by parser; replaced with each profiles reply
    std::unique_ptr<DomParser> parser;
    bool profilesLoaded = false;
    bool ptzConfigured = false;
    bool falseClicPending = false;
    bool fovSupported = false;
    bool fovRefused = false;
    bool clicPending = false;
    float clicX = 0.0f;
    float clicY = 0.0f;
    qint32 clicImageWidth = -1;
    qint32 clicImageHeight = -1;
    qint32 clicCamera = 0;
    bool areaPending = false;
    QString areaProfileToken;
    float areaX = 0.0f;
    float areaY = 0.0f;
    float areaZoomFactor = 1.0f;
    float areaZoomMin = 0.0f;
    float areaZoomLimit = 1.0f;
    float areaZoomMax = 1.0f;
    QDateTime timeSyncLocal;
    OnvifInitProgress progress; // initState, readiness, probe label
    std::optional<PendingPtzCommand> pendingCommand;
    QString pendingPresetAction;
    QString pendingPresetToken;
    QString pendingPresetName;
    bool presetListRequested = false;
    QString presetListProfileToken;
    bool focusMoveOptionsRequested = false;
    bool focusRelativeSupported = false;
    float focusDistanceMin = 0.0f;
    float focusDistanceMax = 0.0f;
    bool media1FallbackDone = false;
};
