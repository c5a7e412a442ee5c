#pragma once

#include "ptz/NativePTZInterface.h"

#include <optional>

class QTimer;

// Driver of Axis cameras. At construction it probes the camera: a lens driven
// through the optics interface (opticscontrol.cgi, JSON) makes a zoom-only
// camera, an answering ptz.cgi a full PTZ camera. Until the probe has ended,
// and while a request is out, the newest request waits in one pending slot
// and goes out as soon as the driver is free.
//
// Everything runs on the driver's thread; the replies reach
// on_request_finished_ex through a queued self-connection, after the
// interface has marked the request finished.
class AxisPtz : public NativePTZInterface
{
    Q_OBJECT
public:
    // The arguments of one held-back do_PTZ call.
    struct PendingPtzRequest
    {
        QString type;
        bool zoomOnly = false;
        float x = 0, y = 0, z = 0;
        qint32 imageWidth = -1, imageHeight = -1, camera = 1, areaWidth = -1, areaHeight = -1;
    };

    AxisPtz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
            QString zoomSpeed, QString camera, int autoProbe, bool verbose);

    int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
               int areaWidth, int areaHeight) override;
    int do_Preset(QString action, QString token, QString name) override;
    bool hasPtz() override;
    QString capabilities() override;

public slots:
    void security_stop();
    void on_request_finished_ex(int status, QString command, QString response);

private:
    QString ptzUrl() const;
    QString ptzConfigUrl() const;
    QString opticsUrl() const;
    int cameraNumber() const;
    QString commandLabel(const QString &name) const;
    static QString stripProbeLabel(const QString &command);
    bool canSendNow() const;
    void announceCapabilities();
    void flushPending();
    void dropHeldBack();
    void reportStatus(int status, const QString &command, const QString &fault);
    QString movementQuery(const QString &type, float x, float y, float z, int imageWidth, int imageHeight, int camera,
                          bool *known) const;

    // The probe, the optics interface and the replies (AxisProbe.cpp).
    void startProbe();
    void probeOptics();
    void probePtzCgi();
    void requestOpticsCapabilities();
    void requestOpticsState();
    void sendOptics(const QString &command, const QString &method, const QJsonObject &params = {});
    void setMagnification(double target);
    void opticsZoomStep(float z);
    bool advanceProbe(const QString &name, int status, const QString &response);
    bool readPtzProbe(int status, const QString &response);
    bool isProbeStep(const QString &command, const QString &name) const;
    void failProbe(const QString &reason);
    void probeAgainIfFailed();
    bool handleOpticsReply(const QString &name, const QString &response);
    void handlePresetReply(const QString &name, const QString &response);

    QTimer *moveTimer = nullptr; // child; fires security_stop 150 ms after a stop had to wait
    bool capabilitiesAnnounced = false;
    bool autoProbe = false;
    bool userCommandSent = false;
    bool ready = false;
    bool probeDone = false;
    bool probeFailed = false; // the last probe got no usable answer: the next request starts a new one
    bool opticsZoom = false;
    bool ptzSupported = false;
    bool magnificationKnown = false;
    double maxMagnification = 0.0;
    double currentMagnification = 1.0;
    std::optional<PendingPtzRequest> pendingRequest;
    QString pendingPresetAction;
    QString pendingPresetToken;
    QString pendingPresetName;
};
