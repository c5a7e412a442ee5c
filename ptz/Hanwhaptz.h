#pragma once

#include "ptz/NativePTZInterface.h"

class QTimer;

// Driver of Hanwha cameras: every command is a GET on the PTZ control or
// configuration CGI with a percent-encoded query, answered in plain text
// ("OK" / "NG"), key=value lines or JSON. Continuous moves with normalised
// speeds, a zoom pulse, click-to-pan (a short move toward the point, stopped
// after 300 ms), area zoom, stop, and presets with their list.
class Hanwhaptz : public NativePTZInterface
{
    Q_OBJECT
public:
    Hanwhaptz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
              QString zoomSpeed, QString camera, int autoProbe, bool verbose);

    int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
               int areaWidth, int areaHeight) override;
    int do_Preset(QString action, QString token, QString name) override;
    QString capabilities() override;
    bool hasPtz() override;
    bool hasCustomResponseParser() override;
    int parseResponse(QString command, QString response, QString *fault) override;

public slots:
    void security_stop();
    void stop_false_clic();

private:
    QString controlUrl() const;
    QString configUrl() const;
    int cameraValue() const;
    void send(const QString &command, const QString &label, const QString &url);
    void onPresetReply(int status, const QString &command, const QString &response);

    QTimer *stopRetryTimer = nullptr; // child; armed when a stop meets a request still out
    bool falseClickPending = false;   // set while a click move is built, cleared once its stop is scheduled
};
