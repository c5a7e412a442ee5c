#pragma once

#include "export/download/RecordingPathInfo.h"
#include "export/download/ZTDownloadTarget.h"
#include "export/transfer/Presentation_Interface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <memory>

class ZTDownload_thread;

// A transfer row that downloads a list of files one after the other into a
// destination folder, each on its own worker. A failed file is retried after
// 1, 2, 4, 8 and 16 s, then given up; the row can be paused, stopped after a
// confirmation and restarted. Each finished file gets its SHA-256, and a
// file whose digest differs from the one the server announced is given up.
// The last failure shows, in the info label, the item, the worker's message
// and whether a file stayed at its path.
class DownloadMultiItems_Presentation : public Presentation_Interface, public ZTDownloadTarget
{
    Q_OBJECT
public:
    // The transfer window's constructor: a row made again from a finished or
    // failed one.
    DownloadMultiItems_Presentation(const QList<RecordingPathInfo> &pending, const QList<RecordingPathInfo> &done,
                                    const QString &destinationFolder);
    // A first run: waits for the window to start it.
    DownloadMultiItems_Presentation(const QList<RecordingPathInfo> &pending, const QString &destinationFolder);
    ~DownloadMultiItems_Presentation() override;

    void init() override;
    void setFinished() override;
    bool isPaused() const override { return m_stopRequested; }
    bool isSuccessful() const override;
    QString fileName() const override { return m_currentPath; }
    QFile &outputFile() override { return m_output; }
    void updateInfoLabel() override;

    QString destinationFolder() const { return m_destinationFolder; }
    QList<RecordingPathInfo> pendingItems() const { return m_pending; }
    QList<RecordingPathInfo> doneItems() const { return m_done; }
    QList<RecordingPathInfo> failedItems() const { return m_failed; }
    void setErrorFlag(bool on) { m_error = on; }
    void setTotalKb(qint64 kb) { m_expectedTotal = kb; }

    // The retry waits are this many milliseconds shifted by the attempt
    // (1000 by default; tests shorten them), and the workers' low-speed
    // limit in seconds.
    void setBackoffBaseMs(int ms) { m_backoffBaseMs = ms; }
    void setLowSpeedTime(long seconds) { m_lowSpeedTime = seconds; }

    // The address "?<query>" form used in log lines.
    static QString maskUrlQuery(const QString &url);
    // The address with "file_hash=1" added, unless it already names a
    // package or a digest request.
    static QString withFileHashRequest(const QString &url);

    using Presentation_Interface::error;

public slots:
    void finished();
    void start_downloading_item();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal) override;
    void stop() override;
    void tryAgain() override;
    void open() override;
    void openRep() override;
    void error(QString url, QString code);
    void item_finished(QString file_sha);
    void stop_button();
    void pause_button();
    void pause();
    void restartDownload();

signals:
    void statusChanged();
    void tryAgainFromError(QString type);

private:
    void construct(const QString &summary);
    void setupRow();
    void selectCurrentItem();
    void getDataWithLibcurl(const QString &url);
    void endWorker();
    void backoffTimeout();
    // Stores the item's digest; false when the announced one differs from
    // the file's.
    bool recordDigest(const QString &announced);
    void showStopped();
    int totalCount() const { return int(m_pending.size() + m_done.size()); }

    std::unique_ptr<ZTDownload_thread> m_worker;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesDone = 0;
    QElapsedTimer m_elapsed;
    QList<RecordingPathInfo> m_pending;
    QList<RecordingPathInfo> m_failed;
    QList<RecordingPathInfo> m_done;
    RecordingPathInfo m_current;
    QString m_currentUrl;
    QFile m_output;
    QString m_currentPath;
    QString m_destinationFolder;
    bool m_stopRequested = false;
    bool m_stoppedByUser = false;
    bool m_paused = false;
    qint64 m_expectedTotal = -1;
    int m_retries = 0;
    QString m_failureNote; // why the last given-up item failed, and what stayed
    int m_backoffBaseMs = 1000;
    long m_lowSpeedTime = 30;
};
