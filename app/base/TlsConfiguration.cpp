#include "app/base/TlsConfiguration.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"

#include <QSslCertificate>

QSslConfiguration tlsClientConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString caFile = DeploymentSettings::value("tls/ca_file");
    if (caFile.isEmpty())
        return config;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty())
        logMessage("[WARN] TLS :: extra authorities :: none readable in " + caFile);
    config.addCaCertificates(extra);
    return config;
}
