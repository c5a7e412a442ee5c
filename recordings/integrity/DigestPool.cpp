#include "recordings/integrity/DigestPool.h"

#include "recordings/integrity/FileDigest.h"

#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

DigestPool::DigestPool(const std::atomic<bool> &stop, int threads) : m_stop(stop)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
}

DigestPool::~DigestPool()
{
    abandon();
    m_pool.clear();
    m_pool.waitForDone();
}

int DigestPool::defaultThreadCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 16);
}

int DigestPool::add(const QString &path)
{
    m_results.append(QtConcurrent::run(&m_pool, [this, path] { return hash(path); }));
    return int(m_results.size()) - 1;
}

DigestPool::Result DigestPool::take(int ticket) const
{
    return m_results.at(ticket).result();
}

DigestPool::Result DigestPool::hash(const QString &path) const
{
    Result result;
    const auto stopped = [this] { return m_stop.load() || m_abandoned.load(); };
    if (stopped()) {
        result.stopped = true;
        return result;
    }
    QFile in(path);
    result.opened = in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (result.opened)
        result.digest = FileDigest::sha256Hex(in, stopped, &result.stopped);
    return result;
}
