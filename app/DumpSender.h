#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Carries out what the crash-report dialog decided: sends the dump, the log
// and the user's words to the crash-report service as one multipart form
// (and deletes or empties what the service confirms), or discards the dump
// and the log at once. One sender per decision; it lives on with its request
// after the dialog has closed. GUI thread only.
class DumpSender : public QObject
{
    Q_OBJECT
public:
    // "https://" + the deployment setting "crash/host" + "/traitement".
    explicit DumpSender(QObject *parent = nullptr);

    void setComment(const QString &comment);
    void setEmail(const QString &email);
    // Builds and posts the request; returns at once.
    void send(const QString &dumpPath);
    // Deletes the dump and its ".meta" twin and empties the log file.
    void removeDump(const QString &dumpPath);
    // Deletes the ".meta" twin of a dump path.
    static void removeFile(const QString &dumpPath);
    void restartApplication();
    void restartApplication(bool quitAfterwards);

    int byteArraySize() const { return int(m_unused.size()); }
    QUrl endpoint() const { return m_endpoint; }

    // The fixed multipart boundary.
    static QByteArray boundary();
    // The log file of the per-user folder (a custom log folder is not used).
    static QString logFilePathForReport();
    // The ".meta" twin of a dump path; empty when it does not end in ".dmp".
    static QString metaFileOf(const QString &dumpPath);

    // What a service answer confirms (both forms of the answer).
    struct Verdict
    {
        bool dumpAccepted = false;
        bool logAccepted = false;
    };
    static Verdict readVerdict(const QByteArray &answer, bool haveDumpPath, const QString &logFileName);

    // The body of the form from its parts; a part missing from the input
    // (null) is left out.
    static QByteArray buildBody(const QList<QPair<QString, QString>> &fields, const QString &dumpFileName,
                                const QByteArray &dumpBytes, bool haveDump, const QString &logPath,
                                const QByteArray &logBytes, bool haveLog);

signals:
    void uploadProgress(qint64 sent, qint64 total);
    // The request has ended and its answer has been handled, whatever it
    // was.
    void requestEnded();

public slots:
    void slot_send_request_finished();
    void slot_uploadprogress(qint64 sent, qint64 total);
    void slot_error(QNetworkReply::NetworkError code);
    void slot_manager_request_finished(QNetworkReply *reply);

private:
    static void emptyLogFile();
    void handleAnswer();

    QUrl m_endpoint;
    QString m_dumpPath;
    QString m_programPath;
    QString m_email;
    QString m_comment;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_unused;
};
