/*
 * Supplies the crash tests with a temporary home, dumps of chosen age, access to the open dialogs
 * and a local report service. HomeOverride redirects HOME for its lifetime, and the file helpers
 * write below it. CrashReportService creates certificates, starts a Python server and then writes
 * settings that point at its port; the tests read back what the server recorded.
 */
#include "tests/app/CrashTestSupport.h"

#include "app/DumpSender.h"
#include "app/ReporterWidget.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace crashtest {

HomeOverride::HomeOverride() : m_previous(qgetenv("HOME"))
{
    qputenv("HOME", m_dir.path().toUtf8());
}

HomeOverride::~HomeOverride()
{
    qputenv("HOME", m_previous);
}

QString HomeOverride::database() const
{
    return m_dir.path() + "/.VEDavaza/crash_reports";
}

QString HomeOverride::logFile() const
{
    return m_dir.path() + "/.VEDavaza/ztlogfile.log";
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves only this function; the caller carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeDump(const QString &path, const QByteArray &content, const QDateTime &modified, bool withMeta)
{
    writeFile(path, content);
    if (withMeta)
        writeFile(path.left(path.size() - 4) + ".meta", "signal=11\n");
    QFile file(path);
    // The time is set last because writing would change it again. ReadWrite keeps the content,
    // whereas WriteOnly alone would truncate the file.
    file.open(QIODevice::ReadWrite);
    file.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QList<ReporterWidget *> openReporters()
{
    QList<ReporterWidget *> out;
    // Hidden dialogs are found as well, so a closed one counts until it is deleted.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *r = qobject_cast<ReporterWidget *>(w))
            out << r;
    }
    return out;
}

void deleteReporters()
{
    for (ReporterWidget *r : openReporters())
        delete r;
}

bool waitForAnswer(DumpSender *sender)
{
    // Works only while the reply is a child of the sender. Without one, no request is under way
    // and the answer is false.
    QNetworkReply *reply = sender->findChild<QNetworkReply *>();
    if (!reply)
        return false;
    // The signal has already been sent in this case, and a spy created now would wait for it until
    // the time is out.
    if (reply->isFinished())
        return true;
    // Connected after the sender's own slot: once it fires, the answer has
    // been handled.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return testsupport::waitUntil([&] { return finished.count() > 0; }, std::chrono::seconds(30));
}

QJsonObject answer(int status, const QString &contentType, const QByteArray &body)
{
    return QJsonObject{{"status", status}, {"content_type", contentType}, {"body", QString::fromUtf8(body)}};
}

CrashReportService::CrashReportService(const QString &dir, const QJsonArray &answers) : m_dir(dir)
{
    // Each early return leaves m_port at 0, which is how started() reports the failure.
    if (!testsupport::makeTestCertificates(dir))
        return;
    writeFile(dir + "/answers.json", QJsonDocument(answers).toJson());
    QDir().mkpath(dir + "/record");
    m_port = testsupport::startPythonServer(m_process, QString(VZ_SOURCE_DIR) + "/tests/app/crash_report_server.py",
                                            {"--cert", dir + "/server.pem", "--key", dir + "/server.key", "--record",
                                             dir + "/record", "--answers", dir + "/answers.json"});
    if (!m_port)
        return;
    // Written last because the port is known only once the server runs.
    testsupport::writeDeploymentSettings(
        dir, {{"crash/host", QString("127.0.0.1:%1").arg(m_port)}, {"tls/ca_file", dir + "/ca.pem"}});
}

CrashReportService::~CrashReportService()
{
    m_process.kill();
    m_process.waitForFinished();
}

QJsonObject CrashReportService::request(int index) const
{
    const QString path = m_dir + QString("/record/request-%1.json").arg(index);
    // The result of the wait is not used: after a timeout the file is missing, readFile() gives
    // nothing and the returned object is empty.
    testsupport::waitUntil([&] { return QFile::exists(path); }, std::chrono::seconds(30));
    return QJsonDocument::fromJson(readFile(path)).object();
}

int CrashReportService::requestCount() const
{
    // Counts what is there now, without waiting for requests still on their way.
    return int(QDir(m_dir + "/record").entryList({"request-*.json"}, QDir::Files).size());
}

} // namespace crashtest
