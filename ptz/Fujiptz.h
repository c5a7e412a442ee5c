#pragma once

#include "ptz/NativePTZInterface.h"

#include <optional>

class QTimer;

// Driver of a Fuji zoom lens: one CGI ("/xaccma.cgi") taking a command name
// and an argument, both in double quotes, in its query. Continuous zoom in,
// out and stop, the wide and tele ends, and the zoom speed.
class Fujiptz : public NativePTZInterface
{
    Q_OBJECT
public:
    Fujiptz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
            QString zoomSpeed, QString camera, int autoProbe, bool verbose);
    ~Fujiptz() override;

    int do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
               int areaWidth, int areaHeight) override;
    int do_Preset(QString action, QString token, QString name) override;
    QString capabilities() override;
    int set_zoom_speed(double speed);

    // `cmd="<command>"&arg="<argument>"`, the quotes as the lens expects
    // them; nothing when either text holds a character that would end or
    // change the query (quote, "&", "#", "%", blank or control character).
    static std::optional<QString> lensQuery(const QString &command, const QString &argument);
    // The lens's zoom speed 1 (fastest) to 10 for a factor of 1.0 to 0.
    static int lensZoomSpeed(double speed);

public slots:
    void security_stop();

private:
    int send(const QString &command, const QString &lensCommand, const QString &argument);

    QTimer *stopRetryTimer = nullptr; // child; armed when a zoom stop meets a request still out
};
