#pragma once

#include <QJsonObject>
#include <QString>

// The rules of the ONVIF probe cache (format 1) that need no driver: the
// header check against the camera and account, and the checks of the stored
// members. A cache comes from a file the owner kept, so it is outside input:
// every member must have its JSON type and every stored address must name the
// driver's own camera before anything of it is adopted.
namespace OnvifProbeCacheRules {

struct Target
{
    QString proto;
    QString ip;
    QString port;
    QString user;
};

// The format, driver and target checks; empty when they pass, else the error.
QString checkHeader(const QJsonObject &cache, const Target &target);

// The types of "data"/"onvif" and its members and the hosts of the stored
// addresses; empty when they pass, else the error. The onvif object and its
// dictionary must already be known non-empty.
QString checkMembers(const QJsonObject &onvif, const Target &target);

// True when a stored service address may be used for that camera: a relative
// path, or an http(s) address whose host is the camera's.
bool addressNamesTarget(const QString &address, const Target &target);

} // namespace OnvifProbeCacheRules
