// PTZ steering from the video view: the gestures in PTZ mode (click to
// centre, hold for a joystick, area, wheel, right click), the native driver
// made by brand or the server's web PTZ client, the paced continuous moves,
// the repeated security stops and the driver's status. Part of class Canvas
// (see Canvas.h); GUI thread only, the drivers work on their own threads.
#include "display/Canvas.h"

#include "app/base/Logging.h"
#include "display/PtzCtrlWeb.h"
#include "display/PtzGestureMath.h"
#include "ptz/AxisPtz.h"
#include "ptz/Fujiptz.h"
#include "ptz/HikPtz.h"
#include "ptz/Hanwhaptz.h"
#include "ptz/onvif/Onvif.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int kStopMarker = -10000;
constexpr int kHoldFirstTickMs = 250;
constexpr int kHoldTickMs = 150;
constexpr int kHoldWaitTickMs = 20;
constexpr int kMaxWaitTicks = 50;
constexpr int kClickDelayMs = 150;
constexpr int kWheelBlockMs = 500;
constexpr int kWheelPollMs = 25;
constexpr int kSecurityStopMs = 750;
constexpr int kAfterReplyMs = 500;
constexpr int kStatusShownMs = 3000;
constexpr int kMaxStopRetries = 9;
constexpr int kDeadZoneRadius = 20;

} // namespace

bool Canvas::nativePtzUsable() const
{
    return nativePtzPresent && nativePtzDriver && nativePtzDriver->isEnabled() && nativePtzDriver->isPtzAvailable();
}

bool Canvas::webPtzAllows(const QString &gesture) const
{
    return webPtzCapabilities.contains(gesture);
}

bool Canvas::inPtzDeadZone(QPointF point) const
{
    if (m_ptz.deadZone.isEmpty())
        return false;
    const QPointF centre = QRectF(m_ptz.deadZone).center();
    return std::hypot(point.x() - centre.x(), point.y() - centre.y()) <= kDeadZoneRadius;
}

QPoint Canvas::widgetCentre() const
{
    return QPoint(int(width() * 0.5), int(height() * 0.5));
}

int Canvas::sendNativePtz(const QString &type, bool zoomOnly, float x, float y, float z, int areaWidth, int areaHeight)
{
    return nativePtzDriver->do_PTZ(type, zoomOnly, x, y, z, m_codecWidth, m_codecHeight, nativePtzCamera(), areaWidth,
                                   areaHeight);
}

PtzCtrlWeb *Canvas::webPtz()
{
    if (!m_ptz.web) {
        m_ptz.web = std::make_unique<PtzCtrlWeb>();
        connect(m_ptz.web.get(), &PtzCtrlWeb::security_stop, this, &Canvas::ztptz_request_security_stop);
    }
    return m_ptz.web.get();
}

int Canvas::sendWebRelease()
{
    return webPtz()->post_continuous(webPtzUrl, false, 0, 0, m_codecWidth, m_codecHeight, sessionId);
}

QPoint Canvas::imageMargin() const
{
    return m_imageRect.topLeft();
}

// ---------------------------------------------------------------------------
// Driver

void Canvas::set_native_ptz(QString brand, QString proto, QString ip, QString port, QString user, QString password,
                            double panTiltSpeed, double zoomSpeed, QString camera)
{
    logMessage(QStringLiteral("[INFO] Plugin ") + displayName + QStringLiteral(" :: set Native PTZ { ") + brand +
               QStringLiteral(" } ") + ip + QLatin1Char(':') + port);
    const QString panTilt = QString::number(panTiltSpeed, 'g', 6);
    const QString zoom = QString::number(zoomSpeed, 'g', 6);
    setNativePtzParameters({proto, ip, port, user, password, panTilt, zoom, camera});
    if (nativePtzDriver)
        return;
    const QString kind = brand.toLower();
    NativePTZInterface *driver = nullptr;
    if (kind == QLatin1String("axis"))
        driver = new AxisPtz(proto, ip, port, user, password, panTilt, zoom, camera, 1, 0);
    else if (kind == QLatin1String("hik"))
        driver = new HikPtz(proto, ip, port, user, password, panTilt, zoom, camera, 1, 0);
    else if (kind == QLatin1String("hanwha"))
        driver = new Hanwhaptz(proto, ip, port, user, password, panTilt, zoom, camera, 1, 0);
    else if (kind == QLatin1String("onvif"))
        driver = new Onvif(proto, ip, port, user, password, panTilt, zoom, camera, 1, false);
    if (driver)
        set_native_ptz_driver(driver);
}

void Canvas::set_native_ptz_driver(NativePTZInterface *driver)
{
    if (!driver || nativePtzDriver)
        return;
    driver->setParent(this); // deleted with the view
    nativePtzDriver = driver;
    nativePtzPresent = true;
}

void Canvas::set_ptz_speeds(double panTilt, double zoom)
{
    panTiltSpeed = panTilt;
    zoomSpeed = zoom;
    if (nativePtzUsable())
        if (auto *fuji = qobject_cast<Fujiptz *>(nativePtzDriver))
            fuji->set_zoom_speed(zoom);
}

void Canvas::connect_ptz_driver()
{
    if (!nativePtzDriver)
        return;
    info(QStringLiteral("connect ptz driver"));
    connect(nativePtzDriver, &NativePTZInterface::send_request_finished, this, &Canvas::onvif_request_finished,
            Qt::UniqueConnection);
    connect(nativePtzDriver, &NativePTZInterface::status_message, this, &Canvas::get_direct_ptz_message,
            Qt::UniqueConnection);
    const QString name = nativePtzDriver->driverNameText().toUpper();
    get_direct_ptz_message(1, QStringLiteral("starting"), QStringLiteral("starting"), name);
    if (!name.contains(QLatin1String("ONVIF")))
        get_direct_ptz_message(1, QStringLiteral("ON"), nativePtzDriver->capabilities(), name);
}

void Canvas::pluginptz(QString action, QString type, QString sensibility)
{
    if (!nativePtzUsable())
        return;
    info(QStringLiteral("pluginptz : ") + action + QStringLiteral(" / ") + type + QStringLiteral(" / ") + sensibility);
    if (action.isEmpty() || type.isEmpty())
        return;
    if (action.contains(QLatin1String("zoom"))) {
        sendNativePtz(action, true, 0, 0, 0);
        return;
    }
    if (!action.contains(QLatin1Char(',')))
        return;
    const QStringList parts = action.split(QLatin1Char(','));
    double u = 0, w = 0, v = 0;
    if (parts.size() >= 3) {
        u = parts.at(0).toDouble();
        w = parts.at(1).toDouble();
        v = parts.at(2).toDouble();
    }
    info(QStringLiteral("pluginptz :: ContinuousMove :: %1 / %2 / %3").arg(u).arg(w).arg(v));
    sendNativePtz(QStringLiteral("ContinuousMove"), u == 0 && w == 0 && v != 0, float(u), float(w), float(v));
    if (type.contains(QLatin1String("relative")) &&
        !nativePtzDriver->capabilities().contains(QLatin1String("opticszoom"))) {
        if (!m_ptzSecurityTimer) {
            m_ptzSecurityTimer = std::make_unique<QTimer>();
            m_ptzSecurityTimer->setSingleShot(true);
            connect(m_ptzSecurityTimer.get(), &QTimer::timeout, this, &Canvas::onvif_request_security_stop);
        }
        m_ptzSecurityTimer->start(kSecurityStopMs);
    }
}

// ---------------------------------------------------------------------------
// Gestures

void Canvas::ptzPress(QPointF position)
{
    m_ptz.pressPos = position;
    m_ptzAreaPending = true;
    m_ptzContinuousMove = false;
    if (!webPtzAllows(QStringLiteral("holdclic")))
        return;
    m_ptzHoldTimer->setInterval(kHoldFirstTickMs);
    disconnect(m_ptzHoldTimer.get(), &QTimer::timeout, this, &Canvas::mousehold_Stop);
    disconnect(m_ptzHoldTimer.get(), &QTimer::timeout, this, &Canvas::mousehold);
    connect(m_ptzHoldTimer.get(), &QTimer::timeout, this, &Canvas::mousehold, Qt::UniqueConnection);
    m_ptzHoldTimer->setSingleShot(false);
    m_ptzHoldTimer->start();
    m_ptz.holdPos = QPoint(int(position.x()), int(position.y()));
    if (nativePtzUsable() && inPtzDeadZone(m_ptz.holdPos))
        m_ptz.holdPos = widgetCentre();
}

void Canvas::mousehold()
{
    m_ptzAreaPending = false;
    m_ptzContinuousMove = true;
    selectionRect = QRect();
    const QPointF codec(double(m_codecWidth) / width() * m_ptz.holdPos.x(),
                        double(m_ptz.holdPos.y()) * m_codecHeight / height());
    if (nativePtzUsable()) {
        m_ptz.moving = true;
        if (m_ptz.holdPos.x() < 0 && m_ptz.holdPos.y() < 0) {
            m_ptzContinuousMove = false;
            continuousMove(kStopMarker, kStopMarker);
        } else if (m_ptz.holdPos != m_ptz.lastSentPos) {
            const QPoint speeds = ptzgesture::holdSpeeds(codec, m_codecWidth, m_codecHeight);
            continuousMove(speeds.x(), speeds.y());
        }
    } else if (m_ptz.holdPos != m_ptz.lastSentPos) {
        if (webPtz()->post_continuous(webPtzUrl, true, codec.x(), codec.y(), m_codecWidth, m_codecHeight,
                                      sessionId) >= 1)
            m_ptz.lastSentPos = m_ptz.holdPos;
    }
    update();
}

void Canvas::continuousMove(int pan, int tilt)
{
    if (pan < CanvasPtzState::stopped && tilt < CanvasPtzState::stopped) {
        ptzReady = true;
        ptzWaitCounter = 0;
        m_ptzHoldTimer->stop();
        m_ptz.lastSentPos = m_ptz.lastSentSpeeds = QPoint(CanvasPtzState::stopped, CanvasPtzState::stopped);
        m_ptz.moving = false;
        if (nativePtzUsable())
            sendNativePtz(QStringLiteral("ContinuousMove"), false, 0, 0, 0);
        return;
    }
    if (!ptzReady) {
        m_ptzHoldTimer->setInterval(kHoldWaitTickMs);
        if (++ptzWaitCounter > kMaxWaitTicks) {
            ptzWaitCounter = 0;
            ptzReady = true;
        }
        return;
    }
    if (QPoint(pan, tilt) == m_ptz.lastSentSpeeds)
        return;
    m_ptz.lastSentPos = m_ptz.holdPos;
    ptzReady = false;
    m_ptz.lastSentSpeeds = QPoint(pan, tilt);
    if (m_ptzHoldTimer->isActive() && nativePtzUsable())
        sendNativePtz(QStringLiteral("ContinuousMove"), false, float(pan), float(tilt), 0);
    m_ptzHoldTimer->setInterval(kHoldTickMs);
}

void Canvas::ptzMove(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (ptzHoldTracking && m_ptz.moving && webPtzAllows(QStringLiteral("holdclic")) && m_ptzHoldTimer->isActive() &&
        nativePtzUsable()) {
        m_ptz.holdPos = QPoint(int(pos.x()), int(pos.y()));
        if (m_ptz.holdPos.x() > width() || m_ptz.holdPos.y() > height() || m_ptz.holdPos.x() < 0 ||
            m_ptz.holdPos.y() < 0) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(this, &leave);
            m_ptzAreaPending = false;
            m_ptzContinuousMove = false;
        }
        if (inPtzDeadZone(m_ptz.holdPos))
            m_ptz.holdPos = widgetCentre();
        return;
    }
    const QRect codecArea(int(selectionRect.x() * double(m_codecWidth) / width()),
                          int(selectionRect.y() * double(m_codecHeight) / height()),
                          int(selectionRect.width() * double(m_codecWidth) / width()),
                          int(selectionRect.height() * double(m_codecHeight) / height()));
    if (m_ptzHoldTimer->isActive() && m_ptzAreaPending && codecArea.width() > 5 && codecArea.height() > 5) {
        m_ptzHoldTimer->stop();
        logMessage(QStringLiteral("[INFO] Plugin::Timer Hold stop"));
    }
    if (!(event->buttons() & Qt::LeftButton) || !ptzMode || m_ptzContinuousMove ||
        !webPtzAllows(QStringLiteral("area")))
        return;
    if (!m_ptzHoldTimer->isActive() && m_ptzAreaPending && codecArea.width() < 5 && codecArea.height() < 5) {
        QMouseEvent release(QEvent::MouseButtonRelease, pos, event->globalPosition(), Qt::LeftButton, Qt::NoButton,
                            event->modifiers());
        QCoreApplication::sendEvent(this, &release);
        m_ptz.syntheticReleaseSent = true;
        return;
    }
    if (inPtzDeadZone(m_ptz.holdPos) && webPtzAllows(QStringLiteral("holdclic")))
        return;
    m_ptzAreaPending = true;
    m_ptzAreaDrawing = true;
    selectionRect = ptzgesture::areaBetween(m_ptz.pressPos, pos, size());
    update();
}

void Canvas::ptzRelease(QPointF position)
{
    if (m_ptzHoldTimer->isActive()) {
        if (m_ptzContinuousMove) {
            stopContinuousMove(QStringLiteral("mouseRelease"));
            return;
        }
        m_ptzHoldTimer->stop();
    }
    if (m_ptzAreaDrawing && !m_ptzContinuousMove) {
        finishPtzArea();
        return;
    }
    if (m_ptzContinuousMove)
        return;
    m_ptz.pressPos = position;
    startPtzClickTimer();
}

void Canvas::finishPtzArea()
{
    const QSize codec(m_codecWidth, m_codecHeight);
    const bool drawn = !keepAspectRatio || !m_imageRect.isEmpty();
    const QRect area = drawn ? ptzgesture::widgetRectToCodec(selectionRect, size(), codec, keepAspectRatio,
                                                             imageMargin())
                             : QRect();
    if (drawn && (area.width() >= 5 || area.height() >= 5)) {
        if (nativePtzUsable()) {
            const int zoom = ptzgesture::areaZoomPercent(codec, area.size());
            const bool corner = nativePtzDriver->driverNameText().toUpper().contains(QLatin1String("HANWHA"));
            const float x = corner ? float(area.x()) : float(area.x() + area.width() / 2.0);
            const float y = corner ? float(area.y()) : float(area.y() + area.height() / 2.0);
            sendNativePtz(QStringLiteral("area"), false, x, y, float(zoom), area.width(), area.height());
        } else {
            webPtz()->area(webPtzUrl, area, m_codecWidth, m_codecHeight, sessionId);
        }
    } else if (drawn && !m_ptzAreaPending) {
        startPtzClickTimer();
    }
    selectionRect = QRect();
    m_ptzAreaDrawing = false;
    m_ptzAreaPending = false;
    update();
}

void Canvas::startPtzClickTimer()
{
    if (!m_ptzClickTimer) {
        m_ptzClickTimer = std::make_unique<QTimer>();
        m_ptzClickTimer->setSingleShot(true);
        connect(m_ptzClickTimer.get(), &QTimer::timeout, this, &Canvas::mouse_release_post_event);
    }
    m_ptzClickTimer->start(kClickDelayMs);
}

void Canvas::mouse_release_post_event()
{
    const QPoint codec = ptzgesture::widgetToCodec(m_ptz.pressPos, size(), QSize(m_codecWidth, m_codecHeight),
                                                   keepAspectRatio, imageMargin());
    if (nativePtzUsable()) {
        info(QStringLiteral("mouse release post event :: ptz ctrl native : post clic %1, %2").arg(codec.x()).arg(codec.y()));
        sendNativePtz(QStringLiteral("clic"), false, float(codec.x()), float(codec.y()), 0);
    } else {
        info(QStringLiteral("mouse release post event :: ptz ctrl web : post clic"));
        webPtz()->clic(webPtzUrl, codec.x(), codec.y(), m_codecWidth, m_codecHeight, sessionId);
    }
    m_ptzAreaPending = false;
    // Deleted once its own timeout has returned.
    if (m_ptzClickTimer)
        m_ptzClickTimer.release()->deleteLater();
}

void Canvas::stopContinuousMove(const QString &name)
{
    if (name.startsWith(QLatin1String("retry"))) {
        if (m_ptz.retryCount > kMaxStopRetries)
            return;
        ++m_ptz.retryCount;
    } else {
        m_ptz.retryCount = 0;
    }
    m_ptzHoldTimer->stop();
    m_ptzAreaPending = false;
    m_ptzContinuousMove = false;
    selectionRect = QRect();
    const QPoint stop(CanvasPtzState::stopped, CanvasPtzState::stopped);
    m_ptz.holdPos = m_ptz.lastSentPos = m_ptz.lastSentSpeeds = stop;
    m_ptz.moving = false;
    ptzReady = true;
    ptzWaitCounter = 0;
    if (nativePtzUsable())
        sendNativePtz(QStringLiteral("ContinuousMove"), false, 0, 0, 0);
    else
        sendWebRelease();
    afterPtzDelay(150, [this] { stopContinuousMove(QStringLiteral("retry150ms")); });
    afterPtzDelay(400, [this] { stopContinuousMove(QStringLiteral("retry400ms")); });
    update();
}

void Canvas::mousehold_Stop()
{
    info(QStringLiteral("MOUSE HOLD STOP"));
    m_ptzAreaPending = false;
    m_ptzContinuousMove = true;
    selectionRect = QRect();
    if (nativePtzUsable()) {
        m_ptzContinuousMove = false;
        m_ptz.moving = true;
        continuousMove(kStopMarker, kStopMarker);
    }
    update();
}

void Canvas::ptzLeave()
{
    if (m_ptzAreaDrawing && !m_ptzContinuousMove) {
        selectionRect = QRect();
        m_ptzAreaDrawing = false;
        m_ptzAreaPending = false;
        update();
    }
    if (!m_ptzHoldTimer->isActive())
        return;
    m_ptzHoldTimer->stop();
    if (!m_ptzContinuousMove)
        return;
    if (nativePtzUsable()) {
        disconnect(m_ptzHoldTimer.get(), &QTimer::timeout, this, &Canvas::mousehold);
        disconnect(m_ptzHoldTimer.get(), &QTimer::timeout, this, &Canvas::mousehold_Stop);
        connect(m_ptzHoldTimer.get(), &QTimer::timeout, this, &Canvas::mousehold_Stop, Qt::UniqueConnection);
        m_ptzHoldTimer->setSingleShot(true);
        m_ptzHoldTimer->start(kHoldTickMs);
    } else if (sendWebRelease() > 0) {
        m_ptz.lastSentPos = QPoint(0, 0);
    }
}

void Canvas::ptzWheel(QWheelEvent *event)
{
    if (!webPtzAllows(QStringLiteral("zoom")) || !m_ptz.wheelEnabled)
        return;
    m_ptz.wheelEnabled = false;
    m_ptzWheelTimer->setSingleShot(true);
    connect(m_ptzWheelTimer.get(), &QTimer::timeout, this, &Canvas::setWheelOn, Qt::UniqueConnection);
    m_ptzWheelTimer->start(kWheelBlockMs);
    const bool zoomIn = event->angleDelta().y() > 0 && !paused;
    if (nativePtzUsable()) {
        const float z = float(zoomSpeed * 100);
        sendNativePtz(QStringLiteral("ContinuousMove"), true, 0, 0, zoomIn ? z : -z);
        afterPtzDelay(kSecurityStopMs, [this] { onvif_request_security_stop(); });
    } else {
        webPtz()->zoom(webPtzUrl, zoomIn ? QStringLiteral("1") : QStringLiteral("0"),
                       zoomIn ? QStringLiteral("0") : QStringLiteral("1"), m_codecWidth, m_codecHeight, sessionId);
    }
    event->accept();
}

void Canvas::setWheelOn()
{
    if (!m_ptzWheelTimer)
        return;
    if (nativePtzUsable() && !ptzReady) {
        info(QStringLiteral("wheelEvent :: Previous request not finished"));
        m_ptzWheelTimer->start(kWheelPollMs);
        return;
    }
    m_ptz.wheelEnabled = true;
    m_ptzWheelTimer->stop();
}

void Canvas::ptzRightPress()
{
    if (nativePtzUsable()) {
        sendNativePtz(QStringLiteral("right_clic"), false, 0, 0, 0);
    } else if (webPtzAllows(QStringLiteral("rightclic"))) {
        info(QStringLiteral("PtzCtrlWeb :: postRightClic"));
        webPtz()->right_click(webPtzUrl, m_codecWidth, m_codecHeight, sessionId);
    }
}

// ---------------------------------------------------------------------------
// Security stops

void Canvas::afterPtzDelay(int ms, std::function<void()> action)
{
    ++m_ptzDelaysPending;
    QTimer::singleShot(ms, this, [this, action = std::move(action)] {
        --m_ptzDelaysPending;
        action();
    });
}

bool Canvas::ptzGesturePending() const
{
    const auto running = [](const std::unique_ptr<QTimer> &timer) { return timer && timer->isActive(); };
    return running(m_ptzHoldTimer) || running(m_ptzWheelTimer) || running(m_ptzClickTimer) ||
           running(m_ptzSecurityTimer) || m_ptzDelaysPending > 0;
}

bool Canvas::ptzTimersIdle() const
{
    return !m_ptzHoldTimer->isActive() && !m_ptzWheelTimer->isActive();
}

void Canvas::onvif_request_finished(int request_code)
{
    ptzReady = true;
    ptzWaitCounter = 0;
    if (!ptzTimersIdle())
        return;
    if (request_code < 0)
        afterPtzDelay(kAfterReplyMs, [this] { onvif_request_security(); });
    else if (request_code == 2)
        afterPtzDelay(kAfterReplyMs, [this] { onvif_request_security_stop(); });
}

void Canvas::onvif_request_security()
{
    if (!ptzTimersIdle() || m_ptz.lastSentPos.x() >= 0 || m_ptz.lastSentPos.y() >= 0 || !nativePtzUsable())
        return;
    ptzReady = false;
    sendNativePtz(QStringLiteral("PanTilt_ContinuousMove"), false, 0, 0, 0);
    m_ptz.lastSentPos = QPoint(CanvasPtzState::stopped, CanvasPtzState::stopped);
    m_ptz.moving = false;
}

void Canvas::onvif_request_security_stop()
{
    if (!ptzTimersIdle() || !nativePtzUsable())
        return;
    info(QStringLiteral("send security stop"));
    sendNativePtz(QStringLiteral("STOP_PanTilt_ContinuousMove"), false, 0, 0, 0);
    ptzReady = false;
    m_ptz.lastSentPos = QPoint(CanvasPtzState::stopped, CanvasPtzState::stopped);
    m_ptz.moving = false;
}

void Canvas::ztptz_request_security_stop()
{
    if (sendWebRelease() > 0)
        m_ptz.lastSentPos = QPoint(0, 0);
}

// ---------------------------------------------------------------------------
// Status

void Canvas::get_direct_ptz_message(int status, QString command, QString fault, QString driver)
{
    info(QStringLiteral("get direct PTZ message { ") + driver + QStringLiteral("} ") + command + QStringLiteral(" / ") +
         fault + QStringLiteral(" / ") + QString::number(status));
    m_ptz.statusCode = status;
    ptzCommandText = command;
    ptzFaultText = fault;
    ptzDriverText = driver;
    const bool noPtz = fault.contains(QLatin1String("no-ptz"));
    if (status == -99 || noPtz) {
        ptzMode = false;
        if (nativePtzDriver)
            nativePtzDriver->setPtzAvailable(false);
        if (noPtz)
            m_ptz.statusCode = -1;
    }
    // Each status stays 3 s: a newer one restarts the time.
    if (!m_ptz.statusTimer) {
        m_ptz.statusTimer = std::make_unique<QTimer>();
        m_ptz.statusTimer->setSingleShot(true);
        connect(m_ptz.statusTimer.get(), &QTimer::timeout, this, &Canvas::reset_direct_ptz_message);
    }
    m_ptz.statusTimer->start(kStatusShownMs);
    update();
}
