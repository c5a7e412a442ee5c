#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class QTcpServer;

// A video-management server's multipart stream, for tests: on 127.0.0.1,
// on its own thread, it answers every request with the parts it was given,
// one every interval, and then closes the connection or stalls.
class MultipartServer
{
public:
    struct Part
    {
        QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added
        QByteArray body;
    };
    enum class End { Close, Stall };

    MultipartServer(QList<Part> parts, End end, int intervalMs = 10, const QString &certFile = {},
                    const QString &keyFile = {});
    ~MultipartServer();

    quint16 port() const { return m_port; }
    // The parts of the connections opened from now on (a camera that
    // starts sending again); connections already open keep theirs.
    void setParts(QList<Part> parts);
    int connections() const;
    QStringList requests() const;

    // The bytes of one part as the server sends it.
    static QByteArray encode(const Part &part);

private:
    class Worker;
    QThread m_thread;
    std::unique_ptr<Worker> m_worker;
    quint16 m_port = 0;
};
