/*
 * Turns the byte stream of a dying process into a CrashReport, and that report into a dump file
 * with its companion. parseCrashReport cuts the stream at the two markers and fills one report
 * from both parts; fields that did not arrive keep their defaults, so a stream that was cut short
 * still parses. The memory map stays raw bytes until formatDump parses it to resolve the frames.
 * writeDumpFiles does not look at the crashed flag, so its caller decides whether a dump is due.
 */
#include "platform/CrashReport.h"

#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QUuid>

#include <csignal>

namespace crashpad {
namespace {

// "key: value" of one line; false when the line has no such form.
bool splitField(const QByteArray &line, QByteArray *key, QByteArray *value)
{
    // The first ": " splits the line, so a value may contain the separator too. An empty key is
    // refused, an empty value is kept.
    const int colon = line.indexOf(": ");
    if (colon <= 0)
        return false;
    *key = line.left(colon);
    *value = line.mid(colon + 2);
    return true;
}

void readHello(const QByteArray &section, CrashReport *report)
{
    for (const QByteArray &line : section.split('\n')) {
        QByteArray key, value;
        if (!splitField(line, &key, &value))
            continue;
        if (key == "pid")
            report->pid = QString::fromUtf8(value);
        else if (key == "executable")
            report->executable = QString::fromUtf8(value);
        else if (key == "version")
            report->version = QString::fromUtf8(value);
    }
}

void readCrash(const QByteArray &section, CrashReport *report)
{
    const int mapsAt = section.indexOf("\nmaps:\n");
    // The cut keeps the newline that ends the last header line. The 7 skipped below is the length
    // of "\nmaps:\n", so the map starts at its first byte.
    const QByteArray head = mapsAt < 0 ? section : section.left(mapsAt + 1);
    if (mapsAt >= 0)
        report->maps = section.mid(mapsAt + 7);
    bool inBacktrace = false;
    for (const QByteArray &line : head.split('\n')) {
        if (line == "backtrace:") {
            inBacktrace = true;
            continue;
        }
        if (inBacktrace) {
            bool ok = false;
            // Base 16 accepts the "0x" prefix. The blank piece after the last newline fails to
            // convert and adds no frame.
            const quint64 address = line.toULongLong(&ok, 16);
            if (ok)
                report->frames << address;
            continue;
        }
        QByteArray key, value;
        if (!splitField(line, &key, &value))
            continue;
        if (key == "signal")
            report->signal = value.toInt();
        else if (key == "code")
            report->code = QString::fromUtf8(value);
        else if (key == "address")
            report->address = QString::fromUtf8(value);
        else if (key == "tid")
            report->tid = QString::fromUtf8(value);
        else if (key == "time")
            report->time = QString::fromUtf8(value);
    }
}

struct Mapping
{
    quint64 start = 0;
    quint64 end = 0;
    quint64 offset = 0;
    QString path;
};

QList<Mapping> parseMaps(const QByteArray &maps)
{
    QList<Mapping> out;
    for (const QByteArray &line : maps.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping without a path has only five fields and is left out, so an address inside it
        // resolves to "?".
        if (fields.size() < 6)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2)
            continue;
        Mapping m;
        m.start = range[0].toULongLong(nullptr, 16);
        m.end = range[1].toULongLong(nullptr, 16);
        m.offset = fields[2].toULongLong(nullptr, 16);
        // A path with blanks was split as well; its pieces are joined again with single blanks.
        m.path = QString::fromUtf8(fields.mid(5).join(' '));
        out << m;
    }
    return out;
}

QString resolveFrame(quint64 address, const QList<Mapping> &maps)
{
    for (const Mapping &m : maps) {
        // The end is exclusive. With start 0x1000, end 0x3000 and offset 0x2000, address 0x1234
        // gives 0x234 + 0x2000, printed as path+0x2234: a position in the file, independent of the
        // load address.
        if (address >= m.start && address < m.end)
            return m.path + "+0x" + QString::number(address - m.start + m.offset, 16);
    }
    return "?";
}

QString incidentTime(const CrashReport &report)
{
    bool ok = false;
    const qint64 seconds = report.time.toLongLong(&ok);
    if (!ok)
        return report.time;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

CrashReport parseCrashReport(const QByteArray &stream)
{
    CrashReport report;
    const int helloAt = stream.indexOf(kHelloMarker);
    const int crashAt = stream.indexOf(kCrashMarker);
    // Length -1 takes the rest of the stream, for a process that sent no crash section.
    if (helloAt >= 0)
        readHello(stream.mid(helloAt, crashAt < 0 ? -1 : crashAt - helloAt), &report);
    if (crashAt < 0)
        return report;
    report.crashed = true;
    // sizeof counts the terminating null, hence the - 1: the 8 bytes of the marker are skipped.
    readCrash(stream.mid(crashAt + int(sizeof(kCrashMarker)) - 1), &report);
    return report;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return QString::number(signal);
    }
}

QByteArray formatDump(const CrashReport &report)
{
    QString text;
    text += "VEDavaza crash dump\n";
    text += "Program: " + report.executable + "\n";
    text += "Version: " + report.version + "\n";
    text += "Process: " + report.pid + "\n";
    text += "Thread: " + report.tid + "\n";
    text += QString("Signal: %1 (%2), code %3\n").arg(report.signal).arg(signalName(report.signal), report.code);
    text += "Fault address: " + report.address + "\n";
    text += "Time: " + incidentTime(report) + "\n\n";
    text += "Backtrace:\n";
    const QList<Mapping> maps = parseMaps(report.maps);
    for (int i = 0; i < report.frames.size(); ++i) {
        const quint64 address = report.frames[i];
        // The resolved path is filled in last, so a "%1" within it stays as text. The address is
        // padded to 16 digits: 0x1234 becomes 0x0000000000001234.
        text += QString("#%1 0x%2 %3\n").arg(i).arg(address, 16, 16, QChar('0')).arg(resolveFrame(address, maps));
    }
    text += "\nMemory map:\n";
    // The map is appended as bytes, so path bytes that are not valid UTF-8 come through unchanged.
    return text.toUtf8() + report.maps;
}

QByteArray formatMeta(const CrashReport &report)
{
    QByteArray meta;
    meta += "pid=" + report.pid.toUtf8() + "\n";
    meta += "executable=" + report.executable.toUtf8() + "\n";
    meta += "version=" + report.version.toUtf8() + "\n";
    meta += "signal=" + QByteArray::number(report.signal) + "\n";
    meta += "time=" + report.time.toUtf8() + "\n";
    return meta;
}

QString writeDumpFiles(const QString &database, const CrashReport &report)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString fresh = database + "/new/" + name + ".dmp";
    const QString pending = database + "/pending/" + name;
    if (!QDir().mkpath(database + "/new") || !QDir().mkpath(database + "/pending"))
        return {};
    // The dump is written under "new" and moved once complete, with its
    // twin already beside it: whoever scans "pending" sees whole pairs only.
    if (!writeFileAtomically(fresh, formatDump(report)))
        return {};
    // The rename is tried only once the companion is written. If either step fails, both files are
    // removed so that no half pair stays behind.
    if (!writeFileAtomically(pending + ".meta", formatMeta(report)) || !QFile::rename(fresh, pending + ".dmp")) {
        QFile::remove(fresh);
        QFile::remove(pending + ".meta");
        return {};
    }
    return pending + ".dmp";
}

} // namespace crashpad
