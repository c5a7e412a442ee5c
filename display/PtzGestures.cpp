/*
 * Decides from mouse, wheel and timer events whether the user holds, draws an area, clicks or
 * zooms, and sends the result to the native driver when it is usable, otherwise to the web client.
 * A press starts the hold timer; its first tick turns the gesture into a continuous move, while an
 * earlier drag or release leads to an area or a click. m_ready lets one native move through at a
 * time and is set again by requestFinished(). Stops are repeated or sent late by timers, because a
 * lost stop leaves the camera moving. The hold and last-sent values in m_ptz suppress duplicates
 * and must be reset with each stop.
 */
#include "display/PtzGestures.h"

#include "app/base/Logging.h"
#include "display/DisplaySettings.h"
#include "display/PtzCtrlWeb.h"
#include "display/PtzGestureMath.h"
#include "ptz/NativePTZInterface.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace {

// Given for both axes, it lies below CanvasPtzState::stopped and so selects the stop branch of
// continuousMove(); real speeds must stay above that limit.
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

PtzGestures::PtzGestures(QWidget &view, DisplaySettings &settings, std::function<Geometry()> geometry,
                         PtzTimers *timers)
    : m_view(view), m_settings(settings), m_geometry(std::move(geometry)),
      m_timers(timers ? *timers : PtzTimers::system()), m_holdTimer(m_timers.make()), m_wheelTimer(m_timers.make())
{
    // The wheel handler is fixed here, but the hold handler is set on each press, since leave()
    // replaces it.
    m_wheelTimer->onTimeout = [this] { wheelOn(); };
}

PtzGestures::~PtzGestures()
{
    stopTimers();
}

void PtzGestures::stopTimers()
{
    // The click, security and status timers are made on first use and may still be null. Actions
    // started by afterDelay() are not in this list.
    for (PtzTimers::Timer *timer :
         {m_holdTimer.get(), m_wheelTimer.get(), m_clickTimer.get(), m_securityTimer.get(), m_statusTimer.get()}) {
        if (timer)
            timer->stop();
    }
}

void PtzGestures::info(const QString &text) const
{
    logMessage(QStringLiteral("[INFO] Plugin [") + m_settings.displayName + QStringLiteral("] :: ") + text);
}

bool PtzGestures::nativeUsable() const
{
    // Asked again for each action, so a driver that becomes unavailable in the middle of a gesture
    // sends the rest of it through the web client.
    return m_driver && m_driver->isEnabled() && m_driver->isPtzAvailable();
}

bool PtzGestures::webAllows(const QString &gesture) const
{
    // This list limits the native driver too: holds, areas and wheel zooms are checked against it
    // before the route is chosen.
    return m_settings.webPtzCapabilities.contains(gesture);
}

bool PtzGestures::inDeadZone(QPointF point) const
{
    // The rectangle supplies only the centre; the zone itself is a circle. With the centre at
    // (400, 300) the point (412, 316) is exactly 20 away and still inside.
    if (m_ptz.deadZone.isEmpty())
        return false;
    const QPointF centre = QRectF(m_ptz.deadZone).center();
    return std::hypot(point.x() - centre.x(), point.y() - centre.y()) <= kDeadZoneRadius;
}

QPoint PtzGestures::viewCentre() const
{
    return QPoint(int(m_view.width() * 0.5), int(m_view.height() * 0.5));
}

int PtzGestures::sendNative(const QString &type, bool zoomOnly, float x, float y, float z, int areaWidth,
                            int areaHeight)
{
    // The driver pointer is used unchecked, so callers must have seen nativeUsable() return true.
    // The geometry is fetched for each command because the codec size may change between two of
    // them.
    const Geometry g = m_geometry();
    return m_driver->do_PTZ(type, zoomOnly, x, y, z, g.codecWidth, g.codecHeight, g.camera, areaWidth, areaHeight);
}

PtzCtrlWeb *PtzGestures::web()
{
    // Creating the client only once also keeps the stop signal connected once; a second connection
    // would send each release twice.
    if (!m_ptz.web) {
        m_ptz.web = std::make_unique<PtzCtrlWeb>();
        connect(m_ptz.web.get(), &PtzCtrlWeb::security_stop, this, &PtzGestures::webSecurityStop);
    }
    return m_ptz.web.get();
}

int PtzGestures::sendWebRelease()
{
    const Geometry g = m_geometry();
    // Returns -1 while another request is in flight. If that request is a hold, the client arms
    // its own timer and webSecurityStop() comes back here.
    return web()->post_continuous(m_settings.webPtzUrl, false, 0, 0, g.codecWidth, g.codecHeight, m_settings.sessionId);
}

void PtzGestures::plugin(const QString &action, const QString &type, const QString &sensibility)
{
    if (!nativeUsable())
        return;
    info(QStringLiteral("pluginptz : ") + action + QStringLiteral(" / ") + type + QStringLiteral(" / ") + sensibility);
    if (action.isEmpty() || type.isEmpty())
        return;
    if (action.contains(QLatin1String("zoom"))) {
        sendNative(action, true, 0, 0, 0);
        return;
    }
    if (!action.contains(QLatin1Char(',')))
        return;
    // The text is "pan,tilt,zoom": "0,0,50" is sent as a zoom only, "20,0,0" as a pan. Fewer than
    // three parts leave all values at 0, and a part that is not a number counts as 0.
    const QStringList parts = action.split(QLatin1Char(','));
    double u = 0, w = 0, v = 0;
    if (parts.size() >= 3) {
        u = parts.at(0).toDouble();
        w = parts.at(1).toDouble();
        v = parts.at(2).toDouble();
    }
    info(QStringLiteral("pluginptz :: ContinuousMove :: %1 / %2 / %3").arg(u).arg(w).arg(v));
    sendNative(QStringLiteral("ContinuousMove"), u == 0 && w == 0 && v != 0, float(u), float(w), float(v));
    // A relative step is made from a continuous move that is stopped 750 ms later. A new step
    // restarts the timer, so steps in quick succession run on until the last one ends.
    if (type.contains(QLatin1String("relative")) && !m_driver->capabilities().contains(QLatin1String("opticszoom"))) {
        if (!m_securityTimer) {
            m_securityTimer = m_timers.make();
            m_securityTimer->setSingleShot(true);
            m_securityTimer->onTimeout = [this] { securityStop(); };
        }
        m_securityTimer->start(kSecurityStopMs);
    }
}

// ---------------------------------------------------------------------------
// Gestures

void PtzGestures::press(QPointF position)
{
    m_ptz.pressPos = position;
    m_areaPending = true;
    m_continuousMove = false;
    if (!webAllows(QStringLiteral("holdclic")))
        return;
    // Interval, handler and repeat mode are all set again because an earlier leave() may have left
    // a single shot that calls holdStop(), and continuousMove() changes the interval.
    m_holdTimer->setInterval(kHoldFirstTickMs);
    m_holdTimer->onTimeout = [this] { hold(); };
    m_holdTimer->setSingleShot(false);
    m_holdTimer->start();
    m_ptz.holdPos = QPoint(int(position.x()), int(position.y()));
    // A press in the dead zone counts as the exact middle, which gives speeds of about 0 instead
    // of a slow drift.
    if (nativeUsable() && inDeadZone(m_ptz.holdPos))
        m_ptz.holdPos = viewCentre();
}

void PtzGestures::hold()
{
    // Reaching a tick settles the gesture as a hold, so the pending area is given up and a later
    // release stops the move instead of clicking.
    m_areaPending = false;
    m_continuousMove = true;
    m_selection = QRect();
    const Geometry g = m_geometry();
    // The whole widget is scaled here, without margins: x = 700 in a 960 wide view becomes 1400 in
    // a 1920 wide codec.
    const QPointF codec(double(g.codecWidth) / m_view.width() * m_ptz.holdPos.x(),
                        double(m_ptz.holdPos.y()) * g.codecHeight / m_view.height());
    if (nativeUsable()) {
        m_ptz.moving = true;
        if (m_ptz.holdPos.x() < 0 && m_ptz.holdPos.y() < 0) {
            m_continuousMove = false;
            continuousMove(kStopMarker, kStopMarker);
        } else if (m_ptz.holdPos != m_ptz.lastSentPos) {
            const QPoint speeds = ptzgesture::holdSpeeds(codec, g.codecWidth, g.codecHeight);
            continuousMove(speeds.x(), speeds.y());
        }
    } else if (m_ptz.holdPos != m_ptz.lastSentPos) {
        // The position is stored only when the request went out, so a hold dropped by a busy
        // client is tried again on the next tick.
        if (web()->post_continuous(m_settings.webPtzUrl, true, codec.x(), codec.y(), g.codecWidth, g.codecHeight,
                                   m_settings.sessionId) >= 1)
            m_ptz.lastSentPos = m_ptz.holdPos;
    }
    emit repaint();
}

void PtzGestures::continuousMove(int pan, int tilt)
{
    if (pan < CanvasPtzState::stopped && tilt < CanvasPtzState::stopped) {
        m_ready = true;
        m_waitCounter = 0;
        m_holdTimer->stop();
        // Forgetting the last position and speeds lets the next hold through even if it has the
        // same values as this one.
        m_ptz.lastSentPos = m_ptz.lastSentSpeeds = QPoint(CanvasPtzState::stopped, CanvasPtzState::stopped);
        m_ptz.moving = false;
        if (nativeUsable())
            sendNative(QStringLiteral("ContinuousMove"), false, 0, 0, 0);
        return;
    }
    // One move at a time: while the driver has not answered, the hold ticks
    // faster and waits, at most 50 ticks.
    if (!m_ready) {
        m_holdTimer->setInterval(kHoldWaitTickMs);
        // The 51st waiting tick, after about one second at 20 ms, opens the gate without an
        // answer; the move itself goes out on a later tick.
        if (++m_waitCounter > kMaxWaitTicks) {
            m_waitCounter = 0;
            m_ready = true;
        }
        return;
    }
    // Different positions can round to the same speeds, and the camera is already moving that way.
    if (QPoint(pan, tilt) == m_ptz.lastSentSpeeds)
        return;
    m_ptz.lastSentPos = m_ptz.holdPos;
    // Closed before the command is sent; requestFinished() opens it again.
    m_ready = false;
    m_ptz.lastSentSpeeds = QPoint(pan, tilt);
    if (m_holdTimer->isActive() && nativeUsable())
        sendNative(QStringLiteral("ContinuousMove"), false, float(pan), float(tilt), 0);
    m_holdTimer->setInterval(kHoldTickMs);
}

void PtzGestures::move(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (m_settings.holdTracking && m_ptz.moving && webAllows(QStringLiteral("holdclic")) && m_holdTimer->isActive() &&
        nativeUsable()) {
        m_ptz.holdPos = QPoint(int(pos.x()), int(pos.y()));
        // Qt keeps sending moves to the widget while a button is held, even outside it, so leaving
        // has to be detected from the position and passed on as an event.
        if (m_ptz.holdPos.x() > m_view.width() || m_ptz.holdPos.y() > m_view.height() || m_ptz.holdPos.x() < 0 ||
            m_ptz.holdPos.y() < 0) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&m_view, &leave);
            m_areaPending = false;
            m_continuousMove = false;
        }
        if (inDeadZone(m_ptz.holdPos))
            m_ptz.holdPos = viewCentre();
        return;
    }
    const Geometry g = m_geometry();
    // m_selection still holds the rectangle of the previous move event, since the new one is
    // computed at the end of this method.
    const QRect codecArea(int(m_selection.x() * double(g.codecWidth) / m_view.width()),
                          int(m_selection.y() * double(g.codecHeight) / m_view.height()),
                          int(m_selection.width() * double(g.codecWidth) / m_view.width()),
                          int(m_selection.height() * double(g.codecHeight) / m_view.height()));
    // A drag larger than 5 codec pixels both ways before the first tick means an area, so the hold
    // must not start any more.
    if (m_holdTimer->isActive() && m_areaPending && codecArea.width() > 5 && codecArea.height() > 5) {
        m_holdTimer->stop();
        logMessage(QStringLiteral("[INFO] Plugin::Timer Hold stop"));
    }
    if (!(event->buttons() & Qt::LeftButton) || !m_settings.ptzMode || m_continuousMove ||
        !webAllows(QStringLiteral("area")))
        return;
    if (!m_holdTimer->isActive() && m_areaPending && codecArea.width() < 5 && codecArea.height() < 5) {
        QMouseEvent release(QEvent::MouseButtonRelease, pos, event->globalPosition(), Qt::LeftButton, Qt::NoButton,
                            event->modifiers());
        QCoreApplication::sendEvent(&m_view, &release);
        m_ptz.syntheticReleaseSent = true;
        return;
    }
    // holdPos belongs to the current press only when holds are allowed, hence the second test. A
    // drag from the dead zone is kept for steering and draws no area.
    if (inDeadZone(m_ptz.holdPos) && webAllows(QStringLiteral("holdclic")))
        return;
    m_areaPending = true;
    m_areaDrawing = true;
    m_selection = ptzgesture::areaBetween(m_ptz.pressPos, pos, m_view.size());
    emit repaint();
}

void PtzGestures::release(QPointF position)
{
    // The order of the tests matters: a running move must be stopped before the area and click
    // cases are looked at, or the release would be taken for one of them and the camera would keep
    // moving.
    if (m_holdTimer->isActive()) {
        if (m_continuousMove) {
            stopContinuousMove(QStringLiteral("mouseRelease"));
            return;
        }
        m_holdTimer->stop();
    }
    if (m_areaDrawing && !m_continuousMove) {
        finishArea();
        return;
    }
    if (m_continuousMove)
        return;
    // sendClick() reads this position later, so the click lands where the button was released. The
    // 150 ms delay leaves time for cancelClick().
    m_ptz.pressPos = position;
    startClickTimer();
}

void PtzGestures::finishArea()
{
    const Geometry g = m_geometry();
    const QSize codec(g.codecWidth, g.codecHeight);
    // With keep-aspect on, an empty image rectangle means there is no picture to convert from, and
    // the selection is dropped without a command.
    const bool drawn = !m_settings.keepAspectRatio || !g.imageRect.isEmpty();
    const QRect area = drawn ? ptzgesture::widgetRectToCodec(m_selection, m_view.size(), codec,
                                                             m_settings.keepAspectRatio, g.imageRect.topLeft())
                             : QRect();
    if (drawn && (area.width() >= 5 || area.height() >= 5)) {
        if (nativeUsable()) {
            const int zoom = ptzgesture::areaZoomPercent(codec, area.size());
            // The Hanwha driver takes the area's corner, the others its centre.
            const bool corner = m_driver->driverNameText().toUpper().contains(QLatin1String("HANWHA"));
            // An area at (400, 200) of 480x270 is sent as its centre (640, 335), or as (400, 200)
            // for the corner case. The zoom percentage travels in the z argument.
            const float x = corner ? float(area.x()) : float(area.x() + area.width() / 2.0);
            const float y = corner ? float(area.y()) : float(area.y() + area.height() / 2.0);
            sendNative(QStringLiteral("area"), false, x, y, float(zoom), area.width(), area.height());
        } else {
            web()->area(m_settings.webPtzUrl, area, g.codecWidth, g.codecHeight, m_settings.sessionId);
        }
    } else if (drawn && !m_areaPending) {
        startClickTimer();
    }
    // Cleared whether or not a command was sent; otherwise the next drag would be measured against
    // this old rectangle.
    m_selection = QRect();
    m_areaDrawing = false;
    m_areaPending = false;
    emit repaint();
}

void PtzGestures::startClickTimer()
{
    if (!m_clickTimer) {
        m_clickTimer = m_timers.make();
        m_clickTimer->setSingleShot(true);
        m_clickTimer->onTimeout = [this] { sendClick(); };
    }
    // A second release within the delay restarts it and has already replaced pressPos, so both end
    // in a single click.
    m_clickTimer->start(kClickDelayMs);
}

void PtzGestures::cancelClick()
{
    if (m_clickTimer)
        m_clickTimer->stop();
}

void PtzGestures::sendClick()
{
    const Geometry g = m_geometry();
    const QPoint codec = ptzgesture::widgetToCodec(m_ptz.pressPos, m_view.size(), QSize(g.codecWidth, g.codecHeight),
                                                   m_settings.keepAspectRatio, g.imageRect.topLeft());
    // The route is chosen when the delay ends, not at the release, so a driver change in between
    // is respected.
    if (nativeUsable()) {
        info(QStringLiteral("mouse release post event :: ptz ctrl native : post clic %1, %2")
                 .arg(codec.x())
                 .arg(codec.y()));
        sendNative(QStringLiteral("clic"), false, float(codec.x()), float(codec.y()), 0);
    } else {
        info(QStringLiteral("mouse release post event :: ptz ctrl web : post clic"));
        web()->clic(m_settings.webPtzUrl, codec.x(), codec.y(), g.codecWidth, g.codecHeight, m_settings.sessionId);
    }
    m_areaPending = false;
}

void PtzGestures::stopContinuousMove(const QString &name)
{
    // A stop is sent again 150 and 400 ms later, in case the camera missed
    // it; the retries stop after nine since the last gesture.
    if (name.startsWith(QLatin1String("retry"))) {
        // Each retry calls this method and plans two more, so without the counter the chain would
        // never end. A name that does not begin with "retry" counts as a new stop and resets it.
        if (m_ptz.retryCount > kMaxStopRetries)
            return;
        ++m_ptz.retryCount;
    } else {
        m_ptz.retryCount = 0;
    }
    m_holdTimer->stop();
    m_areaPending = false;
    m_continuousMove = false;
    m_selection = QRect();
    const QPoint stop(CanvasPtzState::stopped, CanvasPtzState::stopped);
    // All three go back to the stopped value together, so the next hold differs from what was last
    // sent and is not skipped as a duplicate.
    m_ptz.holdPos = m_ptz.lastSentPos = m_ptz.lastSentSpeeds = stop;
    m_ptz.moving = false;
    m_ready = true;
    m_waitCounter = 0;
    if (nativeUsable())
        sendNative(QStringLiteral("ContinuousMove"), false, 0, 0, 0);
    else
        sendWebRelease();
    afterDelay(150, [this] { stopContinuousMove(QStringLiteral("retry150ms")); });
    afterDelay(400, [this] { stopContinuousMove(QStringLiteral("retry400ms")); });
    emit repaint();
}

void PtzGestures::holdStop()
{
    info(QStringLiteral("MOUSE HOLD STOP"));
    m_areaPending = false;
    m_continuousMove = true;
    m_selection = QRect();
    if (nativeUsable()) {
        m_continuousMove = false;
        m_ptz.moving = true;
        // The marker also stops the hold timer and clears the moving flag set just above.
        continuousMove(kStopMarker, kStopMarker);
    }
    emit repaint();
}

void PtzGestures::leave()
{
    // Leaving the view discards an unfinished area; nothing is sent for it.
    if (m_areaDrawing && !m_continuousMove) {
        m_selection = QRect();
        m_areaDrawing = false;
        m_areaPending = false;
        emit repaint();
    }
    if (!m_holdTimer->isActive())
        return;
    m_holdTimer->stop();
    if (!m_continuousMove)
        return;
    if (nativeUsable()) {
        // One more tick, which stops the move.
        m_holdTimer->onTimeout = [this] { holdStop(); };
        m_holdTimer->setSingleShot(true);
        m_holdTimer->start(kHoldTickMs);
    } else if (sendWebRelease() > 0) {
        // The last position no longer equals the held one, so holding the same spot again is sent
        // and not treated as a duplicate. When the client was busy the value stays as it is.
        m_ptz.lastSentPos = QPoint(0, 0);
    }
}

void PtzGestures::wheel(QWheelEvent *event)
{
    if (!webAllows(QStringLiteral("zoom")) || !m_ptz.wheelEnabled)
        return;
    // Further wheel events are ignored until wheelOn() lifts the block, so one fast turn does not
    // flood the camera with commands.
    m_ptz.wheelEnabled = false;
    m_wheelTimer->setSingleShot(true);
    m_wheelTimer->start(kWheelBlockMs);
    const Geometry g = m_geometry();
    const bool zoomIn = event->angleDelta().y() > 0 && !g.paused;
    if (nativeUsable()) {
        const float z = float(m_settings.zoomSpeed * 100);
        sendNative(QStringLiteral("ContinuousMove"), true, 0, 0, zoomIn ? z : -z);
        // securityStop() does nothing while the wheel timer runs, so this delay must be longer
        // than the 500 ms block. If another turn has started by then, its own delayed stop ends
        // the zoom.
        afterDelay(kSecurityStopMs, [this] { securityStop(); });
    } else {
        web()->zoom(m_settings.webPtzUrl, zoomIn ? QStringLiteral("1") : QStringLiteral("0"),
                    zoomIn ? QStringLiteral("0") : QStringLiteral("1"), g.codecWidth, g.codecHeight,
                    m_settings.sessionId);
    }
    event->accept();
}

void PtzGestures::wheelOn()
{
    // With a native move unanswered the block is extended in steps of 25 ms, until m_ready is set
    // again.
    if (nativeUsable() && !m_ready) {
        info(QStringLiteral("wheelEvent :: Previous request not finished"));
        m_wheelTimer->start(kWheelPollMs);
        return;
    }
    m_ptz.wheelEnabled = true;
    m_wheelTimer->stop();
}

void PtzGestures::rightPress()
{
    // The native driver gets the right click without a look at the capability list; only the web
    // route asks for it.
    if (nativeUsable()) {
        sendNative(QStringLiteral("right_clic"), false, 0, 0, 0);
    } else if (webAllows(QStringLiteral("rightclic"))) {
        info(QStringLiteral("PtzCtrlWeb :: postRightClic"));
        const Geometry g = m_geometry();
        web()->right_click(m_settings.webPtzUrl, g.codecWidth, g.codecHeight, m_settings.sessionId);
    }
}

// ---------------------------------------------------------------------------
// Security stops

void PtzGestures::afterDelay(int ms, std::function<void()> action)
{
    ++m_delaysPending;
    m_timers.after(ms, this, [this, action = std::move(action)] {
        // Lowered before the action runs, so an action that plans a new delay, as the stop retries
        // do, is counted correctly.
        --m_delaysPending;
        action();
    });
}

bool PtzGestures::gesturePending() const
{
    // The status timer is left out because it only clears text. Timers not yet created count as
    // not running.
    const auto running = [](const std::unique_ptr<PtzTimers::Timer> &timer) { return timer && timer->isActive(); };
    return running(m_holdTimer) || running(m_wheelTimer) || running(m_clickTimer) || running(m_securityTimer)
        || m_delaysPending > 0;
}

bool PtzGestures::timersIdle() const
{
    // The click and security timers are not considered; only a hold or a wheel block holds back
    // the security stops.
    return !m_holdTimer->isActive() && !m_wheelTimer->isActive();
}

void PtzGestures::requestFinished(int requestCode)
{
    m_ready = true;
    m_waitCounter = 0;
    // Tested now and again when the delay ends, because a new gesture may begin within those 500
    // ms and must not be stopped by an old reply.
    if (!timersIdle())
        return;
    if (requestCode < 0)
        afterDelay(kAfterReplyMs, [this] { securityMove(); });
    else if (requestCode == 2)
        afterDelay(kAfterReplyMs, [this] { securityStop(); });
}

void PtzGestures::securityMove()
{
    // Goes on only if both last coordinates are negative, meaning that a stop was the last thing
    // sent; it then repeats that stop after a failed request.
    if (!timersIdle() || m_ptz.lastSentPos.x() >= 0 || m_ptz.lastSentPos.y() >= 0 || !nativeUsable())
        return;
    m_ready = false;
    sendNative(QStringLiteral("PanTilt_ContinuousMove"), false, 0, 0, 0);
    m_ptz.lastSentPos = QPoint(CanvasPtzState::stopped, CanvasPtzState::stopped);
    m_ptz.moving = false;
}

void PtzGestures::securityStop()
{
    if (!timersIdle() || !nativeUsable())
        return;
    info(QStringLiteral("send security stop"));
    sendNative(QStringLiteral("STOP_PanTilt_ContinuousMove"), false, 0, 0, 0);
    // The stop also waits for an answer, so the next hold ticks slowly until requestFinished() or
    // the wait limit opens the gate.
    m_ready = false;
    m_ptz.lastSentPos = QPoint(CanvasPtzState::stopped, CanvasPtzState::stopped);
    m_ptz.moving = false;
}

void PtzGestures::webSecurityStop()
{
    // If the hold is still in flight, the client arms its timer again and this slot runs once
    // more, until a release gets through.
    if (sendWebRelease() > 0)
        m_ptz.lastSentPos = QPoint(0, 0);
}

// ---------------------------------------------------------------------------
// Status

void PtzGestures::status(int status, const QString &command, const QString &fault, const QString &driver)
{
    info(QStringLiteral("get direct PTZ message { ") + driver + QStringLiteral("} ") + command + QStringLiteral(" / ") +
         fault + QStringLiteral(" / ") + QString::number(status));
    m_ptz.statusCode = status;
    m_commandText = command;
    m_faultText = fault;
    m_driverText = driver;
    const bool noPtz = fault.contains(QLatin1String("no-ptz"));
    // Both cases switch PTZ off for good measure on two sides, in the settings and in the driver,
    // so nativeUsable() turns false. For "no-ptz" the stored code becomes -1, which statusLine()
    // words as OFF.
    if (status == -99 || noPtz) {
        m_settings.ptzMode = false;
        if (m_driver)
            m_driver->setPtzAvailable(false);
        if (noPtz)
            m_ptz.statusCode = -1;
    }
    // Each status stays 3 s: a newer one restarts the time.
    if (!m_statusTimer) {
        m_statusTimer = m_timers.make();
        m_statusTimer->setSingleShot(true);
        m_statusTimer->onTimeout = [this] { clearStatus(); };
    }
    m_statusTimer->start(kStatusShownMs);
    emit repaint();
}

void PtzGestures::clearStatus()
{
    // Only the command and fault texts are cleared; the status code and the driver name keep their
    // last values.
    m_commandText.clear();
    m_faultText.clear();
    emit repaint();
}
