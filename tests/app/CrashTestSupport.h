#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class DumpSender;
class ReporterWidget;

namespace crashtest {

// Points the home folder (and so the per-user folder, the crash database and
// the log file) at a fresh temporary folder for the test's life.
class HomeOverride
{
public:
    HomeOverride();
    ~HomeOverride();
    QString home() const { return m_dir.path(); }
    QString database() const;
    QString logFile() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Writes a dump (and its ".meta" twin unless told otherwise) with the given
// modification time; returns the dump's path.
QString writeDump(const QString &path, const QByteArray &content, const QDateTime &modified, bool withMeta = true);
void writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
QString sha256Hex(const QByteArray &bytes);

// The crash-report dialogs that are open (top-level, not yet deleted).
QList<ReporterWidget *> openReporters();
void deleteReporters();

// Runs the event loop until the sender's request has been answered and
// handled (or the time is out).
bool waitForAnswer(DumpSender *sender);

// An answer of the test service.
QJsonObject answer(int status, const QString &contentType, const QByteArray &body);

// The local crash-report service (tests/app/crash_report_server.py) over
// HTTPS with a test CA made by openssl, and the deployment settings that
// lead the program to it.
class CrashReportService
{
public:
    CrashReportService(const QString &dir, const QJsonArray &answers);
    ~CrashReportService();
    bool started() const { return m_port != 0; }
    // The check record of request i (waits for it); empty when none came.
    QJsonObject request(int index) const;
    int requestCount() const;

private:
    QString m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace crashtest
