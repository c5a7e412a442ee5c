/*
 * Runs a ring of job slots between one owner thread and several hashing threads. A ticket's slot
 * is its number modulo the window, and three rising counters (added, claimed, taken) tell which
 * slots are queued, being hashed or free again. Threads finish in any order, but the owner
 * collects by ticket, so results come back in queueing order. One mutex guards the slots; locating
 * and hashing run outside it.
 */
#include "recordings/integrity/DigestPool.h"

#include <QFile>
#include <QThread>

#include <algorithm>

namespace {

// Jobs queued ahead per thread: enough that no thread runs out of work while
// the owner waits for a processor on a loaded machine (a few milliseconds),
// few enough that the queue stays small (two paths a job).
constexpr int kJobsAheadPerThread = 256;
// Longest batch a thread takes at once; shorter when few jobs wait, so that
// the last files of a day spread over every thread.
constexpr qint64 kLongestBatch = 32;

} // namespace

DigestPool::DigestPool(const std::atomic<bool> &stop, Locate locate, int threads)
    : m_stop(stop), m_locate(std::move(locate)), m_threadCount(std::max(1, threads)),
      m_window(m_threadCount * kJobsAheadPerThread), m_slots(size_t(m_window))
{
    m_threads.reserve(size_t(m_threadCount));
    // Started in the body, once every member the threads use is constructed.
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { work(); });
}

DigestPool::~DigestPool()
{
    abandon();
    {
        // Set under the lock so that a thread between testing its condition and falling asleep
        // can't miss the wake-up.
        const std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_work.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

int DigestPool::defaultThreadCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 16);
}

// Call only while hasRoom(): a full ring would map the new ticket onto a slot whose result is not
// yet taken.
qint64 DigestPool::add(const QString &first, const QString &second)
{
    bool wake = false;
    qint64 ticket = 0;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        ticket = m_added;
        Slot &s = slot(ticket);
        s.first = first;
        s.second = second;
        s.done = false;
        ++m_added;
        // Busy threads need no signal, as they compare m_claimed with m_added before they sleep.
        wake = m_idle > 0;
    }
    if (wake)
        m_work.notify_one();
    return ticket;
}

// Needs a queued ticket not yet taken, or the wait has nothing to end it.
DigestPool::Result DigestPool::take()
{
    std::unique_lock<std::mutex> lock(m_lock);
    const qint64 ticket = m_taken;
    Slot &s = slot(ticket);
    if (!s.done) {
        m_awaited = ticket;
        m_done.wait(lock, [&s] { return s.done; });
        m_awaited = -1;
    }
    Result result = std::move(s.result);
    s = Slot();
    ++m_taken;
    return result;
}

void DigestPool::work()
{
    FileDigest::Hasher hasher;
    std::vector<std::pair<QString, QString>> batch;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_quit || m_claimed < m_added; });
        --m_idle;
        if (m_quit)
            return;
        const qint64 waiting = m_added - m_claimed;
        const qint64 first = m_claimed;
        // With 4 threads, 256 waiting jobs give a batch of 32, 40 give 5, and 3 give 0, raised to
        // 1.
        const qint64 count = std::clamp<qint64>(waiting / (2 * m_threadCount), 1, kLongestBatch);
        m_claimed += count;
        batch.clear();
        // Copied because the slots may be read only under the lock.
        for (qint64 t = first; t < first + count; ++t)
            batch.emplace_back(slot(t).first, slot(t).second);
        lock.unlock();
        for (qint64 k = 0; k < count; ++k) {
            Result result = hash(batch[size_t(k)].first, batch[size_t(k)].second, hasher);
            lock.lock();
            Slot &s = slot(first + k);
            s.result = std::move(result);
            s.done = true;
            const bool awaited = m_awaited == first + k;
            lock.unlock();
            if (awaited)
                m_done.notify_one();
        }
        lock.lock();
    }
}

DigestPool::Result DigestPool::hash(const QString &first, const QString &second, FileDigest::Hasher &hasher) const
{
    Result result;
    // Located before the stop test, so even a stopped result carries its kind and path.
    result.located = m_locate(first, second);
    const auto stopped = [this] { return m_stop.load() || m_abandoned.load(); };
    if (stopped()) {
        result.stopped = true;
        return result;
    }
    if (result.located.path.isEmpty())
        return result;
    QFile in(result.located.path);
    result.opened = in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (result.opened)
        result.digest = hasher.sha256Hex(in, stopped, &result.stopped);
    return result;
}
