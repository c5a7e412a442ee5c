#pragma once

#include "tests/common/TestCertificates.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class QSslServer;
class QTcpServer;

namespace testsupport {

// A small HTTP/1.x server on 127.0.0.1 for tests, running on its own thread
// so that blocking clients on the test's thread can reach it. Serves fixed
// bodies by path ("404" for others), optionally over TLS, and records the
// requests it received.
class LocalHttpServer
{
public:
    struct Reply
    {
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
        int status = 200;
    };

    // With certificate and key files (PEM), the server speaks TLS.
    explicit LocalHttpServer(const QString &certFile = {}, const QString &keyFile = {});
    ~LocalHttpServer();

    void setReply(const QString &path, const Reply &reply);
    quint16 port() const { return m_port; }
    QString url() const;

    // Request heads received so far (request line and header lines).
    QStringList requests() const;

private:
    class Worker;
    QThread m_thread;
    std::unique_ptr<Worker> m_worker;
    quint16 m_port = 0;
    bool m_tls = false;
};

// A TLS server presenting the certificate and key files (PEM); clients are
// not asked for certificates. Not listening yet.
std::unique_ptr<QSslServer> makeTlsServer(const QString &certFile, const QString &keyFile);

} // namespace testsupport
