/*
 * Drives a zoom lens by sending one command and one argument per GET request. do_PTZ picks the
 * command from words in the type, and set_zoom_speed sends the speed separately; both go through
 * send, which checks the texts before it marks a request as out. Calls made while a request is out
 * are turned down with -1, and only a zoom stop is tried again, by a timer that leads back through
 * security_stop to do_PTZ.
 */
#include "ptz/Fujiptz.h"

#include "app/base/Logging.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStopRetryMs = 150;

// lensQuery inserts its texts unencoded, so one of these characters would break the quoting or
// start another parameter: "10100" passes, "1&x" does not.
bool changesQuery(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char('&') || c == QLatin1Char('#') || c == QLatin1Char('%') ||
               c.isSpace() || c.category() == QChar::Other_Control;
    });
}

bool has(const QString &type, const char *word)
{
    return type.contains(QLatin1String(word), Qt::CaseInsensitive);
}

} // namespace

Fujiptz::Fujiptz(QString proto, QString ip, QString port, QString user, QString password, QString panTiltSpeed,
                 QString zoomSpeed, QString camera, int autoProbe, bool verbose)
    : NativePTZInterface(std::move(proto), std::move(ip), std::move(port), std::move(user), std::move(password),
                         std::move(panTiltSpeed), std::move(zoomSpeed), std::move(camera), autoProbe, verbose)
{
    // The parameters were moved into the base class, so the members are read here.
    logMessage(QStringLiteral("[INFO] FUJI PTZ :: CREATE ") + this->ip + QStringLiteral(" : ") + this->port);
    driverName = QStringLiteral("FUJI");
    stopRetryTimer = makeRetryTimer();
    connect(stopRetryTimer, &QTimer::timeout, this, &Fujiptz::security_stop);
}

Fujiptz::~Fujiptz()
{
    logMessage(QStringLiteral("[INFO] FUJI PTZ :: destruct"));
}

std::optional<QString> Fujiptz::lensQuery(const QString &command, const QString &argument)
{
    if (changesQuery(command) || changesQuery(argument))
        return std::nullopt;
    return QStringLiteral("cmd=\"%1\"&arg=\"%2\"").arg(command, argument);
}

int Fujiptz::lensZoomSpeed(double speed)
{
    // NaN is caught first because std::clamp would pass it on and lround has no defined result for
    // it. 1.0 gives 10 - 9 = 1; 0.5 gives 4.5, rounded to 5, and so 5; 0 gives 10.
    const double limited = std::isnan(speed) ? 0.0 : std::clamp(speed, 0.0, 1.0);
    return 10 - int(std::lround(limited * 9));
}

int Fujiptz::send(const QString &command, const QString &lensCommand, const QString &argument)
{
    const auto query = lensQuery(lensCommand, argument);
    // Refused before any state changes, so requestFinished stays true and the next call can go
    // out.
    if (!query) {
        logMessage(QStringLiteral("[WARN] FUJI PTZ :: request refused, its argument would change the query :: ") +
                   lensCommand);
        return -1;
    }
    currentCommand = command;
    requestFinished = false;
    sendGet(baseAddress() + QStringLiteral("/xaccma.cgi?") + *query);
    return 1;
}

int Fujiptz::do_PTZ(QString type, bool zoomOnly, float x, float y, float z, int imageWidth, int imageHeight, int camera,
                    int areaWidth, int areaHeight)
{
    Q_UNUSED(zoomOnly);
    Q_UNUSED(x);
    Q_UNUSED(y);
    Q_UNUSED(imageWidth);
    Q_UNUSED(imageHeight);
    Q_UNUSED(camera);
    Q_UNUSED(areaWidth);
    Q_UNUSED(areaHeight);
    if (!requestFinished) {
        // A move is dropped while busy, but a stop has to reach the lens or it would keep zooming.
        // Only z counts, as the lens has no pan or tilt. An armed timer is not restarted, so
        // repeated stops cannot postpone it.
        if (z == 0 && !stopRetryTimer->isActive())
            stopRetryTimer->start(kStopRetryMs);
        return -1;
    }
    double zoom = z;
    // A factor that is no number converts to 0 and so turns the move into a stop.
    if (z != 0 && !zoomSpeed.isEmpty())
        zoom = std::clamp(zoomSpeed.toDouble() * z, -100.0, 100.0);
    const QString zoomControl = QStringLiteral("SetZoomControl");
    const QString absolute = QStringLiteral("SetAbsoluteZoomPosition");
    if (has(type, "ContinuousMove")) {
        // Only the sign of the scaled value reaches the lens: z 40 with factor "0.5" gives 20 and
        // so "10100", z -40 gives "10200".
        const QString code = zoom == 0  ? QStringLiteral("10000")
                             : zoom > 0 ? QStringLiteral("10100")
                                        : QStringLiteral("10200");
        return send(type, zoomControl, code);
    }
    // "zoomtelemax" selects the far end; other zoom types and a right click go to 0.
    if (has(type, "zoom") || (has(type, "clic") && has(type, "right")))
        return send(type, absolute, has(type, "zoomtelemax") ? QStringLiteral("65535") : QStringLiteral("0"));
    logMessage(QStringLiteral("[WARN] FUJI PTZ :: unknown/unsupported type ") + type);
    return -1;
}

int Fujiptz::do_Preset(QString action, QString token, QString name)
{
    Q_UNUSED(action);
    Q_UNUSED(token);
    Q_UNUSED(name);
    logMessage(QStringLiteral("[INFO] FUJI :: do preset :: TODO"));
    return 1;
}

QString Fujiptz::capabilities()
{
    return QStringLiteral("zoom");
}

int Fujiptz::set_zoom_speed(double speed)
{
    logMessage(QStringLiteral("[INFO] FUJI PTZ :: set zoom speed :: ") + QString::number(speed, 'g', 6));
    // Not retried when busy: the caller sees -1 and has to set the speed again.
    if (!requestFinished)
        return -1;
    return send(QStringLiteral("set_zoom"), QStringLiteral("SetZoomSpeedEx"), QString::number(lensZoomSpeed(speed)));
}

void Fujiptz::security_stop()
{
    logMessage(QStringLiteral("[INFO] FUJI PTZ :: security stop"));
    // With z at 0, a stop that finds a request still out is handled like any caller's stop.
    do_PTZ(QStringLiteral("ContinuousMove"), false, 0, 0, 0, -1, -1, 1, -1, -1);
}
