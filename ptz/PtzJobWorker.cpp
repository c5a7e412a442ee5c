/*
 * Runs HTTP requests through libcurl one after another and reports their outcome by signal.
 * enqueueJob either makes a job the active one and schedules processActive through the event loop,
 * or parks it while another is active. processActive runs the blocking transfer in perform without
 * holding the mutex, emits the result, then schedules a parked job or clears busy. A cancel
 * request from another thread only sets a flag, which the progress callback reads during the
 * transfer.
 */
#include "ptz/PtzJobWorker.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

constexpr long kConnectTimeoutMs = 2000;
// This limit covers the whole request, connecting included, so the 2 seconds above are part of
// these 8.
constexpr long kTransferTimeoutMs = 8000;
// Seven days: 7 * 24 * 3600 = 604800 seconds.
constexpr long kCaCacheSeconds = 604800;

struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// A body may arrive in several calls, so each one appends to the buffer. Returning less than size
// * count would make libcurl fail the transfer.
size_t appendToBuffer(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(data, qsizetype(size * count));
    return size * count;
}

// Appends one header line; false when libcurl could not allocate it.
bool appendHeader(HeaderList &list, const QByteArray &line)
{
    // On failure the old list stays intact and owned, so headers added before are kept.
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        return false;
    (void)list.release();
    // For a list that already has entries, grown is the same head pointer. Without the release
    // above, reset would free the very list it takes over.
    list.reset(grown);
    return true;
}

HeaderList bodyHeaders(const PtzJob &job)
{
    HeaderList list;
    QString contentType = job.contentType;
    if (contentType.isEmpty())
        contentType = job.type == 1 ? QStringLiteral("application/xml") : QStringLiteral("application/json");
    appendHeader(list, "Content-Type: " + contentType.toUtf8());
    for (const auto &[name, value] : job.headers)
        appendHeader(list, name.toUtf8() + ": " + value.toUtf8());
    return list;
}

} // namespace

PtzJobWorker::PtzJobWorker(QObject *parent) : QObject(parent)
{
    curl_global_init(CURL_GLOBAL_ALL);
}

PtzJobWorker::~PtzJobWorker()
{
    // The handle has to go before curl_global_cleanup; the member's own destructor would free it
    // only after this body.
    curlHandle.reset();
    curl_global_cleanup();
}

void PtzJobWorker::setVerbose(bool on)
{
    QMutexLocker lock(&mutex);
    verbose = on;
}

void PtzJobWorker::setQueuePolicy(QueuePolicy policy)
{
    QMutexLocker lock(&mutex);
    queuePolicy = policy;
}

PtzJobWorker::QueuePolicy PtzJobWorker::queuePolicyNow() const
{
    QMutexLocker lock(&mutex);
    return queuePolicy;
}

void PtzJobWorker::enqueueJob(int typeInt, QString url, QByteArray data, QString username, QString password,
                              QString command, QString contentType, PtzHeaders headers)
{
    PtzJob job{typeInt,
               std::move(url),
               std::move(data),
               std::move(username),
               std::move(password),
               std::move(command),
               std::move(contentType),
               std::move(headers)};
    QMutexLocker lock(&mutex);
    // busy is set under the lock, so a job that comes before processActive has run is parked and
    // does not overwrite activeJob.
    if (!busy) {
        busy = true;
        activeJob = std::move(job);
        lock.unlock();
        scheduleProcess();
        return;
    }
    if (queuePolicy == QueueAll) {
        jobQueue.append(std::move(job));
        if (verbose)
            logMessage(QStringLiteral("[DEBUG] PTZ JOB WORKER :: enqueueJob: busy \u2192 queued, size=") +
                       QString::number(jobQueue.size()));
        return;
    }
    // There is one slot: if A runs and B, then C arrive, C replaces B, and B ends without a
    // signal.
    pendingJob = std::move(job);
    if (verbose)
        logMessage(QStringLiteral("[DEBUG] PTZ JOB WORKER :: enqueueJob: busy \u2192 pending replaced"));
}

void PtzJobWorker::requestCancel()
{
    QMutexLocker lock(&mutex);
    if (verbose)
        logMessage(QStringLiteral("[INFO] PTZ JOB WORKER  :: request cancel"));
    cancelRequested = true;
}

void PtzJobWorker::scheduleProcess()
{
    // The zero timer goes through the event loop, so enqueueJob returns before the transfer starts
    // and successive jobs do not nest.
    QTimer::singleShot(0, this, &PtzJobWorker::processActive);
}

void PtzJobWorker::processActive()
{
    PtzJob job;
    {
        QMutexLocker lock(&mutex);
        // Working on a copy leaves the mutex free during the transfer; cancelNow takes it from the
        // progress callback and would deadlock otherwise.
        job = activeJob;
    }
    const PtzJobResult result = perform(job);
    if (result.ok)
        emit jobFinished(job.command, result.response, result.httpStatus);
    else
        emit jobError(job.command, result.error);

    // Jobs that arrived during the transfer wait as queued calls; take them in
    // now, so that the policy chooses among all of them.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

    // Locked only now, because the enqueueJob calls delivered above take this non-recursive mutex
    // themselves. They still found busy set and so parked their jobs.
    QMutexLocker lock(&mutex);
    // Cleared so that a request meant for the finished transfer does not also abort the next job.
    cancelRequested = false;
    if (queuePolicy == QueueAll && !jobQueue.isEmpty()) {
        activeJob = jobQueue.takeFirst();
        if (verbose)
            logMessage(QStringLiteral("[DEBUG] PTZ JOB WORKER :: processActive: dequeue next, remaining=") +
                       QString::number(jobQueue.size()));
        scheduleProcess();
        return;
    }
    if (queuePolicy == LatestWins && pendingJob) {
        activeJob = std::move(*pendingJob);
        pendingJob.reset();
        if (verbose)
            logMessage(QStringLiteral("[DEBUG] PTZ JOB WORKER :: processActive: pending \u2192 active (LatestWins)"));
        scheduleProcess();
        return;
    }
    busy = false;
    activeJob = PtzJob{};
}

bool PtzJobWorker::cancelNow() const
{
    QMutexLocker lock(&mutex);
    return cancelRequested;
}

// libcurl calls this on the thread that runs perform. A non-zero return aborts the transfer, which
// perform reports as "Request cancelled".
int PtzJobWorker::progressCallback(void *clientp, long long, long long, long long, long long)
{
    const auto *worker = static_cast<const PtzJobWorker *>(clientp);
    if (!worker)
        return 0;
    return worker->cancelNow() ? 1 : 0;
}

PtzJobResult PtzJobWorker::perform(const PtzJob &job)
{
    PtzJobResult result;
    // A reset drops the previous job's options, such as credentials or the PUT method, but keeps
    // open connections for reuse.
    if (curlHandle)
        curl_easy_reset(curlHandle.get());
    else
        curlHandle.reset(curl_easy_init());
    CURL *curl = curlHandle.get();
    if (!curl) {
        result.error = QStringLiteral("Échec d'initialisation de libcurl");
        return result;
    }
    bool logUrl = false;
    {
        QMutexLocker lock(&mutex);
        logUrl = verbose;
    }
    if (logUrl)
        logMessage(QStringLiteral("[INFO] PTZ JOB WORKER :: perform :: ") + job.url);

    const QByteArray url = job.url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Time-outs must not raise signals in a process with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const QByteArray caFile = DeploymentSettings::value(QStringLiteral("tls/ca_file")).toUtf8();
    if (job.url.startsWith(QLatin1String("https://"))) {
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, kCaCacheSeconds);
        if (!caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }
    const QByteArray username = job.username.toUtf8();
    const QByteArray password = job.password.toUtf8();
    if (!job.username.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
        curl_easy_setopt(curl, CURLOPT_USERNAME, username.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &PtzJobWorker::progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Without this line libcurl would not call the progress callback, and a cancel request could
    // not stop the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    QByteArray buffer;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendToBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);

    HeaderList headers;
    if (job.type == 0) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (job.type == 1 || job.type == 2) {
        if (job.type == 1)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        else
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy the body; job outlives the transfer, so the pointer stays valid.
        // The explicit size lets the data contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.data.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(job.data.size()));
        headers = bodyHeaders(job);
        if (headers)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            status = 0;
        // ok means that a reply arrived, whatever its status: a 404 ends in jobFinished with
        // httpStatus 404, not in jobError.
        result.ok = true;
        result.response = QString::fromUtf8(buffer);
        result.httpStatus = int(status);
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = QStringLiteral("Request cancelled");
    } else {
        result.error = QString::fromLatin1(curl_easy_strerror(code));
    }
    // The handle keeps pointers to this call's buffers until the next reset.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    return result;
}
