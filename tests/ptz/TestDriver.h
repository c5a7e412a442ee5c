#pragma once

#include "ptz/NativePTZInterface.h"
#include "ptz/PtzJobWorker.h"

#include <QThread>

namespace ptztest {

// A driver with no camera family of its own: the tests send its jobs by hand
// and read the interface's state.
class TestDriver : public NativePTZInterface
{
    Q_OBJECT
public:
    TestDriver(const QString &port, const QString &user = {}, const QString &password = {}, bool verbose = false,
               const QString &proto = QStringLiteral("http"))
        : NativePTZInterface(proto, "127.0.0.1", port, user, password, {}, {}, "1", 0, verbose)
    {
        driverName = QStringLiteral("TEST");
    }

    int do_PTZ(QString, bool, float, float, float, int, int, int, int, int) override { return 1; }
    QString capabilities() override { return QStringLiteral("joystick"); }

    QString base() const { return proto + "://" + ip + ":" + port; }
    void setCommand(const QString &command) { currentCommand = command; }
    bool isRequestFinished() const { return requestFinished; }
    PtzJobWorker *jobWorker() const { return worker.data(); }
    QThread *jobThread() const { return workerThread; }
    bool readsErrorPages = false;

protected:
    bool readsHttpErrorReplies() const override { return readsErrorPages; }
};

} // namespace ptztest
