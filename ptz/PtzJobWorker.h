#pragma once

#include "ptz/PtzJob.h"

#include <QMutex>
#include <QObject>

#include <curl/curl.h>

#include <memory>
#include <optional>

// Performs the HTTP requests of one PTZ driver, one at a time, with one
// libcurl easy handle, on the driver's job thread. Jobs arrive by queued
// invocation of enqueueJob; each ends in exactly one jobFinished or jobError.
// While a transfer runs, newer jobs wait according to the queue policy: only
// the newest (LatestWins) or all of them in order (QueueAll).
class PtzJobWorker : public QObject
{
    Q_OBJECT
public:
    enum QueuePolicy { LatestWins = 0, QueueAll = 1 };
    Q_ENUM(QueuePolicy)

    explicit PtzJobWorker(QObject *parent = nullptr);
    ~PtzJobWorker() override;

    // Called once before the worker moves to its thread.
    void setVerbose(bool on);
    // Safe from any thread.
    void setQueuePolicy(QueuePolicy policy);
    QueuePolicy queuePolicyNow() const;

    // One transfer on the worker's handle; only processActive calls it.
    PtzJobResult perform(const PtzJob &job);

signals:
    // httpStatus is the status code of the reply (0 when none was read).
    void jobFinished(QString command, QString response, int httpStatus);
    void jobError(QString command, QString errorMessage);

public slots:
    void enqueueJob(int typeInt, QString url, QByteArray data, QString username, QString password, QString command,
                    QString contentType, PtzHeaders headers);
    // Safe to call directly from another thread: the running transfer stops
    // at its next progress callback.
    void requestCancel();
    void processActive();

private:
    static int progressCallback(void *clientp, long long dltotal, long long dlnow, long long ultotal, long long ulnow);
    bool cancelNow() const;
    void scheduleProcess();

    mutable QMutex mutex; // guards every field below except curlHandle
    bool busy = false;
    bool cancelRequested = false;
    PtzJob activeJob;
    std::optional<PtzJob> pendingJob; // LatestWins: newest job that came while busy
    QList<PtzJob> jobQueue;           // QueueAll: jobs that came while busy, oldest first
    QueuePolicy queuePolicy = LatestWins;
    bool verbose = false;

    struct EasyDeleter
    {
        void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
    };
    // Worker thread only; created by the first transfer, reset and reused.
    std::unique_ptr<CURL, EasyDeleter> curlHandle;
};
