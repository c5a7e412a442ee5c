#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// A test server written in Python, started for the lifetime of this object.
// The script binds 127.0.0.1 on a port of the system's choice and prints
// "PORT <n>" as the first line of its standard output; its standard error
// goes to the test's. The process is killed on destruction.
class PythonServer
{
public:
    PythonServer(const QString &script, const QStringList &arguments);
    ~PythonServer();
    PythonServer(const PythonServer &) = delete;
    PythonServer &operator=(const PythonServer &) = delete;

    // 0 when the script did not start or never printed its port.
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace testsupport
