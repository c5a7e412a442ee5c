#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QLockFile;
class QSettings;

// The store's lock between processes: a lock file beside the store file,
// held while a handle reads the store (when it opens, and the read of a
// save) and while it writes it.
//
// Qt's own lock covers only its writes. A handle that reads the file without
// it notes the file's size and time after reading it; when another process
// replaced the file in between, the handle takes the newer file's state for
// the older text it read, its next save does not read the file again, and
// the other process's changes are written over. Under this lock no save of
// another process runs between the read and that note.
//
// The wait is bounded: a process that keeps the lock longer than kWaitLimit
// (hung, stopped) gets the lock refused to the others, each refusal logged;
// the store is then neither read nor written (refused()), and the caller
// reports a failed save. The limit counts how long one holder has kept the
// lock, across the attempts of this process, so that saves of several
// processes in a row wait as long as they need while a hung holder costs
// its limit once. A lock file that no live process holds (its process died,
// or it is empty or names another machine) is taken over as stale. A lock
// path or store path that is not a regular file is refused at once.
//
// Taken again on the thread that holds it, it does nothing (a save inside a
// locked open). A store whose folder cannot hold the lock (read-only,
// cannot be created, full) is used without it, logged: nothing can be saved
// there either. Only files of the store's own format are locked (not the
// registry on Windows, nor the INI files of exports).
class StoreLock
{
public:
    // How long one holder may keep the lock while this process waits for it.
    static constexpr std::chrono::milliseconds kWaitLimit{3000};

    // Locks the store file behind settings, when it is one.
    explicit StoreLock(const QSettings &settings);
    // Locks the store file storeFile; an empty name locks nothing.
    explicit StoreLock(const QString &storeFile);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    // Whether the store must be neither read nor written now: the lock was
    // refused (logged).
    bool refused() const { return m_refused; }

    // Whether this thread holds the lock of storeFile.
    static bool heldByThisThread(const QString &storeFile);

    // The lock file of storeFile.
    static QString lockFileFor(const QString &storeFile);
    // The store file behind settings, or empty when it is not one.
    static QString storeFileOf(const QSettings &settings);
    // fileName when a file of that format is a store file, else empty.
    static QString storeFileOf(const QString &fileName, int format);

private:
    void take(const QString &file);

    std::unique_ptr<QLockFile> m_lock;
    QString m_storeFile;
    bool m_refused = false;
};
