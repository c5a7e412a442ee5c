#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QThread>

#include <curl/curl.h>

#include <atomic>

class ZTDownloadTarget;

// Downloads one URL into its owner's output file on a thread of its own
// (libcurl multi interface). Ends with download_finished carrying the digest
// the server announced in "Content-Digest: sha-256=" (empty when none), or
// with exactly one download_error. Error answers of the server (a status
// outside 2xx, an HTML page, a JSON error object, other non-file content)
// never reach the file.
//
// The body goes to a file of the worker's own beside the local path, moved
// over that path only once the transfer has ended well: a failed transfer
// removes that file and nothing else, so a file already at the path (an
// earlier item's, or the user's) stays as it was.
class ZTDownload_thread : public QThread
{
    Q_OBJECT
public:
    ZTDownload_thread(ZTDownloadTarget *owner, const QString &url);
    ~ZTDownload_thread() override;

    // From the owner's thread: end the transfer as soon as possible.
    void setStop();

    // Seconds below one byte per second after which the transfer is
    // abandoned (30 by default; tests shorten it).
    void setLowSpeedTime(long seconds) { m_lowSpeedTime = seconds; }

signals:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void download_finished(QString file_sha);
    void download_error(QString url, QString error_message);
    void statusChanged();

protected:
    void run() override;

private:
    void getData(const QString &url);
    void configure(CURL *easy, const QByteArray &url);
    void transferLoop(CURLM *multi);
    void removeFailedOutput();
    void checkBodyWithoutDigest();
    bool digestMatches();
    void commitOutput();
    bool statusAccepted() const { return m_status == 0 || (m_status >= 200 && m_status < 300); }
    QString refusedStatusMessage(const QByteArray &body) const;
    void reportError(const QString &message);
    void onHeader(const QByteArray &line);
    void onBody(const char *data, size_t size);
    void onErrorBody(const QByteArray &chunk);
    void onFileContent(const char *data, size_t size);
    static QString writeFailureText(const QFile &file);
    bool onProgress(qint64 received, qint64 total);

    static size_t headerCallback(char *data, size_t size, size_t count, void *self);
    static size_t writeCallback(char *data, size_t size, size_t count, void *self);
    static int progressCallback(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    // Worker's thread only while it runs.
    QByteArray m_headerText;
    QString m_contentType;
    QString m_digest;
    int m_status = 0; // of the last status line; 0 before one arrived
    // The local path the body is for, and whether this transfer created the
    // output file (under its own name beside that path).
    QString m_target;
    bool m_partOpened = false;
    // Of the bytes written, checked against the announced digest before the
    // file takes the local path.
    QCryptographicHash m_written{QCryptographicHash::Sha256};
    ZTDownloadTarget *m_owner;
    int m_running = -1;
    long m_lowSpeedTime = 30;
    // Set from the owner's thread.
    std::atomic<bool> m_stop{false};
    // Set on the worker's thread; read by the owner after the end.
    std::atomic<bool> m_error{false};
    const QString m_url;
};
