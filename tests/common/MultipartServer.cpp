/*
 * Replies to a request head with a multipart header and then sends the parts one by one from a
 * timer on the socket. Accepting and sending happen on the server's own thread, while tests change
 * parts and read counters from theirs under the worker's mutex. Each stream holds on to the list
 * that was current when it started, so replacing the parts affects later streams only. The server
 * must be destroyed on its own thread before that thread is stopped.
 */
#include "tests/common/MultipartServer.h"

#include "tests/common/LocalHttpServer.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class MultipartServer::Worker : public QObject
{
public:
    // Set before the thread starts and not changed afterwards, so end and intervalMs are read
    // without the mutex.
    End end = End::Close;
    int intervalMs = 10;
    std::unique_ptr<QTcpServer> server;
    mutable QMutex mutex; // guards parts, requests and connections
    // The list itself is const and shared: new parts mean a new list, and a stream in progress
    // keeps the old one alive.
    std::shared_ptr<const QList<Part>> parts;
    QStringList requests;
    int connections = 0;

    void accept()
    {
        while (QTcpSocket *s = server->nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
                head->append(s->readAll());
                // Waits for the blank line that ends the head, as it may come in several reads.
                if (!head->contains("\r\n\r\n") || head->isEmpty())
                    return;
                {
                    QMutexLocker lock(&mutex);
                    requests << QString::fromLatin1(*head);
                    // Counted when a request head is complete, so a client that connects and sends
                    // nothing is not included.
                    ++connections;
                }
                head->clear();
                startStream(s);
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void startStream(QTcpSocket *s)
    {
        // No length is given for the whole stream; the client learns of its end when the
        // connection closes.
        s->write("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\n\r\n");
        std::shared_ptr<const QList<Part>> sent;
        {
            QMutexLocker lock(&mutex);
            sent = parts;
        }
        // A child of the socket, so a client that hangs up ends its stream too. With three parts
        // and 10 ms, they go out at about 10, 20 and 30 ms, and the close or the stall comes at
        // about 40 ms.
        auto *timer = new QTimer(s);
        // Held through a pointer because a lambda's own copies are const; this lets each tick
        // advance the position.
        auto next = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, s, [this, s, timer, next, sent] {
            if (*next < sent->size()) {
                s->write(MultipartServer::encode(sent->at((*next)++)));
                return;
            }
            timer->stop();
            if (end == End::Close)
                s->disconnectFromHost();
        });
        timer->start(intervalMs);
    }
};

MultipartServer::MultipartServer(QList<Part> parts, End end, int intervalMs, const QString &certFile,
                                 const QString &keyFile)
    : m_worker(std::make_unique<Worker>())
{
    m_worker->parts = std::make_shared<const QList<Part>>(std::move(parts));
    m_worker->end = end;
    m_worker->intervalMs = intervalMs;
    Worker *w = m_worker.get();
    if (!certFile.isEmpty()) {
        std::unique_ptr<QSslServer> ssl = testsupport::makeTlsServer(certFile, keyFile);
        // The TLS socket is queued only after its handshake, which this signal reports;
        // newConnection would come too early.
        QObject::connect(ssl.get(), &QSslServer::pendingConnectionAvailable, w, [w] { w->accept(); });
        w->server = std::move(ssl);
    } else {
        w->server = std::make_unique<QTcpServer>();
        QObject::connect(w->server.get(), &QTcpServer::newConnection, w, [w] { w->accept(); });
    }
    w->server->listen(QHostAddress::LocalHost, 0);
    m_port = w->server->serverPort();
    // Moved while the thread has not started, so no connection is handled before the setup is
    // complete.
    w->server->moveToThread(&m_thread);
    w->moveToThread(&m_thread);
    m_thread.start();
}

MultipartServer::~MultipartServer()
{
    // Runs on the server's thread, where its sockets and their timers live, and waits for it.
    // After quit() no event loop would be left to take the call.
    QMetaObject::invokeMethod(
        m_worker.get(), [this] { m_worker->server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void MultipartServer::setParts(QList<Part> parts)
{
    // Built before the lock is taken, so the mutex covers only the exchange of the pointer.
    auto next = std::make_shared<const QList<Part>>(std::move(parts));
    QMutexLocker lock(&m_worker->mutex);
    m_worker->parts = std::move(next);
}

int MultipartServer::connections() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->connections;
}

QStringList MultipartServer::requests() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->requests;
}

// A Content-Type of image/jpeg and the body "abc" give the boundary line, "Content-Type:
// image/jpeg", "Content-Length: 3", a blank line, then "abc" and a line end. The boundary must
// match the one announced in startStream(), and no closing boundary is ever sent.
QByteArray MultipartServer::encode(const Part &part)
{
    QByteArray out = "--myboundary\r\n";
    for (const auto &h : part.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(part.body.size()) + "\r\n\r\n";
    out += part.body;
    out += "\r\n";
    return out;
}
