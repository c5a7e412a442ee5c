#pragma once

#include <QString>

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
// Taken again on the thread that holds it, it does nothing (a save inside a
// locked open). A store whose folder cannot hold the lock (read-only,
// cannot be created) is used without it: such a store cannot be saved
// either. Only files of the store's own format are locked (not the registry
// on Windows, nor the INI files of exports).
class StoreLock
{
public:
    // Locks the store file behind settings, when it is one.
    explicit StoreLock(const QSettings &settings);
    // Locks the store file storeFile; an empty name locks nothing.
    explicit StoreLock(const QString &storeFile);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    // The lock file of storeFile.
    static QString lockFileFor(const QString &storeFile);
    // The store file behind settings, or empty when it is not one.
    static QString storeFileOf(const QSettings &settings);
    // fileName when a file of that format is a store file, else empty.
    static QString storeFileOf(const QString &fileName, int format);

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_storeFile;
};
