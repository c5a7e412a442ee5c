/*
 * Downloads one URL with libcurl on its own thread and stores the body in the owner's output file.
 * libcurl's callbacks feed the object during the transfer: header lines set the status, content
 * type and digest, and body chunks are judged by them before being hashed and written to a part
 * file. Once the transfer is over, getData() checks the result and moves the part file over the
 * target. Two atomic flags steer this: m_stop ends the transfer, and m_error lets a single failure
 * through to the owner and blocks the steps that follow it.
 */
#include "export/download/ZTDownload_thread.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "media/CurlHandles.h"
#include "platform/AtomicFile.h"
#include "export/download/ZTDownloadTarget.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kLog = QStringLiteral("ZTDownload thread :: ");

void info(const QString &text) { logMessage("[INFO] " + kLog + text); }
void warn(const QString &text) { logMessage("[WARN] " + kLog + text); }
void error(const QString &text) { logMessage("[ERROR] " + kLog + text); }

// Header names are case-insensitive in HTTP; servers write "Content-type"
// as often as "Content-Type".
bool hasHeader(const QByteArray &line, const char *name)
{
    // Finds the name anywhere in the line; callers include the colon in it.
    return line.toLower().contains(QByteArray(name).toLower());
}

bool verboseTransfers()
{
    // Turns on libcurl's own trace for versions marked ".DEV" or ".patch".
    const QString version = Http_singleton::instance()->version();
    return version.contains(".DEV") || version.contains(".patch");
}

} // namespace

ZTDownload_thread::ZTDownload_thread(ZTDownloadTarget *owner, const QString &url)
    : QThread(nullptr), m_owner(owner), m_url(url)
{
}

ZTDownload_thread::~ZTDownload_thread() = default;

// Returns without waiting. The transfer notices the flag at libcurl's next progress call, and body
// chunks that arrive before then are ignored.
void ZTDownload_thread::setStop() { m_stop.store(true); }

void ZTDownload_thread::run() { getData(m_url); }

void ZTDownload_thread::configure(CURL *easy, const QByteArray &url)
{
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Keeps libcurl from following a URL into its other protocols, such as file.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (url.contains("https://")) {
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 604800L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        const QByteArray caFile = DeploymentSettings::value("tls/ca_file").toUtf8();
        // Without a configured file, libcurl's default certificate store stays in use;
        // verification is on in both cases.
        if (!caFile.isEmpty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ZTDownload_thread::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ZTDownload_thread::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ZTDownload_thread::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // libcurl leaves the progress callback uncalled by default. It is the way setStop() interrupts
    // a transfer, so switching it off would also disable stopping.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    // There is no limit on the total time, since a large file may take long. Instead a transfer
    // that stays below 1 byte per second for m_lowSpeedTime seconds is given up.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_lowSpeedTime);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    // Redirects are not followed, so a 3xx answer is the final one and its status is judged like
    // the others.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty string, unlike no setting, also makes libcurl ignore proxies named in the
    // environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_VERBOSE, verboseTransfers() ? 1L : 0L);
}

void ZTDownload_thread::getData(const QString &url)
{
    info("get data with libcurl :: " + url);
    m_headerText.clear();
    // Starts at 1 so that transferLoop() makes its first pass; libcurl then keeps the value up to
    // date.
    m_running = 1;
    {
        CurlEasyPtr easy(curl_easy_init());
        CurlMultiPtr multi(curl_multi_init());
        if (!easy || !multi) {
            reportError("Erreur de téléchargement");
            return;
        }
        const QByteArray target = url.toUtf8();
        configure(easy.get(), target);
        // Declared last so that it is destroyed first, while both handles still exist. The end of
        // this block also guarantees that no callback touches the file during the checks below.
        CurlMultiTransfer transfer(multi.get(), easy.get());
        info("get stream :: get data");
        transferLoop(multi.get());
        info(QString("get stream :: curl handle cleanup :: %1").arg(m_running));
    }
    // An answer without body never met the status check of onBody.
    if (!statusAccepted())
        reportError(refusedStatusMessage({}));
    // Comes before the checks, so that a partial file is neither read, compared nor moved to the
    // target.
    if (m_stop.load() || m_error.load())
        removeFailedOutput();
    if (m_digest.isEmpty())
        checkBodyWithoutDigest();
    if (!m_error.load() && !digestMatches()) {
        removeFailedOutput();
        reportError("Fichier corrompu : empreinte SHA-256 différente de celle annoncée");
    }
    if (!m_error.load())
        commitOutput();
    // Tested again because commitOutput() can itself fail and report an error.
    if (!m_error.load())
        emit download_finished(m_digest);
}

void ZTDownload_thread::transferLoop(CURLM *multi)
{
    while (m_running != 0) {
        CURLMcode mc = curl_multi_perform(multi, &m_running);
        // Waits for network activity, at most one second, so the loop does not spin. Once nothing
        // runs any more the wait is skipped and the final message is read straight away.
        if (mc == CURLM_OK && m_running)
            mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            const QString text = QString::fromUtf8(curl_multi_strerror(mc));
            error("get stream :: break after mc :: " + text);
            reportError(text);
            return;
        }
        int pending = 0;
        // curl_multi_perform() reports trouble of the multi handle only; how the transfer itself
        // ended arrives here as a message.
        while (CURLMsg *msg = curl_multi_info_read(multi, &pending)) {
            const QString text = QString::fromUtf8(curl_easy_strerror(msg->data.result));
            if (msg->msg != CURLMSG_DONE) {
                warn("get stream :: transfer not completed :: " + text);
                continue;
            }
            if (msg->data.result != CURLE_OK) {
                error("get stream :: transfer not completed :: " + text);
                reportError(text);
                break;
            }
            info("get stream :: transfer completed :: " + text);
        }
    }
}

void ZTDownload_thread::reportError(const QString &message)
{
    // The first report wins. A refused status, for instance, is reported by onBody(), which then
    // stops the transfer; the abort that libcurl returns for it would otherwise replace the useful
    // text.
    if (m_error.exchange(true))
        return;
    emit download_error(m_url, message);
}

void ZTDownload_thread::removeFailedOutput()
{
    // Only what this transfer wrote: the output file object may still carry
    // the name of a file that was there before.
    if (!m_owner || !m_partOpened)
        return;
    QFile &file = m_owner->outputFile();
    info("item finished :: file in error, delete it :: " + file.fileName());
    file.close();
    const bool removed = !file.fileName().isEmpty() && file.remove();
    // Makes a second call do nothing, and tells digestMatches() and commitOutput() that there is
    // no file left to handle.
    m_partOpened = false;
    info(QString("item finished :: file in error, delete :: %1").arg(removed ? 1 : 0));
}

bool ZTDownload_thread::digestMatches()
{
    const QString announced = m_digest.trimmed();
    // With no digest announced, or no file written, there is nothing to compare, and that counts
    // as a match.
    if (announced.isEmpty() || !m_partOpened)
        return true;
    const QString written = QString::fromLatin1(m_written.result().toHex());
    // The comparison is between hexadecimal texts, and upper or lower case makes no difference.
    if (announced.compare(written, Qt::CaseInsensitive) == 0)
        return true;
    error("item finished :: digest mismatch :: " + announced + " :: " + written);
    return false;
}

void ZTDownload_thread::commitOutput()
{
    if (!m_owner || !m_partOpened)
        return;
    QFile &file = m_owner->outputFile();
    const QString part = file.fileName();
    // Closed before the move, and because setFileName() below needs a closed file.
    file.close();
    m_partOpened = false;
    QString reason;
    if (!movePartFileOver(part, m_target, &reason)) {
        error("output ERROR renaming :: " + reason);
        QFile::remove(part);
        reportError(QString("Erreur à l'enregistrement : %1").arg(reason));
        return;
    }
    // The owner's file object carried the part file's name until here; from now on it names the
    // finished file.
    file.setFileName(m_target);
}

QString ZTDownload_thread::refusedStatusMessage(const QByteArray &body) const
{
    if (m_contentType.contains("json")) {
        // Going through a variant accepts the code as a number or as a string. With status 404 and
        // code 12 the text is "Erreur HTTP 404 : 12"; a body that is empty or does not parse gives
        // the general text instead.
        const QString code = QJsonDocument::fromJson(body).object().value("ZTRETURN_CODE").toVariant().toString();
        if (!code.isEmpty())
            return QString("Erreur HTTP %1 : %2").arg(m_status).arg(code);
    }
    return QString("Erreur HTTP %1 : le serveur n'a pas envoyé le fichier").arg(m_status);
}

void ZTDownload_thread::checkBodyWithoutDigest()
{
    QFile *file = m_owner ? &m_owner->outputFile() : nullptr;
    if (file && file->isOpen() && file->isReadable()) {
        // The first line of what was just written is read back through the same file object, as a
        // server may send an error text in place of the file. When a digest was announced, its
        // comparison takes the place of this check.
        file->seek(0);
        const QByteArray line = file->readLine();
        if (line.isEmpty())
            warn("item finished :: line is empty");
        if (line.contains("Error")) {
            info("item finished :: file in error, delete it");
            m_error.store(true);
            file->close();
            file->remove();
            m_partOpened = false;
            emit download_error(m_url, "Fichier vide");
        }
        return;
    }
    if (m_error.load())
        return;
    warn("item finished :: output not open");
    reportError("Fichier non lisible");
}

size_t ZTDownload_thread::headerCallback(char *data, size_t size, size_t count, void *self)
{
    const size_t length = size * count;
    static_cast<ZTDownload_thread *>(self)->onHeader(QByteArray(data, qsizetype(length)));
    // libcurl treats any other count as a failure and aborts the transfer.
    return length;
}

void ZTDownload_thread::onHeader(const QByteArray &line)
{
    m_headerText.append(line);
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after an interim one): its own headers count.
        const QList<QByteArray> parts = line.simplified().split(' ');
        // "HTTP/1.1 200 OK" gives 200; a status line without a second word gives 0.
        m_status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        m_contentType.clear();
        m_digest.clear();
        return;
    }
    if (hasHeader(line, "Content-Type:"))
        m_contentType = QString::fromLatin1(line);
    if (hasHeader(line, "Content-Digest:")) {
        QString digest = QString::fromLatin1(line);
        const qsizetype colon = digest.indexOf(':');
        digest = digest.mid(colon + 1);
        if (digest.startsWith(' '))
            digest.remove(0, 1);
        // "Content-Digest: sha-256=ab12" leaves "ab12". The line ending is still attached and goes
        // when digestMatches() trims the text.
        if (digest.startsWith("sha-256="))
            digest.remove(0, 8);
        m_digest = digest;
    }
}

size_t ZTDownload_thread::writeCallback(char *data, size_t size, size_t count, void *self)
{
    const size_t length = size * count;
    static_cast<ZTDownload_thread *>(self)->onBody(data, length);
    // The full length is returned even when the chunk was ignored or refused, so that the transfer
    // ends through the progress callback and not as a write error.
    return length;
}

void ZTDownload_thread::onBody(const char *data, size_t size)
{
    if (m_stop.load() || !m_owner)
        return;
    if (!data) {
        error("get stream :: buffer curl is null");
        return;
    }
    // Tested before the content type, so the body of a refused answer never reaches the output
    // file. The stop set below keeps later chunks from being judged again.
    if (!statusAccepted()) {
        warn(QString("read stream :: status :: %1").arg(m_status));
        m_stop.store(true);
        reportError(refusedStatusMessage(QByteArray(data, qsizetype(size))));
        emit statusChanged();
        return;
    }
    // "text/html" is taken for an error page, while "application/octet-stream" or an answer
    // without a content type is taken for the file.
    const bool errorBody = !m_contentType.isEmpty() && !m_contentType.contains("force-download") &&
                           !m_contentType.contains("application");
    if (errorBody) {
        onErrorBody(QByteArray(data, qsizetype(size)));
        return;
    }
    onFileContent(data, size);
}

void ZTDownload_thread::onErrorBody(const QByteArray &chunk)
{
    warn("read stream :: content type :: " + m_contentType);
    QString message = "Erreur de téléchargement";
    if (m_contentType.contains("html")) {
        const QByteArray firstLine = chunk.left(chunk.indexOf('\n'));
        message = firstLine.contains("500 Internal Server Error") ? "Server error 500" : "IO FAILED";
    } else if (m_contentType.contains("json")) {
        const QString code = QJsonDocument::fromJson(chunk).object().value("ZTRETURN_CODE").toVariant().toString();
        logMessage("[INFO] ZTDownload thread :: ZTRETURN_CODE + " + code);
        if (!code.isEmpty())
            message = code;
    }
    m_stop.store(true);
    reportError(message);
    emit statusChanged();
}

void ZTDownload_thread::onFileContent(const char *data, size_t size)
{
    QFile &file = m_owner->outputFile();
    // The part file is opened at the first accepted chunk, so a refused answer or error page
    // creates none. The target name is fixed at that moment and used again by commitOutput().
    if (!m_partOpened) {
        const QString name = m_owner->fileName();
        if (name.isEmpty())
            return;
        info("read stream :: output set filename : " + name);
        m_target = name;
        file.close();
        // Unbuffered, so that a full disk fails the write that meets it
        // instead of a later flush nobody checks.
        QString reason;
        std::error_code code;
        if (!openPartFileBeside(file, name, &reason, &code)) {
            error("output ERROR opening :: " + reason);
            m_stop.store(true);
            // A disk without a free inode refuses the new file with the
            // same code as a full one.
            reportError(QString("Erreur à l'ouverture du fichier : %1").arg(isDiskFull(code) ? "disque plein" : reason));
            return;
        }
        m_partOpened = true;
        emit statusChanged();
    }
    // Hashed as received, so the digest is ready at the end without reading the file back.
    m_written.addData(QByteArrayView(data, qsizetype(size)));
    if (!writeAll(file, data, qint64(size))) {
        error("output ERROR writing :: " + file.errorString());
        // The part file is not removed here but in getData(), once libcurl has finished.
        m_stop.store(true);
        reportError(QString("Erreur à l'enregistrement : %1").arg(writeFailureText(file)));
    }
}

QString ZTDownload_thread::writeFailureText(const QFile &file)
{
    // Qt marks a full disk (and only that) as a resource error.
    if (file.error() == QFileDevice::ResourceError)
        return "disque plein";
    return file.errorString();
}

int ZTDownload_thread::progressCallback(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    // A value other than 0 makes libcurl abort the transfer.
    return static_cast<ZTDownload_thread *>(self)->onProgress(qint64(dlNow), qint64(dlTotal)) ? 0 : 1;
}

bool ZTDownload_thread::onProgress(qint64 received, qint64 total)
{
    if (m_stop.load()) {
        info("progress_callback :: stop thread detected");
        return false;
    }
    // The total is 0 as long as libcurl does not know the size, so a receiver must not divide by
    // it unchecked.
    emit downloadProgress(received, total);
    return true;
}
