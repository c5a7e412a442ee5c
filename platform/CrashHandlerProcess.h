#pragma once

#include <QString>
#include <QStringList>

namespace crashpad {

// Starts the handler program with `arguments` plus "--client-fd=3": its end
// of a fresh socket pair, as descriptor 3. Waits (bounded) for the handler's
// ready byte. Returns this process's end of the socket (close-on-exec), or -1
// when the handler could not be started or did not answer.
int spawnCrashHandler(const QString &program, const QStringList &arguments);

} // namespace crashpad
