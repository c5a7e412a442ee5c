/*
 * Starts a python3 script and learns its port from the first line it prints; the constructor
 * blocks until that line, the end of the process or the timeout.
 */
#include "tests/common/PythonServer.h"

#include "tests/common/TestSupport.h"

namespace testsupport {

PythonServer::PythonServer(const QString &script, const QStringList &arguments)
{
    m_process.setProgram("python3");
    m_process.setArguments(QStringList{script} + arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted())
        return;
    if (!waitUntil([&] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                   kServerStartTimeout))
        return;
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("PORT "))
        m_port = quint16(line.mid(5).toUInt());
}

PythonServer::~PythonServer()
{
    m_process.kill();
    // Waiting here keeps the QProcess member from being destroyed while its process still runs.
    m_process.waitForFinished();
}

} // namespace testsupport
