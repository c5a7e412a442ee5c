/*
 * Packs a crash dump, the log and a few text fields into a multipart form, posts it and cleans up
 * according to the reply. send() gathers the input and starts the request;
 * slot_send_request_finished() then has handleAnswer() turn the answer into a Verdict and delete
 * or empty the accepted files, before requestEnded() is emitted. The comment and email must be set
 * before send(), which also stores the dump path for the answer and the program path for
 * restartApplication(). removeDump() does the local cleanup without a request.
 */
#include "app/DumpSender.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "app/base/TlsConfiguration.h"
#include "app/base/UserFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QSysInfo>

namespace {

const char kCrlf[] = "\r\n";

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString systemText()
{
    return QSysInfo::productType() + "_" + QSysInfo::kernelVersion() + "_" + QSysInfo::currentCpuArchitecture();
}

// One per-file answer entry: "OK" in its status, or "ERROR" with code 4.
bool fileAccepted(const QJsonObject &entry)
{
    // "OK" is looked for first and wins if both words occur. A missing error code reads as -1, so
    // it cannot pass for 4.
    const QString status = entry.value("status").toString();
    if (status.contains("OK"))
        return true;
    if (!status.contains("ERROR"))
        return false;
    return entry.value("status_info").toObject().value("error_code").toInt(-1) == 4;
}

} // namespace

DumpSender::DumpSender(QObject *parent)
    : QObject(parent), m_endpoint("https://" + DeploymentSettings::value("crash/host") + "/traitement")
{
}

void DumpSender::setComment(const QString &comment)
{
    m_comment = comment;
}

void DumpSender::setEmail(const QString &email)
{
    m_email = email;
}

QByteArray DumpSender::boundary()
{
    // The Content-Type header and the body both take the boundary from here; they must agree or
    // the receiver cannot split the parts.
    return "---------------------------10757404324422";
}

QString DumpSender::logFilePathForReport()
{
    return userFolderPath() + "/" + Http_singleton::instance()->logFileName();
}

QString DumpSender::metaFileOf(const QString &dumpPath)
{
    if (!dumpPath.endsWith(".dmp", Qt::CaseInsensitive))
        return {};
    // Cuts the four characters of the extension whatever their case: "a.DMP" gives "a.meta".
    return dumpPath.left(dumpPath.size() - 4) + ".meta";
}

void DumpSender::removeFile(const QString &dumpPath)
{
    const QString meta = metaFileOf(dumpPath);
    if (!meta.isEmpty())
        QFile::remove(meta);
}

void DumpSender::emptyLogFile()
{
    QFile log(logFilePathForReport());
    // Append mode opens the file without truncating it, so resize(0) does the emptying. A missing
    // file is created empty.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.resize(0);
}

// Each part opens with "--" and the boundary, followed by its headers, a blank line and the
// content; the closing line adds a second "--". The have flags decide whether a file part appears,
// not the byte count, so an empty file that could be opened still gets a part.
QByteArray DumpSender::buildBody(const QList<QPair<QString, QString>> &fields, const QString &dumpFileName,
                                 const QByteArray &dumpBytes, bool haveDump, const QString &logPath,
                                 const QByteArray &logBytes, bool haveLog)
{
    const QByteArray separator = "--" + boundary() + kCrlf;
    QByteArray body;
    for (const auto &field : fields) {
        body += separator;
        body += "Content-Disposition: form-data; name=\"" + field.first.toUtf8() + "\"" + kCrlf + kCrlf;
        body += field.second.toUtf8() + kCrlf;
    }
    if (haveDump) {
        body += separator;
        body += "Content-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"" + dumpFileName.toUtf8() +
                "\"" + kCrlf;
        body += QByteArray("Content-Type: application/octet-stream") + kCrlf + kCrlf;
        body += dumpBytes + kCrlf;
    }
    if (haveLog) {
        body += separator;
        body +=
            "Content-Disposition: form-data; name=\"upload_file_log\"; filename=\"" + logPath.toUtf8() + "\"" + kCrlf;
        body += QByteArray("Content-Type: application/octet-stream") + kCrlf + kCrlf;
        body += logBytes + kCrlf;
    }
    body += "--" + boundary() + "--" + kCrlf;
    return body;
}

void DumpSender::send(const QString &dumpPath)
{
    m_dumpPath = dumpPath;
    const Http_singleton *context = Http_singleton::instance();
    m_programPath = QCoreApplication::applicationDirPath() + "/" + context->appFolderName();
    const QString product = context->displayProductName();
    const QString version = context->version().isEmpty() ? QString("1.0.0") : context->version();

    // A dump that cannot be opened does not stop the report: the form goes out without it, and
    // likewise for the log.
    QFile dump(dumpPath);
    const bool haveDump = !dumpPath.isEmpty() && dump.open(QIODevice::ReadOnly);
    const QByteArray dumpBytes = haveDump ? dump.readAll() : QByteArray();
    QFile log(logFilePathForReport());
    const bool haveLog = log.open(QIODevice::ReadOnly);
    // The log goes out re-encoded as UTF-8; its digest is that of the bytes
    // sent, so that the service can check what it received.
    const QByteArray logBytes = haveLog ? QString::fromUtf8(log.readAll()).toUtf8() : QByteArray();

    QList<QPair<QString, QString>> fields;
    fields << qMakePair(QString("os"), "OS " + systemText());
    fields << qMakePair(QString("product_name"), product);
    fields << qMakePair(QString("version"), version);
    if (haveDump)
        fields << qMakePair(QString("dumpdate"), QFileInfo(dumpPath).lastModified().toString("yyyy-MM-dd HH:mm:ss"));
    if (!m_email.isEmpty())
        fields << qMakePair(QString("email"), m_email);
    if (!m_comment.isEmpty())
        fields << qMakePair(QString("comment"), m_comment);
    if (haveLog)
        fields << qMakePair(QString("sha_log"), sha256Hex(logBytes));
    // Without a dump, sha_dump carries the log's digest and so equals sha_log. With neither file
    // the field is left out.
    if (haveDump || haveLog)
        fields << qMakePair(QString("sha_dump"), sha256Hex(haveDump ? dumpBytes : logBytes));
    for (const auto &field : fields)
        logMessage("add to header    :: " + field.first + "/" + field.second);

    // baseName() stops at the first dot, so "a.b.dmp" is sent as "a.dmp".
    const QByteArray body = buildBody(fields, QFileInfo(dumpPath).baseName() + ".dmp", dumpBytes, haveDump,
                                      log.fileName(), logBytes, haveLog);
    QNetworkRequest request(m_endpoint);
    request.setSslConfiguration(tlsClientConfiguration());
    request.setRawHeader("Referer", m_endpoint.toString().toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary());
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));

    // The manager is a child of the sender, so the sender must live until the reply has finished.
    m_manager = new QNetworkAccessManager(this);
    m_reply = m_manager->post(request, body);
    connect(m_reply, &QNetworkReply::finished, this, &DumpSender::slot_send_request_finished);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &DumpSender::slot_uploadprogress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DumpSender::slot_error);
}

// Missing or mistyped JSON values turn into empty ones, so an unreadable answer ends with both
// flags false.
DumpSender::Verdict DumpSender::readVerdict(const QByteArray &answer, bool haveDumpPath, const QString &logFileName)
{
    Verdict verdict;
    const QJsonObject root = QJsonDocument::fromJson(answer).object();
    const QJsonObject datas = root.value("datas").toObject();
    // Without a filled "datas" object, the answer is read as one entry per uploaded file.
    if (datas.isEmpty()) {
        verdict.dumpAccepted = fileAccepted(root.value("upload_file_minidump").toObject());
        verdict.logAccepted = fileAccepted(root.value("upload_file_log").toObject());
        return verdict;
    }
    // In this layout a file is accepted when its name is listed: the dump by its extension, the
    // log by containing the log's file name.
    const QJsonArray uploads = datas.value("debug").toObject().value("uploads").toArray();
    for (const QJsonValue &upload : uploads) {
        const QString name = upload.toString();
        if (name.endsWith(".dmp", Qt::CaseInsensitive))
            verdict.dumpAccepted = true;
        if (name.contains(logFileName, Qt::CaseInsensitive))
            verdict.logAccepted = true;
    }
    // An OK status with an empty or missing list counts as a general confirmation:
    // {"datas":{"status":"ok"}} sets logAccepted, and sets dumpAccepted only if send() was given a
    // path.
    if (datas.value("status").toString().contains("OK", Qt::CaseInsensitive) && uploads.isEmpty()) {
        verdict.dumpAccepted = haveDumpPath;
        verdict.logAccepted = true;
    }
    return verdict;
}

void DumpSender::slot_send_request_finished()
{
    // The files are dealt with before the signal, so a receiver that restarts or quits finds that
    // work done.
    handleAnswer();
    emit requestEnded();
}

void DumpSender::handleAnswer()
{
    if (!m_reply)
        return;
    const QByteArray answer = m_reply->readAll();
    logMessage("ZTDumpSender :: send_request_finished + " + QString::fromUtf8(answer));
    // A failed request (no connection, TLS refused, an HTTP error status)
    // confirms nothing, whatever its body says.
    if (m_reply->error() != QNetworkReply::NoError)
        return;
    const Verdict verdict = readVerdict(answer, !m_dumpPath.isEmpty(), Http_singleton::instance()->logFileName());
    // A dump that was not accepted stays on disk with its ".meta" file, even when the log is
    // emptied below.
    if (verdict.dumpAccepted) {
        logMessage("ZTDumpSender :: send_request_finished :: DUMPFILE IS OK + " + m_dumpPath);
        if (QFile::exists(m_dumpPath))
            QFile::remove(m_dumpPath);
        removeFile(m_dumpPath);
    }
    if (verdict.logAccepted)
        emptyLogFile();
}

void DumpSender::removeDump(const QString &dumpPath)
{
    logMessage("ZTDumpSender :: remove dump :: check file " + dumpPath);
    // A dump that is already gone still has its ".meta" file removed and the log emptied.
    if (QFile::exists(dumpPath)) {
        logMessage("ZTDumpSender :: remove dump :: remove file " + dumpPath);
        QFile::remove(dumpPath);
    }
    removeFile(dumpPath);
    emptyLogFile();
}

void DumpSender::restartApplication()
{
    QProcess::startDetached(m_programPath, {});
}

void DumpSender::restartApplication(bool quitAfterwards)
{
    // The detached new instance is launched before quit() is called, so the two can overlap for a
    // moment.
    restartApplication();
    if (quitAfterwards)
        QCoreApplication::quit();
}

void DumpSender::slot_uploadprogress(qint64 sent, qint64 total)
{
    logMessage("ZTDumpSender :: upload progress " + QString::number(sent) + " / " + QString::number(total));
}

void DumpSender::slot_error(QNetworkReply::NetworkError code)
{
    // Logging is enough here: finished() follows the error, and handleAnswer() then keeps the
    // files.
    logMessage(QString("ZTDumpSender :: slot_error %1").arg(int(code)));
}

void DumpSender::slot_manager_request_finished(QNetworkReply *reply)
{
    Q_UNUSED(reply);
}
