#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace crashpad {

// Client side of the out-of-process crash handler.
//
// The program only starts the handler; everything else (catching the fault,
// writing the dump under the database folder, keeping the database) is the
// handler's business. This client is deliberately small so that the handler
// program and the way it is started can change without touching callers:
// callers rely on the boolean result of StartHandler only.
//
// Contract with the handler executable (it also gets "--client-fd=N", the
// socket to this process, see CrashHandlerProcess.h):
//   <handler> --database=<database> --metrics-dir=<metricsDir>
//             [--url=<url>] [--annotation=<key>=<value>]...
//             [--attachment=<path>]... [<arguments>...]
// The handler outlives this object and keeps working for the rest of the
// process; this process's fatal signals are reported to it.
class CrashpadClient
{
public:
    // Starts `handler` with the database and metrics folders. Returns false
    // when the handler is not an executable file, could not be started or
    // did not report itself ready.
    // `url` empty: the handler uploads nothing. `restartable` asks the
    // handler to be started again should it die; `asynchronousStart` false
    // makes the call return only once the start has succeeded or failed
    // (the detached start always behaves that way).
    bool StartHandler(const QString &handler, const QString &database, const QString &metricsDir, const QString &url,
                      const QMap<QString, QString> &annotations, const QStringList &arguments, bool restartable,
                      bool asynchronousStart, const QStringList &attachments);

    // The command line StartHandler gives the handler (without the program).
    static QStringList handlerArguments(const QString &database, const QString &metricsDir, const QString &url,
                                        const QMap<QString, QString> &annotations, const QStringList &arguments,
                                        const QStringList &attachments);
};

} // namespace crashpad
