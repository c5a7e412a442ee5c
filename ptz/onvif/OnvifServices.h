#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// The services an ONVIF camera advertises (namespace URI -> address), the
// media generation in use, and the addresses the driver can reach: an
// announced address is rewritten to the configured scheme, host and port
// when it names another one (a camera behind NAT announces its private
// address). Computes only; runs on the driver's thread.
class OnvifServices
{
public:
    OnvifServices(QString proto, QString ip, QString port, bool verbose);

    const QHash<QString, QString> &dictionary() const { return m_services; }
    void replace(QHash<QString, QString> services) { m_services = std::move(services); }
    void clear() { m_services.clear(); }
    void insert(const QString &ns, const QString &address) { m_services.insert(ns, address); }
    bool isEmpty() const { return m_services.isEmpty(); }
    // The address under a namespace; empty when absent.
    QString address(const QString &ns) const { return m_services.value(ns); }

    int mediaFlavor() const { return m_mediaFlavor; }
    void setMediaFlavor(int flavor) { m_mediaFlavor = flavor; }

    bool hasMedia1() const;
    bool hasMedia2() const;
    bool hasPtz() const;
    // 2 with Media2, else 1 with Media1, else 0.
    int chooseMediaFlavor() const;
    void setMediaFlavorFromKey(const QString &key);
    QString mediaFlavorKey() const;
    QString mediaFlavorName() const;
    QString mediaNamespace() const;

    QString mediaServiceUrl() const;
    QString ptzServiceUrl() const;
    QString imagingServiceUrl() const;
    QString deviceServiceUrl() const;

    QString normalizeServiceUrl(const QString &address) const;
    bool needsRewrite(const QUrl &address) const;
    // proto://ip:port/onvif/<path>, the leading "/" and "onvif/" of the path
    // dropped; a path that already is an http(s) address is kept.
    static QString buildServiceUrl(const QString &proto, const QString &ip, const QString &port, const QString &path);

private:
    QString m_proto;
    QString m_ip;
    QString m_port;
    bool m_verbose = false;
    QHash<QString, QString> m_services;
    int m_mediaFlavor = 0; // 0 not chosen, 1 Media1, 2 Media2
};
