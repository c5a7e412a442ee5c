// The probe cache of the ONVIF driver: what one probe learnt (services,
// profile and video source tokens, media generation, PTZ limits), exported
// as a JSON object and adopted by a later driver for the same camera and
// account, which then asks only for the camera's clock. The password is
// never part of it. Part of class Onvif (see Onvif.h).
#include "ptz/onvif/Onvif.h"

#include "app/base/Logging.h"
#include "ptz/onvif/OnvifNamespaces.h"
#include "ptz/onvif/OnvifProbeCacheRules.h"

#include <QJsonObject>

namespace {

OnvifProbeCacheRules::Target targetOf(const QString &proto, const QString &ip, const QString &port,
                                      const QString &user)
{
    return {proto, ip, port, user};
}

} // namespace

QJsonObject Onvif::exportProbeCache()
{
    if (probe.services.isEmpty())
        return {};
    const QString profile = defaultProfileToken();
    if (profile.isEmpty())
        return {};
    // The addresses are stored as the driver reaches them (on the camera's
    // own host), so that the load can refuse a file naming another host.
    QJsonObject dictionary;
    const QHash<QString, QString> &services = probe.services.dictionary();
    for (auto it = services.constBegin(); it != services.constEnd(); ++it)
        dictionary.insert(it.key(), probe.services.normalizeServiceUrl(it.value()));

    QJsonObject defaults{{"profile_token", profile}, {"media_flavor", probe.services.mediaFlavorKey()}};
    const QString source = probe.videoSourceTokenFor(ptzConfig, parser->sourceTokens());
    if (!source.isEmpty())
        defaults.insert(QStringLiteral("video_source_token"), source);

    const QJsonObject limits{{"x_max", double(ptzConfig ? ptzConfig->continuousPanMax() : probe.cachedXMax)},
                             {"y_max", double(ptzConfig ? ptzConfig->continuousTiltMax() : probe.cachedYMax)},
                             {"z_max", double(ptzConfig ? ptzConfig->continuousZoomMax() : probe.cachedZMax)}};
    const QJsonObject onvif{{"services_dictionnary", dictionary}, {"defaults", defaults}, {"limits", limits}};
    return QJsonObject{
        {"cache_format", 1},
        {"created_utc", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {"driver", "onvif"},
        {"target", QJsonObject{{"proto", proto}, {"ip", ip}, {"port", port}, {"user", user}}},
        {"data", QJsonObject{{"onvif", onvif}}},
    };
}

bool Onvif::checkProbeCacheHeader(QJsonObject cache, QString *error)
{
    const QString failure = OnvifProbeCacheRules::checkHeader(cache, targetOf(proto, ip, port, user));
    if (error)
        *error = failure;
    return failure.isEmpty();
}

bool Onvif::loadProbeCache(QJsonObject cache, QString *error)
{
    QString reason;
    const bool adopted = adoptProbeCache(cache, &reason);
    if (error)
        *error = reason;
    if (!adopted)
        logMessage(QStringLiteral("[WARN] ONVIF :: probe cache refused :: ") + reason);
    return adopted;
}

bool Onvif::adoptProbeCache(const QJsonObject &cache, QString *error)
{
    if (!checkProbeCacheHeader(cache, error))
        return false;
    const QJsonObject onvif = cache.value(QLatin1String("data")).toObject().value(QLatin1String("onvif")).toObject();
    if (onvif.isEmpty()) {
        *error = QStringLiteral("Missing data.onvif");
        return false;
    }
    const QJsonObject dictionary = onvif.value(QLatin1String("services_dictionnary")).toObject();
    if (dictionary.isEmpty()) {
        *error = QStringLiteral("Missing data.onvif.services_dictionnary");
        return false;
    }
    // Outside input: nothing is adopted from a cache with a member of the
    // wrong type or an address of another host.
    *error = OnvifProbeCacheRules::checkMembers(onvif, targetOf(proto, ip, port, user));
    if (!error->isEmpty())
        return false;

    probe.services.clear();
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it)
        probe.services.insert(it.key(), it.value().toString());
    if (probe.services.address(onvifns::device).isEmpty())
        probe.services.insert(onvifns::device, proto + QLatin1String("://") + ip + QLatin1Char(':') + port +
                                                   QLatin1String("/onvif/device_service"));

    const QJsonObject defaults = onvif.value(QLatin1String("defaults")).toObject();
    probe.profileToken = defaults.value(QLatin1String("profile_token")).toString();
    probe.videoSourceToken = defaults.value(QLatin1String("video_source_token")).toString();
    const QString flavor = defaults.value(QLatin1String("media_flavor")).toString();
    if (!flavor.isEmpty())
        probe.services.setMediaFlavorFromKey(flavor);
    if (probe.profileToken.isEmpty()) {
        *error = QStringLiteral("Missing data.onvif.defaults.profile_token");
        return false;
    }
    if (probe.videoSourceToken.isEmpty() && verbose)
        logMessage(QStringLiteral(
            "[INFO] ONVIF :: probe cache: no video_source_token stored (focus/imaging commands may be unavailable until runtime resolution)"));

    const QJsonObject limits = onvif.value(QLatin1String("limits")).toObject();
    if (!limits.isEmpty()) {
        probe.cachedXMax = float(limits.value(QLatin1String("x_max")).toDouble(1.0));
        probe.cachedYMax = float(limits.value(QLatin1String("y_max")).toDouble(1.0));
        probe.cachedZMax = float(limits.value(QLatin1String("z_max")).toDouble(1.0));
    }
    probe.cacheLoaded = true;
    if (probe.services.mediaFlavor() == 0)
        probe.services.setMediaFlavor(chooseMediaFlavor());
    if (verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: probe cache loaded. profile=") + probe.profileToken +
                   QStringLiteral(" media=") + mediaFlavorName());
    return true;
}
