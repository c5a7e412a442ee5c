#pragma once

#include "display/CanvasPtzState.h"
#include "display/PtzTimers.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class NativePTZInterface;
class PtzCtrlWeb;
class QMouseEvent;
class QWheelEvent;
class QWidget;
struct DisplaySettings;

// Steering a camera from the video view in PTZ mode: click to centre, hold
// for a joystick (paced continuous moves), drag an area, wheel to zoom,
// right click; through the native driver when one is usable, else through
// the server's web PTZ client. It also keeps the repeated security stops and
// the driver's status line. A status lives 3 s after the last one: each new
// status restarts the one clearing timer, so that an earlier status's clock
// never wipes a later status early. The view hands over its
// mouse gestures and the driver's signals; the gestures read the view's
// geometry when they need it and send synthetic leave and release events to
// the view as the gestures end.
//
// Threads: GUI thread only; the drivers and the web client work on their
// own threads and report by signals.
class PtzGestures : public QObject
{
    Q_OBJECT
public:
    // What the gestures read of the view at the moment.
    struct Geometry
    {
        int codecWidth = -1, codecHeight = -1;
        QRect imageRect; // the image as last drawn, widget pixels
        bool paused = false;
        int camera = 0; // the camera number of the native parameters
    };

    PtzGestures(QWidget &view, DisplaySettings &settings, std::function<Geometry()> geometry,
                PtzTimers *timers = nullptr);
    ~PtzGestures() override;
    // Stops every gesture timer (the view's destruction does it first).
    void stopTimers();

    // The native driver (owned by the view) and whether one is configured.
    void setDriver(NativePTZInterface *driver) { m_driver = driver; }
    bool nativeUsable() const;

    // Mouse gestures of the view in PTZ mode.
    void press(QPointF position);
    void rightPress();
    void move(QMouseEvent *event);
    void release(QPointF position);
    void leave();
    void wheel(QWheelEvent *event);
    // A double click cancels the click about to be sent.
    void cancelClick();
    // The hold tick, and its stopping tick after the pointer left.
    void hold();
    void holdStop();
    void wheelOn();
    void sendClick();
    // A plug-in's move or zoom passed through to the native driver.
    void plugin(const QString &action, const QString &type, const QString &sensibility);
    // The driver's reply and status.
    void requestFinished(int requestCode);
    void securityMove();
    void securityStop();
    void webSecurityStop();
    void status(int status, const QString &command, const QString &fault, const QString &driver);
    void clearStatus();

    bool inDeadZone(QPointF point) const;
    bool isHoldActive() const { return m_holdTimer->isActive(); }
    // Whether a gesture still has a timer to run (click delay, hold, wheel
    // block, security stop, delayed and repeated stops).
    bool gesturePending() const;
    bool isAreaPending() const { return m_areaPending; }
    bool isAreaDrawing() const { return m_areaDrawing; }
    bool isContinuousActive() const { return m_continuousMove; }
    void endContinuous() { m_continuousMove = false; }
    bool isReady() const { return m_ready; }
    QRect area() const { return m_selection; }
    const CanvasPtzState &state() const { return m_ptz; }
    // The dead zone is where the paint draws it.
    void setDeadZone(const QRect &zone) { m_ptz.deadZone = zone; }
    void clearSyntheticRelease() { m_ptz.syntheticReleaseSent = false; }
    PtzCtrlWeb *webClient() const { return m_ptz.web.get(); }
    QString commandText() const { return m_commandText; }
    QString faultText() const { return m_faultText; }
    QString driverText() const { return m_driverText; }

signals:
    void repaint();

private:
    void info(const QString &text) const;
    bool webAllows(const QString &gesture) const;
    QPoint viewCentre() const;
    int sendNative(const QString &type, bool zoomOnly, float x, float y, float z, int areaWidth = -1,
                   int areaHeight = -1);
    PtzCtrlWeb *web();
    int sendWebRelease();
    void finishArea();
    void startClickTimer();
    void continuousMove(int pan, int tilt);
    void stopContinuousMove(const QString &name);
    bool timersIdle() const;
    // Runs action after ms, counted by gesturePending() until it has run.
    void afterDelay(int ms, std::function<void()> action);

    QWidget &m_view;
    DisplaySettings &m_settings;
    std::function<Geometry()> m_geometry;
    PtzTimers &m_timers;
    NativePTZInterface *m_driver = nullptr; // the view's
    std::unique_ptr<PtzTimers::Timer> m_holdTimer;
    std::unique_ptr<PtzTimers::Timer> m_wheelTimer;
    std::unique_ptr<PtzTimers::Timer> m_clickTimer;    // made on the first click
    std::unique_ptr<PtzTimers::Timer> m_securityTimer; // made on the first plug-in move
    std::unique_ptr<PtzTimers::Timer> m_statusTimer;   // made on the first status
    CanvasPtzState m_ptz;
    bool m_continuousMove = false;
    bool m_areaPending = false; // a press waits for its gesture
    bool m_areaDrawing = false;
    QRect m_selection{0, 0, 0, 0}; // the area being drawn, widget pixels
    bool m_ready = true; // the driver answered the last move
    int m_waitCounter = 0;
    int m_delaysPending = 0; // afterDelay() actions not yet run
    QString m_commandText, m_faultText, m_driverText;
};
