#pragma once

#include "tests/common/RecordingLauncher.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace testsupport {
class PythonServer;
}

namespace updatetest {

// The update service of the tests (update_service.py): a folder served over
// HTTPS on 127.0.0.1 by Python's http.server, with a test CA made by openssl.
// The deployment settings point "update/host" at it and "tls/ca_file" at the
// test CA. An untrusted service presents a certificate of another CA.
class UpdateService
{
public:
    explicit UpdateService(bool trusted = true);
    ~UpdateService();

    bool isRunning() const { return m_port != 0; }
    QString root() const { return m_root.path(); }
    // "https://127.0.0.1:<port>/" followed by the path.
    QString url(const QString &path) const;
    // The product folder of the display name "VEDAVAZA" under the base path.
    static QString product() { return "ztapps/f0324_VEDAVAZA/"; }

    void writeFile(const QString &path, const QByteArray &bytes) const;
    void writeJson(const QString &path, const QJsonArray &array) const;
    // Path to behaviour, as update_service.py reads it.
    void setBehaviour(const QJsonObject &rules) const;
    // "GET <path> <user agent>" per request, in order.
    QStringList requests() const;
    // The catalogue constant the deployment settings hold for the tests.
    static QString catalogueConstant()
    {
        return "5e1f0c2a9b7d4e3f8a6c1b0d2e9f7a5c3b1d0e8f6a4c2b0d9e7f5a3c1b0d2e4f";
    }
    // The POSTs the catalogue received, one JSON object each (see
    // update_service.py).
    QList<QJsonObject> posts() const;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_certs;
    std::unique_ptr<testsupport::PythonServer> m_server;
    quint16 m_port = 0;
};

using testsupport::RecordingLauncher;

// Runs the application's own loop until the code under test ends it, and
// returns its exit code. A guard of this run only (destroyed with it, never
// ending a later test's loop) ends it with 7 after the given time. Closing
// the last window does not end it.
int runApplicationLoop(std::chrono::milliseconds guard);

// Waits until no network reply under owner is left: from then on nothing the
// network sends can reach it. Replies go by deleteLater; outside an event
// loop those deletions are delivered here, as a returning loop would.
bool waitForNoReply(const QObject &owner, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Index objects.
QJsonObject metadata(const QString &version, const QString &releasedAt = {}, const QString &changelog = {});
QJsonObject packageObject(const QString &name, const QString &url, const QString &arch, const QString &sha256 = {},
                          qint64 size = 0);

} // namespace updatetest
