#pragma once

#include "recordings/integrity/FileDigest.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Hashes files ahead of a reader that takes the results in the order it
// queued them, on threads of its own. The reader queues jobs (two texts
// that the locate function turns into the file to hash, on the hashing
// thread) while there is room and takes the oldest result before it queues
// more: at most window() jobs wait or run at a time, so the memory stays the
// same whatever the number of files. The threads take the queued jobs in
// batches, in queueing order, and each reads its files in blocks of
// FileDigest::kBlockSize through one block of its own. A stop (the owner's
// flag) or abandon() ends every job within one block.
//
// Threads: add, hasRoom, take and abandon are called from the owner's thread
// only; the locate function runs on the hashing threads and must only read
// what does not change while the pool lives.
class DigestPool
{
public:
    // Which file a job names, as locate found it when the job ran.
    struct Located
    {
        int kind = 0; // the caller's own classification, handed back as is
        QString path; // the file to hash; empty: nothing to hash
    };
    struct Result
    {
        Located located;
        bool opened = false;  // the file could be opened for reading
        bool stopped = false; // a stop or abandon ended the hashing
        QByteArray digest;    // lower-case hex; empty when not computed
    };
    using Locate = std::function<Located(const QString &first, const QString &second)>;

    // stop is the owner's stop flag; it must outlive the pool.
    DigestPool(const std::atomic<bool> &stop, Locate locate, int threads = defaultThreadCount());
    // Abandons the queued work and waits for the running jobs.
    ~DigestPool();
    DigestPool(const DigestPool &) = delete;
    DigestPool &operator=(const DigestPool &) = delete;

    // Whether another job may be queued before the oldest is taken.
    bool hasRoom() const { return m_added - m_taken < m_window; }
    // Queues a job while hasRoom(); tickets count up from 0 in queueing order.
    qint64 add(const QString &first, const QString &second);
    // The result of the oldest ticket not yet taken, waiting for it.
    Result take();
    // No result is wanted any more: queued and running jobs end.
    void abandon() { m_abandoned.store(true); }

    int window() const { return m_window; }

    // One thread per processor, at least 1 and at most 16.
    static int defaultThreadCount();

private:
    struct Slot
    {
        QString first, second;
        Result result;
        bool done = false;
    };

    void work();
    Result hash(const QString &first, const QString &second, FileDigest::Hasher &hasher) const;
    Slot &slot(qint64 ticket) { return m_slots[size_t(ticket % m_window)]; }

    const std::atomic<bool> &m_stop;
    const Locate m_locate;
    const int m_threadCount;
    const int m_window;
    std::atomic<bool> m_abandoned{false};

    // Written by the owner only (under m_lock), so the owner reads them
    // without it.
    qint64 m_added = 0;
    qint64 m_taken = 0;

    std::mutex m_lock;
    // Guarded by m_lock: the slots of the queued jobs, the next ticket a
    // thread takes, the ticket the owner waits for (-1: none), the end.
    std::vector<Slot> m_slots;
    qint64 m_claimed = 0;
    qint64 m_awaited = -1;
    int m_idle = 0;
    bool m_quit = false;
    std::condition_variable m_work; // a job was queued, or the end
    std::condition_variable m_done; // the awaited ticket is done

    std::vector<std::thread> m_threads; // last: joined in the destructor
};
