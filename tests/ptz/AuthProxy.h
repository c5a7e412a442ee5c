#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ptztest {

// Debian's lighttpd on 127.0.0.1 asking for HTTP authentication (Basic or
// Digest, realm "camera") before it passes requests on to a camera on
// 127.0.0.1. Its configuration and user file are written at start; the port
// is a free one found then.
class AuthProxy
{
public:
    enum class Method { Basic, Digest };
    AuthProxy(Method method, const QString &user, const QString &password, quint16 cameraPort);
    ~AuthProxy();

    bool isRunning() const { return m_port != 0; }
    QString portText() const { return QString::number(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace ptztest
