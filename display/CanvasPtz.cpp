// The view's side of PTZ steering (the gestures, the timers and the status
// line are PtzGestures'): the native driver, made by brand in ptz/ or given
// by the host, its signals, and the slots that hand over to the gestures.
#include "display/Canvas.h"

#include "app/base/Logging.h"
#include "ptz/Fujiptz.h"
#include "ptz/PtzDriverFactory.h"

bool Canvas::nativePtzUsable() const
{
    return m_nativePtzPresent && m_ptz.nativeUsable();
}

PtzGestures::Geometry Canvas::ptzGeometry() const
{
    return {m_codecWidth, m_codecHeight, m_imageRect, paused, nativePtzCamera()};
}

void Canvas::set_native_ptz(QString brand, QString proto, QString ip, QString port, QString user, QString password,
                            double panTiltSpeed, double zoomSpeed, QString camera)
{
    logMessage(QStringLiteral("[INFO] Plugin ") + m_settings.displayName + QStringLiteral(" :: set Native PTZ { ") +
               brand + QStringLiteral(" } ") + ip + QLatin1Char(':') + port);
    const QString panTilt = QString::number(panTiltSpeed, 'g', 6);
    const QString zoom = QString::number(zoomSpeed, 'g', 6);
    setNativePtzParameters({proto, ip, port, user, password, panTilt, zoom, camera});
    if (nativePtzDriver)
        return;
    std::unique_ptr<NativePTZInterface> driver =
        ptzdriverfactory::forBrand(brand, {proto, ip, port, user, password, panTilt, zoom, camera});
    if (driver)
        set_native_ptz_driver(std::move(driver));
}

void Canvas::set_native_ptz_driver(std::unique_ptr<NativePTZInterface> driver)
{
    // A driver once set stays for the life of the view: a second one is
    // dropped here rather than left to nobody.
    if (!driver || nativePtzDriver)
        return;
    driver->setParent(this); // deleted with the view
    nativePtzDriver = driver.release();
    m_nativePtzPresent = true;
    m_ptz.setDriver(nativePtzDriver);
}

void Canvas::set_ptz_speeds(double panTilt, double zoom)
{
    m_settings.panTiltSpeed = panTilt;
    m_settings.zoomSpeed = zoom;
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
    m_ptz.plugin(action, type, sensibility);
}

void Canvas::mousehold()
{
    m_ptz.hold();
}

void Canvas::mousehold_Stop()
{
    m_ptz.holdStop();
}

void Canvas::mouse_release_post_event()
{
    m_ptz.sendClick();
}

void Canvas::setWheelOn()
{
    m_ptz.wheelOn();
}

void Canvas::onvif_request_finished(int request_code)
{
    m_ptz.requestFinished(request_code);
}

void Canvas::onvif_request_security()
{
    m_ptz.securityMove();
}

void Canvas::onvif_request_security_stop()
{
    m_ptz.securityStop();
}

void Canvas::ztptz_request_security_stop()
{
    m_ptz.webSecurityStop();
}

void Canvas::get_direct_ptz_message(int status, QString command, QString fault, QString driver)
{
    m_ptz.status(status, command, fault, driver);
}

void Canvas::reset_direct_ptz_message()
{
    m_ptz.clearStatus();
}
