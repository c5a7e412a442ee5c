#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;
class QProcess;

namespace testsupport {

// How long a helper program (a test server, the sample generator) may take
// to start or to run when the suite runs at twice the processor count with
// every core busy.
inline constexpr std::chrono::seconds kServerStartTimeout{120};
inline constexpr std::chrono::seconds kGeneratorTimeout{240};

// Runs the Qt event loop until pred() holds or the time runs out; returns
// whether it held.
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether no timer under owner runs: what owner does on its timers is done.
bool timersIdle(const QObject &owner);

// Runs a program to its end; returns its exit code (-1 when it could not
// start or timed out). Output goes into *out when given.
int runProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Starts a test server script with python3 and reads the "PORT <n>" line it
// prints first; returns the port, 0 when it did not start or said nothing.
quint16 startPythonServer(QProcess &process, const QString &script, const QStringList &args);

// Writes a deployment settings file into dir and points DeploymentSettings
// at it; returns its path. Keys are "group/key" = value.
QString writeDeploymentSettings(const QString &dir, const QList<QPair<QString, QString>> &values);

// A port on 127.0.0.1 that nothing listens on (free at the time of the call).
quint16 freePort();
// Whether something listens on the port of 127.0.0.1, seen without
// connecting to it (a server that accepts one connection keeps it).
bool isListening(quint16 port);

// Path of a program built by the project (e.g. "tools/vz-sample-export").
QString builtProgram(const QString &relativePath);

} // namespace testsupport
