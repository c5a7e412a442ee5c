/*
 * Computes a tree hash by recursion and keeps one cache entry per directory, so that a directory
 * found unchanged lends its stored digest to its parent. twoPhase and snapshot run prepare, which
 * loads or resets the cache, then hashTree, then saveIfDirty. hashTree records in verified what it
 * has hashed or confirmed, and later visits within the same call are answered from there. The
 * cancel flag is polled between the steps; a level that is cut short returns an empty digest and
 * stores no entry.
 */
#include "recordings/index/ZTDirectorySnapshot.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "recordings/index/BigEndian.h"
#include "recordings/index/DirectoryListing.h"
#include "recordings/format/RecordingLayout.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QtConcurrent/QtConcurrentMap>

#include <optional>
#include <vector>

namespace {

constexpr qint32 kCacheMagic = 0x5A544944; // "ZTID"
// loadCache refuses a file with another number as a whole. Raise it with any change to the stored
// fields or their order.
constexpr qint32 kCacheVersion = 1;
constexpr int kDigestSize = 32;

void logLine(const char *operation, const QString &details)
{
    logMessage(QStringLiteral("[WARN] ZTDirectorySnapshot :: ") + QLatin1String(operation) + QStringLiteral(" :: ") +
               details);
}

QString joinPath(const QString &dir, const QString &name)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// Path below root in "/" form; empty for root itself.
QString relativeTo(const QString &root, const QString &path)
{
    if (path == root)
        return QString();
    // With the slash at its end, the prefix "/rec/a/" does not take "/rec/ab/x" for a path below
    // "/rec/a".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (path.startsWith(prefix))
        return path.mid(prefix.size());
    return QDir(root).relativeFilePath(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// name ends with the suffix (".json"), without regard to case. Called for
// every file of a day on every opening: the dot is tested first.
bool endsWithSuffix(const QString &name, const char *suffixText)
{
    const QLatin1String suffix(suffixText);
    // For "cam.JSON" and ".json" this is 8 - 5 = 3, the place of the dot. It is negative for a
    // name shorter than the suffix.
    const qsizetype at = name.size() - suffix.size();
    return at >= 0 && name.at(at) == QLatin1Char('.') &&
           QStringView(name).mid(at).compare(suffix, Qt::CaseInsensitive) == 0;
}

// A day holds about 1,440 recording folders, and checking them against the
// cache is one directory read each: many are read side by side, which the
// kernel serves in parallel. A few sub-folders are read one by one.
constexpr qsizetype kParallelListingFrom = 32;

} // namespace

// One listed directory without the entries the hash leaves out.
struct ZTDirectorySnapshot::Counted
{
    qint64 dirMtime = 0;
    QList<DirectoryListing::File> files;
    QStringList dirs;
    int total() const { return int(files.size() + dirs.size()); }
    bool matches(const SnapshotCacheEntry &entry) const
    {
        return entry.dirMtime == dirMtime && entry.fileCount == files.size() && entry.dirCount == dirs.size();
    }
};

bool ZTDirectorySnapshot::cancelled() const
{
    // Relaxed order is enough: the flag guards no other data, it just has to be seen at some later
    // poll.
    return cancelFlag && cancelFlag->load(std::memory_order_relaxed);
}

void ZTDirectorySnapshot::report(const QString &path, int done, int total) const
{
    if (progress)
        progress(path, done, total);
}

ZTDirectorySnapshot::Counted ZTDirectorySnapshot::count(const DirectoryListing &listing) const
{
    Counted counted;
    counted.dirMtime = listing.dirMtimeSecs;
    for (const DirectoryListing::File &file : listing.files) {
        if (!isExcludedFile(file.name))
            counted.files.append(file);
    }
    for (const QString &dir : listing.dirs) {
        if (!isSkippedDir(dir))
            counted.dirs.append(dir);
    }
    return counted;
}

QString ZTDirectorySnapshot::normalizeKey(const QString &path)
{
    // Gives one spelling per directory: "/rec/day/" and "/rec//day" both become "/rec/day". The
    // cache, verified and root are compared by this text, so every key must pass through here.
    return QDir::cleanPath(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool ZTDirectorySnapshot::isExcludedFile(const QString &name) const
{
    if (endsWithSuffix(name, ".json") || endsWithSuffix(name, ".ztnfo"))
        return true;
    if (skipExtensions.isEmpty())
        return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // The list has to hold extensions in lower case and without the dot: "clip.TMP" is looked up
    // as "tmp".
    return skipExtensions.contains(name.mid(dot + 1).toLower());
}

bool ZTDirectorySnapshot::isSkippedDir(const QString &name) const
{
    // The index folder must stay out: the cache file is written there, and each save would
    // otherwise alter the hash it belongs to.
    static const QStringList fixed = {".", "..", ".git", ".svn", ".locks", RecordingLayout::kIndexFolderName};
    return fixed.contains(name) || skipDirNames.contains(name, Qt::CaseInsensitive);
}

void ZTDirectorySnapshot::setSkipDirNames(const QStringList &names)
{
    skipDirNames = names;
}

void ZTDirectorySnapshot::setSkipExtensions(const QStringList &extensions)
{
    skipExtensions.clear();
    for (const QString &ext : extensions)
        skipExtensions.append(ext.toLower());
}

void ZTDirectorySnapshot::clearCache()
{
    // root and cacheFile stay as they are: after this call alone, ensureCacheLoaded for the same
    // root returns at once and does not read the file again.
    cache.clear();
    verified.clear();
    dirty = false;
}

std::vector<std::optional<DirectoryListing>> ZTDirectorySnapshot::namesToCheck(const QString &dir,
                                                                               const QStringList &subs) const
{
    std::vector<std::optional<DirectoryListing>> names(size_t(subs.size()));
    QStringList paths;
    QList<size_t> positions;
    for (qsizetype i = 0; i < subs.size(); ++i) {
        const QString path = normalizeKey(joinPath(dir, subs.at(i)));
        // A directory without an entry needs the full listing for its hash, so a names-only read
        // of it would be wasted.
        if (cache.contains(path) && !verified.contains(path)) {
            paths.append(path);
            positions.append(size_t(i));
        }
    }
    // With 31 paths every slot stays empty and hashTree reads them one by one; with 32 all of them
    // are read here.
    if (paths.size() < kParallelListingFrom)
        return names;
    const QList<DirectoryListing> read = QtConcurrent::blockingMapped<QList<DirectoryListing>>(
        paths, [](const QString &path) { return DirectoryListing::read(path, DirectoryListing::Detail::NamesOnly); });
    // blockingMapped keeps the order of its input, so result k belongs to paths[k], and
    // positions[k] leads back to its place in subs.
    for (qsizetype k = 0; k < read.size(); ++k)
        names[positions.at(k)] = read.at(k);
    return names;
}

QByteArray ZTDirectorySnapshot::hashDirectory(const QString &rootPath, const QString &dir, bool useCacheEntries)
{
    // Neither loads nor saves the cache file: new entries stay in memory.
    verified.clear();
    return hashTree(rootPath, dir, useCacheEntries, nullptr).digest;
}

// Ends in one of three ways: the stored digest of a directory already verified, the stored digest
// after this level and all below it matched, or a fresh hash over a full listing. The unchanged
// mark tells the parent whether its own stored digest may stand.
ZTDirectorySnapshot::Outcome ZTDirectorySnapshot::hashTree(const QString &rootPath, const QString &dirPath,
                                                           bool useCacheEntries, QStringList *rehashed,
                                                           const DirectoryListing *names)
{
    // Callers must ask cancelled() before they use the digest, which is empty here.
    if (cancelled())
        return {};
    const QString dir = normalizeKey(dirPath);
    // A copy: the recursion below inserts into the hash.
    const SnapshotCacheEntry cached = cache.value(dir);
    const bool haveEntry = useCacheEntries && cache.contains(dir);
    if (haveEntry && verified.contains(dir)) {
        const int total = cached.fileCount + cached.dirCount;
        report(dir, 0, total);
        report(dir, total, total);
        return {cached.digest, true};
    }

    // Counts are all a cached entry is checked by, so a directory with an
    // entry is first listed without the metadata of its files.
    const auto detail = haveEntry ? DirectoryListing::Detail::NamesOnly : DirectoryListing::Detail::Full;
    // The caller's listing carries names alone, so it serves for the comparison with an entry;
    // without an entry the metadata is needed at once.
    Counted counted = count(haveEntry && names ? *names : DirectoryListing::read(dir, detail));
    int total = counted.total();
    report(dir, 0, total);

    const bool entryMatches = haveEntry && counted.matches(cached);
    if (entryMatches) {
        bool belowUnchanged = true;
        const std::vector<std::optional<DirectoryListing>> belowNames = namesToCheck(dir, counted.dirs);
        for (qsizetype i = 0; i < counted.dirs.size(); ++i) {
            const QString &sub = counted.dirs.at(i);
            const std::optional<DirectoryListing> &pre = belowNames.at(size_t(i));
            const Outcome below = hashTree(rootPath, joinPath(dir, sub), true, rehashed, pre ? &*pre : nullptr);
            if (cancelled())
                return {};
            // hashTree has already run at this point, so one changed sub-folder does not keep the
            // others from being checked and added to rehashed.
            belowUnchanged = belowUnchanged && below.unchanged;
        }
        if (belowUnchanged) {
            verified.insert(dir);
            report(dir, total, total);
            return {cached.digest, true};
        }
        // Something below changed: this level is hashed again, its verified
        // sub-folders come from the cache at once.
    } else if (haveEntry && rehashed) {
        // Marks the level where the change lies. Parents that are hashed again just because of it
        // are not added, nor are directories that had no entry.
        rehashed->append(dir);
    }

    // The hash needs times and sizes, which the first listing left out. The total is taken anew
    // because the directory may have changed between the two reads.
    if (detail != DirectoryListing::Detail::Full) {
        counted = count(DirectoryListing::read(dir, DirectoryListing::Detail::Full));
        total = counted.total();
    }
    const QString relDir = relativeTo(rootPath, dir);
    auto relative = [&relDir](const QString &name) {
        // With root "/rec" and dir "/rec/10", "a.ztvideo" enters the hash as "10/a.ztvideo". As
        // the root's own path stays out, a tree moved as a whole keeps its digest if the times are
        // kept.
        return (relDir.isEmpty() ? name : relDir + QLatin1Char('/') + name).toUtf8();
    };

    QCryptographicHash hash(QCryptographicHash::Sha256);
    int done = 0;
    // The digest depends on the order of the listing: first the files, then the sub-folders.
    for (const DirectoryListing::File &file : std::as_const(counted.files)) {
        hash.addData(relative(file.name));
        // A zero byte cannot occur in a file name, so it marks where the path ends and the numbers
        // begin. The length is given because "\0" as a C string would be empty.
        hash.addData(QByteArrayView("\0", 1));
        addBigEndian64(hash, file.mtimeSecs);
        addBigEndian64(hash, file.size);
        report(dir, ++done, total);
        if (cancelled())
            return {};
    }
    for (const QString &sub : std::as_const(counted.dirs)) {
        if (cancelled())
            return {};
        // After a match at this level the sub-folders are all in verified by now, and this call
        // just fetches their digests.
        const Outcome below = hashTree(rootPath, joinPath(dir, sub), useCacheEntries, rehashed);
        if (cancelled())
            return {};
        hash.addData(relative(sub));
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(below.digest);
        hash.addData(QByteArrayView("\0", 1));
        report(dir, ++done, total);
    }

    const QByteArray digest = hash.result();
    // Stored even when useCacheEntries is false: such a run ignores old entries but replaces them.
    cache.insert(dir, {digest, counted.dirMtime, qint32(counted.files.size()), qint32(counted.dirs.size())});
    verified.insert(dir);
    dirty = true;
    return {digest, false};
}

void ZTDirectorySnapshot::scan(const QString &rootPath, const QString &dirPath, QStringList *changed)
{
    Q_UNUSED(rootPath);
    if (cancelled())
        return;
    const QString dir = normalizeKey(dirPath);
    // Looks at this one level and does not go below it. With an entry for 3 files and 4 now
    // present, dir is added to the list.
    const Counted counted = count(DirectoryListing::read(dir, DirectoryListing::Detail::NamesOnly));
    const auto cached = cache.constFind(dir);
    if ((cached == cache.constEnd() || !counted.matches(*cached)) && changed)
        changed->append(dir);
    report(dir, counted.total(), counted.total());
}

QString ZTDirectorySnapshot::cacheFilePath(const QString &rootPath)
{
    const QString folder = QDir(rootPath).filePath(QLatin1String(RecordingLayout::kIndexFolderName));
    // Made before the tree is read, so that a new index folder is already part of the root's
    // modification time when that is taken.
    QDir().mkpath(folder);
    return QDir(folder).filePath(QLatin1String(RecordingLayout::kSnapshotCacheName));
}

bool ZTDirectorySnapshot::ensureCacheLoaded(const QString &rootPath)
{
    const QString normalized = normalizeKey(rootPath);
    // An empty cacheFile means that the entries in memory were built without the file, which then
    // still has to be read.
    if (normalized == root && !cacheFile.isEmpty())
        return true;
    clearCache();
    root = normalized;
    cacheFile = cacheFilePath(normalized);
    // Even when this fails, root and cacheFile stay set: the next call for the same root returns
    // true and goes on with the entries in memory.
    return loadCache();
}

bool ZTDirectorySnapshot::loadCache()
{
    QFile file(cacheFile);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        logLine("loadCache", QStringLiteral("open failed: ") + file.errorString());
        return false;
    }
    QDataStream in(&file);
    // Pins how strings and byte arrays are encoded. saveCache must set the same version, whatever
    // Qt the program is built with.
    in.setVersion(QDataStream::Qt_5_13);
    qint32 magic = 0;
    qint32 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kCacheMagic || version != kCacheVersion) {
        logLine("loadCache", QStringLiteral("invalid header/version"));
        cache.clear();
        return false;
    }
    // A count larger than the data ends at the first entry that cannot be read; then the whole
    // cache is dropped, not just the rest.
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        SnapshotCacheEntry entry;
        in >> key >> entry.digest >> entry.dirMtime >> entry.fileCount >> entry.dirCount;
        // A digest of another length would be fed into its parent's hash as
        // it stands and give a wrong result without any sign.
        if (in.status() != QDataStream::Ok || entry.digest.size() != kDigestSize) {
            logLine("loadCache", QStringLiteral("truncated/corrupt"));
            cache.clear();
            return false;
        }
        cache.insert(normalizeKey(key), entry);
    }
    return true;
}

bool ZTDirectorySnapshot::saveCache()
{
    QByteArray bytes;
    {
        // The block closes the buffer before its bytes are handed on.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        out.setVersion(QDataStream::Qt_5_13);
        out << kCacheMagic << kCacheVersion << qint32(cache.size());
        for (auto it = cache.constBegin(); it != cache.constEnd(); ++it)
            out << it.key() << it->digest << it->dirMtime << it->fileCount << it->dirCount;
    }
    QString error;
    if (!writeFileAtomically(cacheFile, bytes, &error)) {
        logLine("saveCache", error);
        return false;
    }
    return true;
}

bool ZTDirectorySnapshot::prepare(const QString &path, const char *operation, bool useCacheFile, QString *rootOut)
{
    // Tested first: cacheFilePath creates its folder with all parents, so a missing root would
    // otherwise come into being.
    if (!QDir(path).exists()) {
        logMessage(QStringLiteral("[WARNING] ZTDirectorySnapshot :: ") + QLatin1String(operation) +
                   QStringLiteral(" :: Directory does not exist: ") + path);
        return false;
    }
    const QString normalized = normalizeKey(QDir(path).absolutePath());
    verified.clear();
    if (useCacheFile) {
        // A failed load does not end the run: the cache is empty then, and every directory is
        // hashed.
        if (!ensureCacheLoaded(normalized))
            logLine(operation, QStringLiteral("cache load failed (will rebuild)"));
    } else if (normalized != root) {
        // Without a cache file the entries in memory serve as long as the root stays the same.
        clearCache();
        root = normalized;
        cacheFile.clear();
    }
    *rootOut = normalized;
    return !cancelled();
}

void ZTDirectorySnapshot::saveIfDirty(bool useCacheFile, const char *operation)
{
    if (!useCacheFile || !dirty || cancelled())
        return;
    // After a failed save dirty stays true, so a later call on this object tries again. The caller
    // gets its hash either way.
    if (saveCache())
        dirty = false;
    else
        logLine(operation, QStringLiteral("cache save failed"));
}

QString ZTDirectorySnapshot::twoPhase(const QString &path, QStringList *changed, bool useCacheFile)
{
    QString rootPath;
    if (!prepare(path, "twoPhase", useCacheFile, &rootPath))
        return QString();

    // First phase: the root alone is compared with its entry. If it differs or has none, the whole
    // tree is hashed without the cache, and the second phase finds the root verified. If it
    // matches, the second phase checks the sub-folders and appends those that changed.
    QStringList changedDirs;
    scan(rootPath, rootPath, &changedDirs);
    if (cancelled())
        return QString();
    for (const QString &dir : std::as_const(changedDirs)) {
        if (cancelled())
            return QString();
        hashTree(rootPath, dir, false, nullptr);
        if (cancelled())
            return QString();
    }
    // Replaces what the caller had in the list; the second phase then appends to it.
    if (changed)
        *changed = changedDirs;
    if (cancelled())
        return QString();

    const Outcome outcome = hashTree(rootPath, rootPath, true, changed);
    if (cancelled())
        return QString();
    saveIfDirty(useCacheFile, "twoPhase");
    return QString::fromLatin1(outcome.digest.toHex());
}

QString ZTDirectorySnapshot::snapshot(const QString &path, bool useCacheEntries, bool useCacheFile)
{
    QString rootPath;
    if (!prepare(path, "snapshot", useCacheFile, &rootPath))
        return QString();
    // One pass: with useCacheEntries false every level is hashed afresh, else matching entries are
    // used.
    const Outcome outcome = hashTree(rootPath, rootPath, useCacheEntries, nullptr);
    if (cancelled())
        return QString();
    saveIfDirty(useCacheFile, "snapshot");
    return QString::fromLatin1(outcome.digest.toHex());
}
