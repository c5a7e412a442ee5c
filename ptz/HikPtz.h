#pragma once

#include "ptz/NativePTZInterface.h"

class QTimer;

// Driver of Hikvision cameras: ISAPI resources driven by PUT requests with
// XML bodies (continuous moves, zoom to either end, click and area
// positioning as a 3D box) and a stop that is retried until it goes out.
class HikPtz : public NativePTZInterface
{
    Q_OBJECT
public:
    HikPtz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
           QString zoomSpeed, QString camera, int autoProbe, bool verbose);

    int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
               int areaWidth, int areaHeight) override;
    int do_Preset(QString action, QString token, QString name) override;
    QString capabilities() override;

public slots:
    void security_stop();

private:
    void sendXml(int channel, const QString &resource, const QByteArray &body);

    QTimer *stopRetryTimer = nullptr; // child; armed when a stop meets a request still out
};
