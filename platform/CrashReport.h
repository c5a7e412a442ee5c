#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The report the dying process sends to the handler program, and the dump
// the handler makes of it.
//
// The stream the handler reads from its client socket:
//   "VZHELLO" line, then "key: value" lines (pid, executable, version),
//     sent when the catcher is installed;
//   "VZCRASH" line, then "key: value" lines (signal, code, address, tid,
//     time), a "backtrace:" line with one hexadecimal address a line, and a
//     "maps:" line followed by the process's memory map — sent by the signal
//     handler only. A stream without "VZCRASH" (the program ended normally)
//     gives no dump.
namespace crashpad {

inline constexpr char kHelloMarker[] = "VZHELLO\n";
inline constexpr char kCrashMarker[] = "VZCRASH\n";

struct CrashReport
{
    bool crashed = false;
    QString pid;
    QString executable;
    QString version;
    int signal = 0;
    QString code;
    QString address;
    QString tid;
    QString time;
    QList<quint64> frames;
    QByteArray maps;
};

// Reads what the client sent; crashed is false without a crash section.
CrashReport parseCrashReport(const QByteArray &stream);

// Name of a fatal signal ("SIGSEGV"); the number as text for others.
QString signalName(int signal);

// The text of the dump file: a readable header, the backtrace with each
// frame resolved to module + offset through the memory map, and the map.
QByteArray formatDump(const CrashReport &report);

// The ".meta" companion: "key=value" lines.
QByteArray formatMeta(const CrashReport &report);

// Writes <database>/new/<uuid>.dmp, then moves it with its ".meta" twin into
// <database>/pending/. Returns the dump's final path (empty on failure).
QString writeDumpFiles(const QString &database, const CrashReport &report);

} // namespace crashpad
