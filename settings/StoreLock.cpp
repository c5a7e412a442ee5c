#include "settings/StoreLock.h"

#include "app/base/Logging.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

namespace {

// A lock file that no live process holds is taken over once it is this old.
// The age covers the moment between another process's creation of its lock
// file and the native lock it puts on it, while the file is still empty;
// a live holder's native lock keeps its file from being taken over at any age.
constexpr int kStaleAfterMs = 1000;
constexpr unsigned long kPollMs = 20;

// Who holds a lock file, as far as the file tells: each holder makes a file
// of its own.
struct Holder
{
    qint64 pid = 0;
    QString host;
    QDateTime modified;
    qint64 size = -1;

    bool operator==(const Holder &) const = default;
};

Holder holderOf(const QLockFile &lock)
{
    Holder holder;
    lock.getLockInfo(&holder.pid, &holder.host, nullptr);
    const QFileInfo info(lock.fileName());
    holder.modified = info.lastModified();
    holder.size = info.size();
    return holder;
}

struct Wait
{
    Holder holder;
    QElapsedTimer since;
};

QMutex g_waitMutex;
// Per lock file, its holder as this process last saw it and since when;
// guarded by g_waitMutex.
QHash<QString, Wait> g_waits;
// Store files whose folder could not hold the lock, logged once; guarded by g_waitMutex.
QSet<QString> g_lockless;
// Lock files refused since their last take, so that a hung holder is logged
// once when it starts refusing and once when the lock is taken again;
// guarded by g_waitMutex.
QSet<QString> g_refusing;

// How long holder has kept lockPath as this process saw it, across attempts.
qint64 heldForMs(const QString &lockPath, const Holder &holder)
{
    QMutexLocker locker(&g_waitMutex);
    const auto it = g_waits.constFind(lockPath);
    if (it != g_waits.cend() && it->holder == holder)
        return it->since.elapsed();
    Wait wait{holder, {}};
    wait.since.start();
    g_waits.insert(lockPath, wait);
    return 0;
}

void logRefusal(const QString &why, const QString &path)
{
    logMessage("[WARN] Settings :: verrou :: " + why + ", le magasin de réglages n'est ni lu ni enregistré : " + path);
}

// The first refusal of an episode is logged, the later ones are not.
void logRefusalOnce(const QString &why, const QString &lockPath)
{
    {
        QMutexLocker locker(&g_waitMutex);
        if (g_refusing.contains(lockPath))
            return;
        g_refusing.insert(lockPath);
    }
    logRefusal(why, lockPath);
}

// The lock taken: the wait for its last holder ends, and an episode of
// refusals with it (logged).
void noteTaken(const QString &lockPath)
{
    bool wasRefusing = false;
    {
        QMutexLocker locker(&g_waitMutex);
        g_waits.remove(lockPath);
        wasRefusing = g_refusing.remove(lockPath);
    }
    if (wasRefusing)
        logMessage("[WARN] Settings :: verrou :: de nouveau libre, le magasin de réglages est lu et enregistré : " +
                   lockPath);
}

void logLocklessOnce(const QString &file)
{
    {
        QMutexLocker locker(&g_waitMutex);
        if (g_lockless.contains(file))
            return;
        g_lockless.insert(file);
    }
    logMessage(
        "[WARN] Settings :: verrou :: le dossier du magasin de réglages ne peut pas recevoir son verrou, il est lu sans verrou et ne peut pas être enregistré : " +
        file);
}

// A path that holds something other than a regular file, logged.
bool isNotRegular(const QString &path, const QString &what)
{
    if (!isPresentButNotRegularFile(path))
        return false;
    logRefusalOnce(what + QStringLiteral(" n'est pas un fichier ordinaire"), path);
    return true;
}

enum class Outcome { Taken, Lockless, Refused };

// Takes lock, over a lock file that no live process holds; refused (logged)
// once the same holder has kept it kWaitLimit; lockless when the folder
// cannot hold a lock file.
Outcome waitFor(QLockFile &lock, const QString &what)
{
    lock.setStaleLockTime(kStaleAfterMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError)
            return Outcome::Lockless;
        const Holder holder = holderOf(lock);
        if (heldForMs(lock.fileName(), holder) >= StoreLock::kWaitLimit.count()) {
            logRefusalOnce(
                what + QStringLiteral(" tenu par un autre processus depuis plus de %1 s (pid %2, machine « %3 »)")
                           .arg(StoreLock::kWaitLimit.count() / 1000)
                           .arg(holder.pid)
                           .arg(holder.host),
                lock.fileName());
            return Outcome::Refused;
        }
        QThread::msleep(kPollMs);
    }
    noteTaken(lock.fileName());
    return Outcome::Taken;
}

} // namespace

StoreLock::StoreLock(const QString &storeFile)
{
    if (storeFile.isEmpty())
        return;
    take(QFileInfo(storeFile).absoluteFilePath());
}

void StoreLock::take(const QString &file)
{
    // A FIFO would block its reader until a writer opens it, and a folder
    // where the lock file goes can never be taken over.
    const QString lockPath = lockFileFor(file);
    if (isNotRegular(file, QStringLiteral("le magasin de réglages")) ||
        isNotRegular(lockPath, QStringLiteral("le verrou"))) {
        m_refused = true;
        return;
    }
    // The first operation of a new store makes its folder, for the lock file.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        logLocklessOnce(file);
        return;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    const Outcome outcome = waitFor(*lock, QStringLiteral("verrou"));
    if (outcome == Outcome::Lockless)
        logLocklessOnce(file);
    m_refused = outcome == Outcome::Refused;
    if (outcome == Outcome::Taken)
        m_lock = std::move(lock);
}

StoreLock::~StoreLock()
{
    if (m_lock)
        m_lock->unlock();
}

QString StoreLock::lockFileFor(const QString &storeFile)
{
    return storeFile + QStringLiteral(".sync-lock");
}
