#pragma once

#include <QString>

#include <memory>

class NativePTZInterface;

// The native driver the video view makes for a camera brand. The brand is
// compared in lower case: "axis", "hik", "hanwha" and "onvif" have a
// driver; any other brand (Fuji drivers are made by their host) has none.
// The drivers get 1 as their unused ninth argument and are quiet.
namespace ptzdriverfactory {

struct Parameters
{
    QString proto, ip, port, user, password;
    QString panTiltSpeed, zoomSpeed; // speed texts, as the drivers take them
    QString camera;
};

std::unique_ptr<NativePTZInterface> forBrand(const QString &brand, const Parameters &p);

} // namespace ptzdriverfactory
