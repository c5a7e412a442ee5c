/*
 * Runs a local HTTPS update service for the tests and talks to it through files in one temporary
 * folder. The constructor makes certificates, starts the Python server on that folder and then
 * writes deployment settings naming its port. Tests put content and behaviour rules into the
 * folder and read back the logs of requests and posts from it. The free functions at the end run
 * the application loop with a guard, wait for network replies to go, and build index objects.
 */
#include "tests/update/UpdateService.h"

#include "tests/common/LocalHttpServer.h"
#include "tests/common/PythonServer.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>

namespace updatetest {

// Failure is not reported directly: an early return leaves the port at 0, so isRunning() is false
// and no settings are written.
UpdateService::UpdateService(bool trusted)
{
    if (!testsupport::makeTestCertificates(m_certs.path()))
        return;
    QString serverDir = m_certs.path();
    if (!trusted) {
        // The server then uses a second certificate set, while tls/ca_file below still names the
        // ca.pem of the first, so verification against it fails.
        serverDir += "/other";
        if (!QDir().mkpath(serverDir) || !testsupport::makeTestCertificates(serverDir))
            return;
    }
    m_server = std::make_unique<testsupport::PythonServer>(
        QString(VZ_SOURCE_DIR) + "/tests/update/update_service.py",
        QStringList{"--root", m_root.path(), "--cert", serverDir + "/server.pem", "--key", serverDir + "/server.key"});
    m_port = m_server->port();
    if (m_port == 0)
        return;
    testsupport::writeDeploymentSettings(
        m_certs.path(),
        {{"update/host", QString("127.0.0.1:%1").arg(m_port)}, {"tls/ca_file", m_certs.path() + "/ca.pem"},
         {"update/catalogue_constant", catalogueConstant()}});
}

// Defined here because the header only forward-declares PythonServer, and the unique_ptr needs the
// complete type to delete it.
UpdateService::~UpdateService() = default;

QString UpdateService::url(const QString &path) const
{
    return QString("https://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

void UpdateService::writeFile(const QString &path, const QByteArray &bytes) const
{
    const QString full = m_root.path() + "/" + path;
    // The path may name subfolders, which QFile does not create. An existing file is replaced.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void UpdateService::writeJson(const QString &path, const QJsonArray &array) const
{
    writeFile(path, QJsonDocument(array).toJson());
}

void UpdateService::setBehaviour(const QJsonObject &rules) const
{
    writeFile("_behaviour.json", QJsonDocument(rules).toJson());
}

QStringList UpdateService::requests() const
{
    QFile file(m_root.path() + "/_requests.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

QList<QJsonObject> UpdateService::posts() const
{
    QFile file(m_root.path() + "/_posts.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> out;
    // One JSON document per line; the empty piece after the last newline is skipped.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

int runApplicationLoop(std::chrono::milliseconds guard)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    timer.start(guard);
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(true);
    return code;
}

bool waitForNoReply(const QObject &owner, std::chrono::milliseconds timeout)
{
    return testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // findChildren searches recursively, so replies owned by a network manager below owner
            // count too.
            return owner.findChildren<QNetworkReply *>().isEmpty();
        },
        timeout);
}

QJsonObject metadata(const QString &version, const QString &releasedAt, const QString &changelog)
{
    QJsonObject object{{"type", "metadata"}, {"version", version}};
    // An empty argument leaves its key out, rather than storing an empty string.
    if (!releasedAt.isEmpty())
        object.insert("released_at", releasedAt);
    if (!changelog.isEmpty())
        object.insert("changelog_url", changelog);
    return object;
}

QJsonObject packageObject(const QString &name, const QString &url, const QString &arch, const QString &sha256,
                          qint64 size)
{
    return QJsonObject{{"name", name}, {"url", url}, {"arch", arch}, {"sha256", sha256}, {"size", size}};
}

} // namespace updatetest
