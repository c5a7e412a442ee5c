#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class DirectoryListing;

// What the cache remembers of one hashed directory.
struct SnapshotCacheEntry
{
    QByteArray digest;   // tree hash, 32 bytes
    qint64 dirMtime = 0; // the directory's own modification time, seconds since the epoch
    qint32 fileCount = 0;
    qint32 dirCount = 0;
};

// Tree hash of a folder: SHA-256 over the relative paths, modification times
// and sizes of the files below it (never their contents), with a cache file
// in the folder's ".ztindex" so that an unchanged tree is fingerprinted
// without reading every file's metadata.
//
// A cached directory counts as unchanged only when its own modification
// time and counts match and every sub-folder below it is unchanged by the
// same test, so a file added, removed or replaced inside a recording folder
// changes the result even though the day folder itself stays as it was.
//
// Not thread-safe: one object per user and thread. cancelFlag may be set
// from any thread.
class ZTDirectorySnapshot
{
public:
    using ProgressFn = std::function<void(const QString &path, int done, int total)>;

    // Points to the caller's flag; when it reads true every operation stops
    // and returns an empty result.
    std::atomic_bool *cancelFlag = nullptr;
    // Called on the computing thread; skipped while empty.
    ProgressFn progress;

    // Tree hash as 64 lower-case hex characters; empty when the folder does
    // not exist or the run was cancelled. *changed receives the directories
    // that had to be hashed again.
    QString twoPhase(const QString &path, QStringList *changed, bool useCacheFile);
    QString snapshot(const QString &path, bool useCacheEntries, bool useCacheFile);

    QByteArray hashDirectory(const QString &root, const QString &dir, bool useCacheEntries);
    // Appends dir to *changed when its own cache entry is missing or stale.
    void scan(const QString &root, const QString &dir, QStringList *changed);

    bool ensureCacheLoaded(const QString &root);
    bool loadCache();
    bool saveCache();
    static QString cacheFilePath(const QString &root);
    static QString normalizeKey(const QString &path);

    bool isExcludedFile(const QString &name) const;
    bool isSkippedDir(const QString &name) const;
    void setSkipDirNames(const QStringList &names);
    void setSkipExtensions(const QStringList &extensions);
    void clearCache();

private:
    struct Counted;
    struct Outcome
    {
        QByteArray digest;      // empty when cancelled
        bool unchanged = false; // taken from the cache, nothing below changed
    };

    bool cancelled() const;
    void report(const QString &path, int done, int total) const;
    Counted count(const DirectoryListing &listing) const;
    // Names-only listings of the sub-folders that the cache will be asked
    // about (an entry, not yet verified in this call), read side by side
    // when there are many; empty slots are read by hashTree itself.
    std::vector<std::optional<DirectoryListing>> namesToCheck(const QString &dir, const QStringList &subs) const;
    // names: the directory's names-only listing when the caller read it
    // already (null: read here).
    Outcome hashTree(const QString &root, const QString &dir, bool useCacheEntries, QStringList *rehashed,
                     const DirectoryListing *names = nullptr);
    QByteArray digestOf(const QString &root, const QString &dir, const Counted &counted,
                        const QList<QByteArray> &subDigests);
    // Steps shared by twoPhase and snapshot up to the cancel check; false
    // when the run ends there (folder missing or cancelled).
    bool prepare(const QString &path, const char *operation, bool useCacheFile, QString *root);
    void saveIfDirty(bool useCacheFile, const char *operation);

    QHash<QString, SnapshotCacheEntry> cache;
    QString root;
    QString cacheFile;
    bool dirty = false;
    QStringList skipDirNames;
    QStringList skipExtensions;
    // Directories hashed or verified in the current call (twoPhase,
    // snapshot, hashDirectory): their entries need no second look in it. A
    // later call checks everything again.
    QSet<QString> verified;
};
