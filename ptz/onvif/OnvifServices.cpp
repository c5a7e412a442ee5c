/*
 * Turns the service addresses a device announces into URLs the driver can reach, and keeps track
 * of which media service is in use. Lookups go through one dictionary keyed by ONVIF namespace,
 * newer versions first, and each address found passes through normalizeServiceUrl. That step
 * completes bare paths and moves full URLs onto the configured scheme, host and port. The media
 * URL stays empty until a flavor has been set, since choosing one only suggests a value and does
 * not store it.
 */
#include "ptz/onvif/OnvifServices.h"

#include "app/base/Logging.h"
#include "ptz/onvif/OnvifNamespaces.h"

namespace {

// QUrl gives -1 when no port is written, so the scheme's default stands in. That way an http
// address with port 80 and one without a port count as equal.
int effectivePort(const QUrl &url)
{
    const int port = url.port();
    if (port >= 1)
        return port;
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool startsWithHttp(const QString &text)
{
    return text.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

} // namespace

OnvifServices::OnvifServices(QString proto, QString ip, QString port, bool verbose)
    : m_proto(std::move(proto)), m_ip(std::move(ip)), m_port(std::move(port)), m_verbose(verbose)
{
}

bool OnvifServices::hasMedia1() const
{
    return m_services.contains(onvifns::media1);
}

bool OnvifServices::hasMedia2() const
{
    return m_services.contains(onvifns::media2);
}

bool OnvifServices::hasPtz() const
{
    return m_services.contains(onvifns::ptz20) || m_services.contains(onvifns::ptz10);
}

// Media2 wins when both are listed; 0 means neither is. The caller has to store the result.
int OnvifServices::chooseMediaFlavor() const
{
    if (hasMedia2())
        return 2;
    return hasMedia1() ? 1 : 0;
}

// Reads back what mediaFlavorKey writes, in any letter case. Other text, "unknown" included,
// resets the flavor to 0.
void OnvifServices::setMediaFlavorFromKey(const QString &key)
{
    if (key.compare(QLatin1String("media2"), Qt::CaseInsensitive) == 0)
        m_mediaFlavor = 2;
    else if (key.compare(QLatin1String("media1"), Qt::CaseInsensitive) == 0)
        m_mediaFlavor = 1;
    else
        m_mediaFlavor = 0;
}

QString OnvifServices::mediaFlavorKey() const
{
    switch (m_mediaFlavor) {
    case 1: return QStringLiteral("media1");
    case 2: return QStringLiteral("media2");
    default: return QStringLiteral("unknown");
    }
}

QString OnvifServices::mediaFlavorName() const
{
    switch (m_mediaFlavor) {
    case 1: return QStringLiteral("Media1");
    case 2: return QStringLiteral("Media2");
    default: return QStringLiteral("Unknown");
    }
}

QString OnvifServices::mediaNamespace() const
{
    switch (m_mediaFlavor) {
    case 1: return onvifns::media1;
    case 2: return onvifns::media2;
    default: return QString();
    }
}

QString OnvifServices::mediaServiceUrl() const
{
    const QString ns = mediaNamespace();
    if (ns.isEmpty())
        return QString();
    return normalizeServiceUrl(m_services.value(ns));
}

QString OnvifServices::ptzServiceUrl() const
{
    QString address = m_services.value(onvifns::ptz20);
    if (address.isEmpty())
        address = m_services.value(onvifns::ptz10);
    return normalizeServiceUrl(address);
}

QString OnvifServices::imagingServiceUrl() const
{
    QString address = m_services.value(onvifns::imaging20);
    if (address.isEmpty())
        address = m_services.value(onvifns::imaging10);
    // With no imaging service listed, this conventional path is tried, so the result is not empty
    // even then.
    if (address.isEmpty())
        address = QStringLiteral("imaging_service");
    return normalizeServiceUrl(address);
}

QString OnvifServices::deviceServiceUrl() const
{
    return QStringLiteral("%1://%2:%3/onvif/device_service").arg(m_proto, m_ip, m_port);
}

QString OnvifServices::buildServiceUrl(const QString &proto, const QString &ip, const QString &port,
                                       const QString &path)
{
    QString rest = path.trimmed();
    if (rest.isEmpty())
        return QString();
    if (startsWithHttp(rest))
        return rest;
    // The slash must go before the prefix is tested. Thus /onvif/ptz, onvif/ptz and ptz all end in
    // /onvif/ptz, with no doubled folder.
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    if (rest.startsWith(QLatin1String("onvif/"), Qt::CaseInsensitive))
        rest.remove(0, 6);
    return proto + QLatin1String("://") + ip + QLatin1Char(':') + port + QLatin1String("/onvif/") + rest;
}

// An address without scheme or host cannot be compared and is left alone. Otherwise one difference
// in host, port or scheme is enough.
bool OnvifServices::needsRewrite(const QUrl &address) const
{
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
        return false;
    const QUrl device(deviceServiceUrl());
    if (!device.isValid())
        return false;
    const bool hostDiffers = address.host().trimmed().compare(device.host().trimmed(), Qt::CaseInsensitive) != 0;
    const bool portDiffers = effectivePort(address) != effectivePort(device);
    const bool schemeDiffers = address.scheme().compare(device.scheme(), Qt::CaseInsensitive) != 0;
    return hostDiffers || portDiffers || schemeDiffers;
}

QString OnvifServices::normalizeServiceUrl(const QString &address) const
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return QString();
    if (!startsWithHttp(trimmed))
        return buildServiceUrl(m_proto, m_ip, m_port, trimmed);
    const QUrl announced(trimmed, QUrl::TolerantMode);
    // Such text starts with http, so buildServiceUrl hands it back unchanged.
    if (!announced.isValid())
        return buildServiceUrl(m_proto, m_ip, m_port, trimmed);
    if (!needsRewrite(announced))
        return announced.toString();
    // Devices behind a router or port mapping often announce their inner address. Only path, query
    // and fragment are kept: a service announced on port 80 of a device configured with port 8080
    // is called on 8080.
    QUrl rewritten(deviceServiceUrl());
    rewritten.setPath(announced.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    rewritten.setQuery(announced.query(QUrl::PrettyDecoded), QUrl::TolerantMode);
    rewritten.setFragment(announced.fragment(QUrl::PrettyDecoded), QUrl::TolerantMode);
    if (m_verbose)
        logMessage(QStringLiteral("[INFO] ONVIF :: normalizeServiceUrl :: rewrite %1 -> %2")
                       .arg(announced.toString(), rewritten.toString()));
    return rewritten.toString();
}
