/*
 * Turns a brand text into a newly made driver owned by the caller, passing the same connection,
 * speed and camera texts to whichever constructor matches.
 */
#include "ptz/PtzDriverFactory.h"

#include "ptz/AxisPtz.h"
#include "ptz/Hanwhaptz.h"
#include "ptz/HikPtz.h"
#include "ptz/onvif/Onvif.h"

namespace ptzdriverfactory {

std::unique_ptr<NativePTZInterface> forBrand(const QString &brand, const Parameters &p)
{
    // Only the case is evened out: "HIK" matches, but "hik " with a trailing blank does not.
    const QString kind = brand.toLower();
    if (kind == QLatin1String("axis"))
        return std::make_unique<AxisPtz>(p.proto, p.ip, p.port, p.user, p.password, p.panTiltSpeed, p.zoomSpeed,
                                         p.camera, 1, 0);
    if (kind == QLatin1String("hik"))
        return std::make_unique<HikPtz>(p.proto, p.ip, p.port, p.user, p.password, p.panTiltSpeed, p.zoomSpeed,
                                        p.camera, 1, 0);
    if (kind == QLatin1String("hanwha"))
        return std::make_unique<Hanwhaptz>(p.proto, p.ip, p.port, p.user, p.password, p.panTiltSpeed, p.zoomSpeed,
                                           p.camera, 1, 0);
    if (kind == QLatin1String("onvif"))
        return std::make_unique<Onvif>(p.proto, p.ip, p.port, p.user, p.password, p.panTiltSpeed, p.zoomSpeed, p.camera,
                                       1, false);
    // Callers must test for null before they use the driver.
    return nullptr;
}

} // namespace ptzdriverfactory
