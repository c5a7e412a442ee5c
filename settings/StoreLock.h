#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

// The store's lock between processes: a lock file beside the store file
// ("<store>.sync-lock"), held by one operation of the store from its read
// of the file to its write (StoreHandle).
//
// The wait is bounded: a process that keeps the lock longer than kWaitLimit
// (hung, stopped) gets the lock refused to the others (refused()); the
// store is then neither read nor written and the operation fails. The limit
// counts how long one holder has kept the lock, across the attempts of this
// process, so that operations of several processes in a row wait as long
// as they need while a hung holder costs its limit once. One warning when a
// holder starts being refused, one when the lock is taken again. A lock
// file that no live process holds (its process died, or it is empty or
// names another machine) is taken over as stale. A lock path or store path
// that is not a regular file is refused at once.
//
// A store whose folder cannot hold the lock (read-only, cannot be created,
// full) is read without it, logged once: nothing can be written there either.
class StoreLock
{
public:
    // How long one holder may keep the lock while this process waits for it.
    static constexpr std::chrono::milliseconds kWaitLimit{3000};

    // Locks the store file storeFile; an empty name locks nothing.
    explicit StoreLock(const QString &storeFile);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    // Whether the store must be neither read nor written now: the lock was
    // refused (logged).
    bool refused() const { return m_refused; }

    // The lock file of storeFile.
    static QString lockFileFor(const QString &storeFile);

private:
    void take(const QString &file);

    std::unique_ptr<QLockFile> m_lock;
    bool m_refused = false;
};
