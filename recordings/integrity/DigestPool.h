#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>

// Hashes files ahead of a reader that takes the results in its own order, on
// a bounded pool of threads of its own. Each running task reads its file in
// blocks of FileDigest::kBlockSize and holds one block: the memory stays at
// one block per thread whatever the sizes of the files. A stop (the owner's
// flag) or abandon() ends every task within one block and drops the queued
// ones.
//
// Threads: add, take and abandon are called from the owner's thread; the
// tasks see only the path they hash, the stop flag and the abandon flag (both
// atomics).
class DigestPool
{
public:
    struct Result
    {
        bool opened = false;  // the file could be opened for reading
        bool stopped = false; // a stop or abandon ended the hashing
        QByteArray digest;    // lower-case hex; empty when not computed
    };

    // stop is the owner's stop flag; it must outlive the pool.
    explicit DigestPool(const std::atomic<bool> &stop, int threads = defaultThreadCount());
    // Abandons the queued work and waits for the running tasks.
    ~DigestPool();
    DigestPool(const DigestPool &) = delete;
    DigestPool &operator=(const DigestPool &) = delete;

    // Queues the hashing of path; returns its ticket for take.
    int add(const QString &path);
    // The result of a ticket, waiting for it.
    Result take(int ticket) const;
    // No result is wanted any more: queued and running tasks end.
    void abandon() { m_abandoned.store(true); }

    // One thread per processor, at least 1 and at most 16.
    static int defaultThreadCount();

private:
    Result hash(const QString &path) const;

    const std::atomic<bool> &m_stop;
    std::atomic<bool> m_abandoned{false};
    QList<QFuture<Result>> m_results; // owner's thread only
    QThreadPool m_pool;               // last: destroyed (and waited for) first
};
