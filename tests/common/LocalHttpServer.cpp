/*
 * Answers each complete request head with the reply stored for its path and then closes the
 * connection. The listening socket and a Worker are set up on the caller's thread and then moved
 * to the server's own thread, where connections are accepted and answered. The test's thread
 * shares the replies and the recorded requests with it, both under the worker's mutex. Destruction
 * runs in the opposite order: the server goes on its own thread first, then the thread ends.
 */
#include "tests/common/LocalHttpServer.h"

#include "tests/common/TestSupport.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

class LocalHttpServer::Worker : public QObject
{
public:
    std::unique_ptr<QTcpServer> server;
    mutable QMutex mutex; // guards replies and requests
    QHash<QString, Reply> replies;
    QStringList requests;

    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        // A head may arrive in several pieces, so bytes gather in a buffer shared by the calls
        // until the blank line is there. What follows the blank line, such as a request body, is
        // dropped if it has already been read.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            answer(socket, head);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        const QByteArray requestLine = head.left(head.indexOf("\r\n"));
        // "GET /a.bin HTTP/1.1" gives "/a.bin". A query string stays part of the key, and a line
        // without a second word gives an empty path.
        const QString path = QString::fromLatin1(requestLine.split(' ').value(1));
        Reply reply;
        bool found = false;
        {
            // The reply is copied under the lock and written after it is released, so setReply()
            // on the test's thread never waits for socket work.
            QMutexLocker lock(&mutex);
            requests << QString::fromLatin1(head);
            found = replies.contains(path);
            if (found)
                reply = replies.value(path);
        }
        if (!found)
            reply = Reply{"text/plain", "not found", 404};
        // Content-Length is taken from the body, so it is 9 for "not found". The reason phrase is
        // a constant, since clients go by the status number.
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                      "\r\nDate: Mon, 21 Dec 2026 10:00:00 GMT\r\nConnection: close\r\n\r\n");
        socket->write(reply.body);
        // Closes only after the bytes still queued have been written, so a large body is not cut
        // off.
        socket->disconnectFromHost();
    }
};

LocalHttpServer::LocalHttpServer(const QString &certFile, const QString &keyFile)
    : m_worker(std::make_unique<Worker>()), m_tls(!certFile.isEmpty())
{
    if (m_tls) {
        m_worker->server = makeTlsServer(certFile, keyFile);
    } else {
        m_worker->server = std::make_unique<QTcpServer>();
    }
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // number is known only after listen().
    m_worker->server->listen(QHostAddress::LocalHost, 0);
    m_port = m_worker->server->serverPort();
    Worker *worker = m_worker.get();
    auto accept = [worker] {
        while (QTcpSocket *s = worker->server->nextPendingConnection())
            worker->serve(s);
    };
    // With TLS, newConnection comes before the handshake is done, when nextPendingConnection() has
    // nothing to give yet. pendingConnectionAvailable comes once the encrypted socket is queued.
    if (m_tls)
        QObject::connect(static_cast<QSslServer *>(worker->server.get()), &QSslServer::pendingConnectionAvailable,
                         worker, accept);
    else
        QObject::connect(worker->server.get(), &QTcpServer::newConnection, worker, accept);
    // Both objects are moved, as the server is not a child of the worker. As the connection's
    // context object, the worker decides the thread in which accept runs.
    m_worker->server->moveToThread(&m_thread);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

LocalHttpServer::~LocalHttpServer()
{
    // Sockets and their notifiers must be destroyed on the thread they live in. The blocking call
    // needs that thread's event loop still running, so it comes before quit(); the accepted
    // sockets are children of the server and go with it.
    QMetaObject::invokeMethod(
        m_worker.get(), [this] { m_worker->server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void LocalHttpServer::setReply(const QString &path, const Reply &reply)
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->replies.insert(path, reply);
}

QString LocalHttpServer::url() const
{
    return QString("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_port);
}

QStringList LocalHttpServer::requests() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->requests;
}

std::unique_ptr<QSslServer> makeTlsServer(const QString &certFile, const QString &keyFile)
{
    auto ssl = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QFile cert(certFile), key(keyFile);
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    config.setLocalCertificate(QSslCertificate(cert.readAll()));
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    // No certificate is asked of the client, so one that presents none can still connect.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->setSslConfiguration(config);
    return ssl;
}

} // namespace testsupport
