/*
 * Turns each gesture into a query string and sends it as a GET through one network manager. The
 * gesture methods share a gate: send() closes it by clearing idle, and request_finished() opens it
 * again when the reply ends. Nothing is queued, so a gesture that finds the gate closed is lost,
 * and only post_continuous() reports this to its caller. A lost stop is the exception that
 * matters, because the camera would go on moving; it arms the security timer, whose signal asks
 * the owner to send the stop again.
 */
#include "display/PtzCtrlWeb.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kSecurityStopMs = 500;

QString number(double value)
{
    // The cast drops the fraction, so 12.9 gives "12" and -0.5 gives "0"; the query never carries
    // a decimal point.
    return QString::number(qint64(value)); // truncated towards zero
}

} // namespace

PtzCtrlWeb::PtzCtrlWeb() : networkManager(new QNetworkAccessManager), securityTimer(new QTimer)
{
    connect(networkManager, &QNetworkAccessManager::finished, this, &PtzCtrlWeb::request_finished);
    securityTimer->setSingleShot(true);
    connect(securityTimer, &QTimer::timeout, this, &PtzCtrlWeb::security_stop);
}

PtzCtrlWeb::~PtzCtrlWeb()
{
    // The manager deletes its replies with it.
    networkManager->deleteLater();
    securityTimer->stop();
    securityTimer->deleteLater();
}

bool PtzCtrlWeb::isSecurityTimerActive() const
{
    return securityTimer->isActive();
}

int PtzCtrlWeb::securityStopRemainingMs() const
{
    // QTimer itself returns -1 for an inactive timer, which is where the header's -1 comes from.
    return securityTimer->remainingTime();
}

QString PtzCtrlWeb::resolutionAndSession(int w, int h, const QString &sid)
{
    return QStringLiteral("&resolution=%1x%2&PHPSESSID=%3").arg(w).arg(h).arg(sid);
}

QString PtzCtrlWeb::areaQuery(const QRect &rect, int w, int h, const QString &sid)
{
    // With the rectangle (10, 20, 300, 200), a 1920x1080 picture and session S this gives
    // "&area=10,20,300,200&resolution=1920x1080&PHPSESSID=S".
    return QStringLiteral("&area=%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()) +
           resolutionAndSession(w, h, sid);
}

QString PtzCtrlWeb::clicQuery(double x, double y, int w, int h, const QString &sid)
{
    return QStringLiteral("&clic=") + number(x) + QLatin1Char(',') + number(y) + resolutionAndSession(w, h, sid);
}

QString PtzCtrlWeb::continuousQuery(bool hold, double x, double y, int w, int h, const QString &sid)
{
    return (hold ? QStringLiteral("&holdclic=") : QStringLiteral("&releaseclic=")) + number(x) + QLatin1Char(',') +
           number(y) + resolutionAndSession(w, h, sid);
}

QString PtzCtrlWeb::zoomQuery(const QString &a, const QString &b, int w, int h, const QString &sid)
{
    return QStringLiteral("&zoom=") + a + QLatin1Char(',') + b + resolutionAndSession(w, h, sid);
}

QString PtzCtrlWeb::joystickQuery(double x, double y, double z, const QString &sid)
{
    return QStringLiteral("&joystick=") + number(x) + QLatin1Char(',') + number(y) + QLatin1Char(',') + number(z) +
           QStringLiteral("&PHPSESSID=") + sid;
}

QString PtzCtrlWeb::rightClickQuery(int w, int h, const QString &sid)
{
    return QStringLiteral("&rightclic=1") + resolutionAndSession(w, h, sid);
}

// Callers must check idle first: a second call would overwrite currentReply while its request is
// still running, and request_finished() could no longer match the earlier reply.
void PtzCtrlWeb::send(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Connection", "keep-alive");
    request.setRawHeader("User-Agent", Http_singleton::instance()->userAgent(QString(), false).toLatin1());
    currentReply = networkManager->get(request);
    idle = false;
}

void PtzCtrlWeb::armSecurityStop()
{
    // A running timer is left alone, so repeated stops cannot keep pushing the signal back; it
    // comes 500 ms after the first one.
    if (!securityTimer->isActive())
        securityTimer->start(kSecurityStopMs);
}

void PtzCtrlWeb::area(QString url, QRect rect, int w, int h, QString sid)
{
    if (!idle) {
        logMessage(QStringLiteral("[WARN] PTZ Ctrl Web :: previous request not finished"));
        return;
    }
    send(url + areaQuery(rect, w, h, sid));
}

void PtzCtrlWeb::clic(QString url, double x, double y, int w, int h, QString sid)
{
    if (!idle) {
        logMessage(QStringLiteral("[WARN] PTZ Ctrl Web :: clic :: previous request not finished"));
        return;
    }
    send(url + clicQuery(x, y, w, h, sid));
}

int PtzCtrlWeb::post_continuous(QString url, bool hold, double x, double y, int w, int h, QString sid)
{
    if (!idle) {
        // A stop meeting a pending hold: the view sends the release again
        // once the timer fires.
        if (x == 0 && y == 0 && currentReply && currentReply->url().toString().contains(QLatin1String("holdclic")))
            armSecurityStop();
        // The caller uses this result to keep its own state unchanged and try again on a later
        // tick.
        return -1;
    }
    const QString full = url + continuousQuery(hold, x, y, w, h, sid);
    logMessage(QStringLiteral("[INFO] PTZ Ctrl Web :: post continuous :: ") + full);
    send(full);
    return 1;
}

void PtzCtrlWeb::zoom(QString url, QString a, QString b, int w, int h, QString sid)
{
    if (!idle) {
        logMessage(QStringLiteral("[WARN] PTZ Ctrl Web :: previous request not finished"));
        return;
    }
    send(url + zoomQuery(a, b, w, h, sid));
}

void PtzCtrlWeb::joystick(QString url, double x, double y, double z, QString sid)
{
    if (!idle) {
        logMessage(QStringLiteral("[WARN] PTZ Ctrl Web :: joystick :: previous request not finished. Not sending %1x%2x%3")
                       .arg(QString::number(x, 'g', 6), QString::number(y, 'g', 6), QString::number(z, 'g', 6)));
        // Only pan and tilt are tested, so a dropped zoom with x and y at 0 arms the stop too.
        if (x == 0 && y == 0) {
            logMessage(QStringLiteral("[INFO] PTZ Ctrl Web :: send joystick security stop"));
            armSecurityStop();
        }
        return;
    }
    send(url + joystickQuery(x, y, z, sid));
}

void PtzCtrlWeb::right_click(QString url, int w, int h, QString sid)
{
    if (!idle) {
        logMessage(QStringLiteral("[WARN] PTZ Ctrl Web :: previous request not finished"));
        return;
    }
    send(url + rightClickQuery(w, h, sid));
}

void PtzCtrlWeb::request_finished(QNetworkReply *reply)
{
    // The gate opens before the signal goes out, so a slot connected to it can send the next
    // gesture at once. Failed requests take the same path, otherwise one network error would block
    // every later gesture.
    idle = true;
    if (reply) {
        if (reply == currentReply)
            currentReply = nullptr;
        // Qt forbids deleting a reply directly inside a slot connected to finished, so the
        // deletion waits for the event loop.
        reply->deleteLater();
    }
    emit send_request_finished(1);
}
