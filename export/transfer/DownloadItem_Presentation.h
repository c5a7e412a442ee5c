#pragma once

#include "export/download/RecordingPathInfo.h"
#include "export/transfer/Presentation_Interface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The transfer row of one HTTP download into one file, and the line the
// transfer window shows for a finished or failed job (display row). Server
// error answers (an HTML page, a JSON object with "ZTRETURN_CODE") fail the
// row with their text and never reach the file.
class DownloadItem_Presentation : public Presentation_Interface
{
    Q_OBJECT
public:
    DownloadItem_Presentation(QNetworkAccessManager *manager, const QString &url, bool askForSaveName,
                              QWidget *parent, const QString &fileName, const QString &declaredTotalKb);
    DownloadItem_Presentation(QNetworkReply *reply, bool askForSaveName, QWidget *parent, const QString &fileName);
    // A display row: a finished job's line with its open buttons.
    DownloadItem_Presentation(QWidget *window, const QString &fileName);
    ~DownloadItem_Presentation() override;

    void init() override;
    void setFinished() override;
    void setStarted() override
    {
        m_finished = false;
        m_started = true;
    }
    bool isPaused() const override { return m_finished; }
    QString fileName() const override { return m_fileName; }
    void updateInfoLabel() override;

    // The derived default save path (see the implementation).
    QString getFileName();
    void setTargetPath(const QString &path) { m_fileName = path; }
    void setRecordingPath(const RecordingPathInfo &record)
    {
        m_recordingPath = record;
        m_recordingPathSet = true;
    }
    bool isProgressVisible() const;
    bool isSuccessful() const override { return !m_error && Presentation_Interface::isSuccessful(); }
    // A display row for a failed job: its text, no open buttons.
    void showFailure(const QString &text);

    // At most this many characters of a server's error page are shown.
    static constexpr int kShownErrorChars = 300;
    // The server's page as plain text, cut to the shown length.
    static QString errorPageText(const QByteArray &body);

public slots:
    void finished();
    void start_downloading_item();
    void downloadReadyRead() override;
    void error(QNetworkReply::NetworkError code) override;
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal) override;
    void metaDataChanged() override {}
    void stop() override;
    void tryAgain() override;
    void open() override;
    void openRep() override;

signals:
    void statusChanged();

private:
    void setupRow();
    void failWith(const QString &text);
    void issueRequest();
    void writeAvailable();

    QUrl m_url;
    QPointer<QNetworkReply> m_reply;
    QNetworkAccessManager *m_manager = nullptr;
    QString m_urlText;
    bool m_askForSaveName = false;
    qint64 m_bytesReceived = 0;
    QElapsedTimer m_transferClock;
    QString m_fileName;
    QString m_chosenSaveName;
    QFile m_output;
    QString m_declaredTotal;
    RecordingPathInfo m_recordingPath;
    bool m_recordingPathSet = false;
};
