/*
 * Turns the view's gestures into ISAPI PUT requests. do_PTZ picks the gesture by words in its type
 * text, lets HikRequests compute the numbers and the XML, and sends them through sendXml to the
 * base class, which holds requestFinished false until the reply or an error arrives. Until then a
 * new gesture is refused, but a refused stop arms stopRetryTimer, whose timeout goes through
 * security_stop back into do_PTZ until the stop is sent.
 */
#include "ptz/HikPtz.h"

#include "app/base/Logging.h"
#include "ptz/HikRequests.h"

#include <QTimer>

namespace {
constexpr int kStopRetryMs = 150;
}

HikPtz::HikPtz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
               QString zoomSpeed, QString camera, int autoProbe, bool verbose)
    : NativePTZInterface(std::move(proto), std::move(ip), std::move(port), std::move(user), std::move(password),
                         std::move(panTiltSpeed), std::move(zoomSpeed), std::move(camera), autoProbe, verbose)
{
    // The base initialiser has moved the parameters away, so this-> is needed to reach the
    // members; bare ip and port would name the moved-from strings.
    logMessage(QStringLiteral("[INFO] HIK PTZ :: CREATE ") + this->ip + QStringLiteral(" : ") + this->port);
    driverName = QStringLiteral("HIK");
    stopRetryTimer = makeRetryTimer();
    connect(stopRetryTimer, &QTimer::timeout, this, &HikPtz::security_stop);
}

void HikPtz::sendXml(int channel, const QString &resource, const QByteArray &body)
{
    sendPut(HikRequests::channelUrl(baseAddress(), channel, resource), body, QStringLiteral("application/xml"), {});
}

int HikPtz::do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
                   int areaWidth, int areaHeight)
{
    Q_UNUSED(zoomOnly);
    logMessage(QStringLiteral("[INFO] HIK PTZ :: do PTZ :: ") + type);
    if (!requestFinished) {
        // A refused move is simply dropped; only a stop, with all three axes zero, is repeated.
        // The isActive test keeps further stops from restarting the timer and pushing the retry
        // back.
        if (x == 0 && y == 0 && z == 0 && !stopRetryTimer->isActive())
            stopRetryTimer->start(kStopRetryMs);
        logMessage(QStringLiteral("[WARN] HIK PTZ :: do PTZ :: previous request not finished"));
        return -1;
    }
    const int channel = camera >= 1 ? camera : 1;
    currentCommand = type;

    if (type.contains(QLatin1String("ContinuousMove"))) {
        // Scaling comes before speed() limits and truncates: 0.5 with a factor of 80 is sent as
        // 40, with a factor of 300 as 100 instead of 150.
        double pan = x, tilt = y, zoom = z;
        applySpeedFactors(pan, tilt, zoom);
        sendXml(
            channel, QStringLiteral("continuous"),
            HikRequests::continuousBody(HikRequests::speed(pan), HikRequests::speed(tilt), HikRequests::speed(zoom)));
        return 1;
    }
    // Tested before the click branch, because a right click also contains "clic" and would
    // otherwise be sent as a positioning box.
    const bool rightClick = type.contains(QLatin1String("clic"), Qt::CaseInsensitive) &&
                            type.contains(QLatin1String("right"), Qt::CaseInsensitive);
    if (type.contains(QLatin1String("zoom"), Qt::CaseInsensitive) || rightClick) {
        const int zoom = type.contains(QLatin1String("zoomtelemax"), Qt::CaseInsensitive) ? 100 : -100;
        sendXml(channel, QStringLiteral("continuous"), HikRequests::zoomBody(zoom));
        return 1;
    }
    // The box mapping divides by the picture size, so both sides must be at least 1.
    const bool pictureKnown = imageWidth >= 1 && imageHeight >= 1;
    if (type.contains(QLatin1String("clic"), Qt::CaseInsensitive) && pictureKnown) {
        const auto box = HikRequests::clickBox(x, y, imageWidth, imageHeight);
        sendXml(channel, QStringLiteral("position3D"),
                HikRequests::position3DBody(box.startX, box.startY, box.endX, box.endY));
        return 1;
    }
    if (type.contains(QLatin1String("area"), Qt::CaseInsensitive) && pictureKnown) {
        const auto box = HikRequests::areaBox(x, y, areaWidth, areaHeight, imageWidth, imageHeight);
        sendXml(channel, QStringLiteral("position3D"),
                HikRequests::position3DBody(box.startX, box.startY, box.endX, box.endY));
        return 1;
    }
    logMessage(QStringLiteral("[WARN] HIK PTZ :: do PTZ :: unknown type ") + type);
    return 1;
}

int HikPtz::do_Preset(QString action, QString token, QString name)
{
    Q_UNUSED(action);
    Q_UNUSED(token);
    Q_UNUSED(name);
    logMessage(QStringLiteral("[INFO] HIK PTZ :: do preset :: TODO"));
    return 1;
}

QString HikPtz::capabilities()
{
    return QStringLiteral("clic, area, joystick");
}

void HikPtz::security_stop()
{
    logMessage(QStringLiteral("[INFO] HIK PTZ :: security stop"));
    do_PTZ(QStringLiteral("ContinuousMove"), false, 0, 0, 0, -1, -1, 0, -1, -1);
}
