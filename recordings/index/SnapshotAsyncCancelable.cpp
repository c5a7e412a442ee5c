/*
 * Hashes a directory tree on a pool thread and brings the outcome back as a signal. start() hands
 * the computation its own shared_ptr to Shared, so flag, mutex and back pointer live until the
 * last user lets go. Progress travels from the computing thread as queued calls posted under the
 * mutex, the result through a future watcher.
 */
#include "recordings/index/SnapshotAsyncCancelable.h"

#include "recordings/index/ZTDirectorySnapshot.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

struct SnapshotAsyncCancelable::Shared
{
    // Read by the running computation, set from the task's thread.
    std::atomic_bool cancelRequested{false};
    QMutex mutex;
    // Guarded by mutex: the task while it exists, null after its
    // destructor. Holding the mutex while posting a report keeps the task
    // alive until the post is done.
    SnapshotAsyncCancelable *task = nullptr;
};

namespace {

SnapshotResult computeSnapshot(const std::shared_ptr<SnapshotAsyncCancelable::Shared> &shared, const QString &path)
{
    SnapshotResult result;
    result.path = path;
    QElapsedTimer clock;
    clock.start();

    ZTDirectorySnapshot snapshot;
    snapshot.cancelFlag = &shared->cancelRequested;
    snapshot.progress = [&shared](const QString &dir, int done, int total) {
        QMutexLocker lock(&shared->mutex);
        if (!shared->task)
            return;
        QMetaObject::invokeMethod(shared->task, "progress", Qt::QueuedConnection, Q_ARG(QString, dir), Q_ARG(int, done),
                                  Q_ARG(int, total));
    };
    result.hash = snapshot.twoPhase(path, &result.changedDirs, true);

    result.elapsedMs = clock.elapsed();
    // Read after the hash is done: a cancel that comes too late to stop the work still turns ok to
    // false.
    result.cancelled = shared->cancelRequested.load();
    result.ok = !result.hash.isEmpty() && !result.cancelled;
    if (!result.ok && !result.cancelled && result.hash.isEmpty())
        result.error = QStringLiteral("empty hash (directory missing?)");
    return result;
}

} // namespace

SnapshotAsyncCancelable::SnapshotAsyncCancelable(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->task = this;
}

SnapshotAsyncCancelable::~SnapshotAsyncCancelable()
{
    m_shared->cancelRequested.store(true);
    // Waits for a report that is just being posted; Qt drops its queued call together with the
    // object.
    QMutexLocker lock(&m_shared->mutex);
    m_shared->task = nullptr;
}

void SnapshotAsyncCancelable::start(const QString &path)
{
    m_shared->cancelRequested.store(false);
    auto *watcher = new QFutureWatcher<SnapshotResult>(this);
    // Connected before setFuture, so that a computation that ends at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
        const SnapshotResult result = watcher->result();
        emit finished(result);
        // Deferred, since this code runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [shared = m_shared, path]() { return computeSnapshot(shared, path); }));
}

void SnapshotAsyncCancelable::cancel()
{
    m_shared->cancelRequested.store(true);
}
