#pragma once

#include "export/transfer/Presentation_Interface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

class ZTDownload_encode_data;

// The transfer row that follows one range download (ZTDownload_encode_data):
// it starts the worker, shows the encoding position as its progress and
// turns the worker's end, errors and messages into row states. The transfer
// window hands the worker from row to row (takeWorker, setWorker); the row
// holding it when it succeeds or goes releases it (releaseWorker).
class DownloadEncodeItem_Presentation : public Presentation_Interface
{
    Q_OBJECT
public:
    DownloadEncodeItem_Presentation(QWidget *window, const QString &fileName);
    ~DownloadEncodeItem_Presentation() override;

    void init() override;
    void setFinished() override;
    void setStarted() override;
    bool isPaused() const override { return m_paused; }
    QString fileName() const override { return m_fileName; }
    void updateInfoLabel() override;

    ZTDownload_encode_data *worker() const { return m_worker; }
    void setWorker(ZTDownload_encode_data *worker) { m_worker = worker; }
    // The worker, which this row no longer holds.
    ZTDownload_encode_data *takeWorker();
    // Stops the worker and deletes it once its thread is over.
    static void releaseWorker(ZTDownload_encode_data *worker);
    void setErrorState(bool on);
    void setFileName(const QString &fileName);
    int totalSeconds() const { return m_totalSeconds; }

public slots:
    void finished();
    void frame_downloaded_encoded(QString current_timestamp, QString end_timestamp);
    void generic_message(QString message);
    void start_downloading_item();
    void error(QNetworkReply::NetworkError code) override;
    void error(int code);
    void stop_button();
    void stop() override;
    void downloadReadyRead() override;
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal) override;
    void metaDataChanged() override;
    void tryAgain() override;
    void open() override;
    void openRep() override;

signals:
    void statusChanged();
    void stop_button_pressed();
    void tryAgainFromError(QString type);

private:
    void failWith(const QString &text);

    ZTDownload_encode_data *m_worker = nullptr;
    QString m_fileName;
    QString m_declaredTotal; // always empty: the worker reports no size
    qint64 m_bytesReceived = 0;
    QElapsedTimer m_transferClock;
    QFile m_output;
    int m_totalSeconds = -1;
    bool m_paused = false;
    bool m_startedWorker = false;      // this row has started the worker's thread
    bool m_previousRunSettled = false; // an earlier run's end was waited for
    bool m_startDue = false;           // the start after that end is still to come
};
