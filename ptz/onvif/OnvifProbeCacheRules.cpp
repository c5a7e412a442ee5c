/*
 * Decides whether a stored probe cache fits a given camera, without changing anything. Each check
 * stops at its first failure and returns the error text, so an empty string means it passed. The
 * header is compared with the target first; the member check then runs each service address
 * through the host test before it looks at the types of the defaults and limits.
 */
#include "ptz/onvif/OnvifProbeCacheRules.h"

#include <QJsonValue>
#include <QUrl>

namespace OnvifProbeCacheRules {

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Absent members are allowed (the load reads them as empty or default);
// present ones must have their type.
bool absentOr(const QJsonObject &object, const char *key, QJsonValue::Type type)
{
    // A missing key gives Undefined, whereas an explicit JSON null has the type Null and is
    // refused.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || value.type() == type;
}

} // namespace

QString checkHeader(const QJsonObject &cache, const Target &target)
{
    // A missing, textual or fractional value falls back to -1 and fails as well.
    if (cache.value(QLatin1String("cache_format")).toInt(-1) != 1)
        return QStringLiteral("Invalid cache_format (expected 1)");
    if (!sameText(cache.value(QLatin1String("driver")).toString(), QStringLiteral("onvif")))
        return QStringLiteral("Cache driver mismatch (expected onvif)");
    const QJsonObject stored = cache.value(QLatin1String("target")).toObject();
    // A member that is no string reads as empty: a port stored as the number 80 does not match the
    // text "80".
    const auto member = [&stored](const char *key) { return stored.value(QLatin1String(key)).toString(); };
    if (!sameText(member("proto"), target.proto) || !sameText(member("ip"), target.ip) ||
        !sameText(member("port"), target.port) || !sameText(member("user"), target.user))
        return QStringLiteral("Cache target mismatch (proto/ip/port/user)");
    return QString();
}

bool addressNamesTarget(const QString &address, const Target &target)
{
    const QString text = address.trimmed();
    if (!text.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return !text.contains(QLatin1String("://")) && !text.startsWith(QLatin1String("//"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // The target goes through QUrl too, so both hosts are compared in the same normalised form.
    // The port is not compared.
    return sameText(url.host(), QUrl(QStringLiteral("http://") + target.ip).host());
}

QString checkMembers(const QJsonObject &onvif, const Target &target)
{
    const QJsonObject services = onvif.value(QLatin1String("services_dictionnary")).toObject();
    for (auto it = services.constBegin(); it != services.constEnd(); ++it) {
        if (!it.value().isString())
            return QStringLiteral("Invalid data.onvif.services_dictionnary (addresses must be texts)");
        if (!addressNamesTarget(it.value().toString(), target))
            return QStringLiteral("Cache address of another host: ") + it.key();
    }
    if (!absentOr(onvif, "defaults", QJsonValue::Object))
        return QStringLiteral("Invalid data.onvif.defaults");
    const QJsonObject defaults = onvif.value(QLatin1String("defaults")).toObject();
    for (const char *key : {"profile_token", "media_flavor", "video_source_token"})
        if (!absentOr(defaults, key, QJsonValue::String))
            return QStringLiteral("Invalid data.onvif.defaults.") + QLatin1String(key);
    if (!absentOr(onvif, "limits", QJsonValue::Object))
        return QStringLiteral("Invalid data.onvif.limits");
    const QJsonObject limits = onvif.value(QLatin1String("limits")).toObject();
    // Double is the type of every JSON number, so 1 passes like 1.0, but "1" does not.
    for (const char *key : {"x_max", "y_max", "z_max"})
        if (!absentOr(limits, key, QJsonValue::Double))
            return QStringLiteral("Invalid data.onvif.limits.") + QLatin1String(key);
    return QString();
}

} // namespace OnvifProbeCacheRules
