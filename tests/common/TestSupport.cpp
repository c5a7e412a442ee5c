/*
 * Helpers that let tests wait on Qt events, run or start other programs, write deployment settings
 * and examine local ports. Failures come back as return values (false, -1 or port 0), so the
 * caller has to check them.
 */
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace testsupport {

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so even a zero timeout gives it one check.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool timersIdle(const QObject &owner)
{
    for (const QTimer *timer : owner.findChildren<QTimer *>())
        if (timer->isActive())
            return false;
    return true;
}

quint16 startPythonServer(QProcess &process, const QString &script, const QStringList &args)
{
    process.setProgram("python3");
    process.setArguments(QStringList{script} + args);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted())
        return 0;
    if (!waitUntil([&] { return process.canReadLine(); }, kServerStartTimeout))
        return 0;
    const QByteArray line = process.readLine().trimmed();
    // On a wrong first line or a timeout the process is left as it is, for the caller who owns it
    // to end.
    if (!line.startsWith("PORT "))
        return 0;
    return quint16(line.mid(5).toUInt());
}

int runProgram(const QString &program, const QStringList &args, QByteArray *out,
               std::chrono::milliseconds timeout)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    // After a timeout the program is killed and waited for, and *out stays untouched.
    if (!p.waitForFinished(int(timeout.count()))) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    // A crash also gives -1, though its output has been stored by then.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString builtProgram(const QString &relativePath)
{
    return QString(VZ_BINARY_DIR) + "/" + relativePath;
}

} // namespace testsupport

#include "app/base/DeploymentSettings.h"

namespace testsupport {

QString writeDeploymentSettings(const QString &dir, const QList<QPair<QString, QString>> &values)
{
    const QString path = dir + "/deployment.ini";
    {
        QSettings ini(path, QSettings::IniFormat);
        for (const auto &kv : values)
            ini.setValue(kv.first, kv.second);
        // Written out and closed with the end of the block, before DeploymentSettings is pointed
        // at the file.
        ini.sync();
    }
    DeploymentSettings::setPathOverride(path);
    return path;
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool isListening(quint16 port)
{
    QFile tcp("/proc/net/tcp");
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    // The kernel lists ports as four hex digits: 8080 is sought as ":1F90 " and 80 as ":0050 ".
    // Field 1 is the local address and field 3 the state, where 0A means listening. The address
    // itself is not compared, so a listener on another IPv4 address matches too.
    const QByteArray needle = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + " ";
    for (const QByteArray &line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && (f.at(1) + " ").endsWith(needle) && f.at(3) == "0A")
            return true;
    }
    return false;
}

} // namespace testsupport
