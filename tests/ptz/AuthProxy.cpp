/*
 * Puts a lighttpd that asks for a login in front of a mock camera. The constructor picks a port,
 * writes the configuration and user file into the temporary directory, starts the server and waits
 * until the port accepts connections. m_port is set only at the end of that path, so a failure on
 * the way leaves isRunning() false.
 */
#include "tests/ptz/AuthProxy.h"

#include "tests/common/TestSupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace ptztest {

namespace {

// Listening on port 0 makes the system choose an unused port. The probe closes on return, which
// lets lighttpd bind the number; 0 means that listening failed.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

AuthProxy::AuthProxy(Method method, const QString &user, const QString &password, quint16 cameraPort)
{
    const QString dir = m_dir.path();
    const quint16 port = freePort();
    const QString config = QString("server.document-root = \"%1\"\n"
                                   "server.bind = \"127.0.0.1\"\n"
                                   "server.port = %2\n"
                                   "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_proxy\")\n"
                                   "server.errorlog = \"%1/error.log\"\n"
                                   "auth.backend = \"plain\"\n"
                                   "auth.backend.plain.userfile = \"%1/users\"\n"
                                   "auth.require = (\"/\" => (\"method\" => \"%3\", \"realm\" => \"camera\", "
                                   "\"require\" => \"valid-user\"))\n"
                                   "proxy.server = (\"\" => ((\"host\" => \"127.0.0.1\", \"port\" => %4)))\n")
                               .arg(dir)
                               .arg(port)
                               .arg(method == Method::Basic ? "basic" : "digest")
                               .arg(cameraPort);
    if (!port || !writeText(dir + "/lighttpd.conf", config.toUtf8()) ||
        !writeText(dir + "/users", (user + ":" + password + "\n").toUtf8()))
        return;
    m_process.setProgram("/usr/sbin/lighttpd");
    // -D keeps lighttpd in the foreground, so state() and terminate() act on the server itself.
    m_process.setArguments({"-D", "-f", dir + "/lighttpd.conf"});
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start();
    if (!m_process.waitForStarted())
        return;
    // The wait also ends when the process exits early, for example over a refused configuration,
    // so its state has to be checked again afterwards.
    if (testsupport::waitUntil([&] { return accepts(port) || m_process.state() != QProcess::Running; }) &&
        m_process.state() == QProcess::Running)
        m_port = port;
}

AuthProxy::~AuthProxy()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace ptztest
