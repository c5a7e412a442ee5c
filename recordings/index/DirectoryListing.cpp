/*
 * Lists the files and sub-folders of one directory level, leaving out links, hidden and unreadable
 * entries. On Unix, read goes through readUnix, which opens the folder once and works relative to
 * its descriptor: each entry is classified, tested for access, measured only for a full listing,
 * and the lists are sorted at the end. Other systems take the QDir route.
 */
#include "recordings/index/DirectoryListing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#endif

namespace {

#ifdef Q_OS_UNIX

// Only a full listing feeds a hash; names-only listings are counted, so
// their files stay in directory order.
void sortByName(DirectoryListing &listing, DirectoryListing::Detail detail)
{
    if (detail == DirectoryListing::Detail::Full)
        std::sort(listing.files.begin(), listing.files.end(),
                  [](const DirectoryListing::File &a, const DirectoryListing::File &b) { return a.name < b.name; });
    std::sort(listing.dirs.begin(), listing.dirs.end());
}

struct DirCloser
{
    void operator()(DIR *d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Seconds the way QFileInfo::lastModified().toSecsSinceEpoch() rounds them:
// milliseconds first, then truncation.
qint64 qtSeconds(const struct timespec &ts)
{
    // Differs from tv_sec only before 1970: -1 s plus 500 ms is -500 ms, which truncates to 0, not
    // -1.
    const qint64 ms = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return ms / 1000;
}

enum class Kind { File, Dir, Other };

Kind kindOf(int dfd, const struct dirent *entry)
{
    // The directory read often supplies the kind already, sparing a stat call. A symbolic link
    // falls to the default case even when it points to a folder; only file systems that report no
    // kind need the fstatat below.
    switch (entry->d_type) {
    case DT_REG:
        return Kind::File;
    case DT_DIR:
        return Kind::Dir;
    case DT_UNKNOWN:
        break;
    default:
        return Kind::Other;
    }
    struct stat st;
    if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Other;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    return S_ISDIR(st.st_mode) ? Kind::Dir : Kind::Other;
}

DirectoryListing readUnix(const QString &dirPath, DirectoryListing::Detail detail)
{
    DirectoryListing listing;
    DirPtr dir(opendir(QFile::encodeName(dirPath).constData()));
    if (!dir)
        return listing;
    // The descriptor belongs to the DIR stream and closes with it, so it must not be closed
    // separately or used after dir is gone.
    const int dfd = dirfd(dir.get());
    struct stat dirStat;
    if (fstat(dfd, &dirStat) != 0)
        return listing;
    listing.ok = true;
    // Taken before the entries are read, from the open descriptor, so it belongs to the folder
    // being listed even if the path is renamed meanwhile.
    listing.dirMtimeSecs = qtSeconds(dirStat.st_mtim);
    const bool full = detail == DirectoryListing::Detail::Full;
    while (const struct dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') // hidden, "." and ".."
            continue;
        const Kind kind = kindOf(dfd, entry);
        if (kind == Kind::Other)
            continue;
        // Both details make the same selection, or a folder holding an
        // unreadable entry would never match its cached counts.
        if (faccessat(dfd, entry->d_name, R_OK, 0) != 0)
            continue;
        // Only the stored name is decoded; system calls keep using the raw bytes, so a name that
        // does not survive the conversion is still found.
        const QString name = QFile::decodeName(entry->d_name);
        if (kind == Kind::Dir) {
            listing.dirs.append(name);
            continue;
        }
        DirectoryListing::File file{name, 0, 0};
        if (full) {
            struct stat st;
            // The entry may have vanished or been replaced since it was classified; it is then
            // left out instead of being listed with zero values.
            if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            file.mtimeSecs = qtSeconds(st.st_mtim);
            file.size = st.st_size;
        }
        listing.files.append(std::move(file));
    }
    sortByName(listing, detail);
    return listing;
}

#endif

} // namespace

DirectoryListing DirectoryListing::readWithQDir(const QString &dirPath)
{
    DirectoryListing listing;
    const QFileInfo self(dirPath);
    // A link to a folder is accepted as the starting path, because isDir follows it; NoSymLinks
    // applies to the entries only.
    if (!self.isDir())
        return listing;
    listing.ok = true;
    listing.dirMtimeSecs = self.lastModified().toSecsSinceEpoch();
    const QDir dir(dirPath);
    const QDir::Filters common = QDir::NoSymLinks | QDir::Readable | QDir::NoDotAndDotDot;
    // Hidden entries stay out because QDir::Hidden is not among the filters.
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | common, QDir::Name))
        listing.files.append({fi.fileName(), fi.lastModified().toSecsSinceEpoch(), fi.size()});
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | common, QDir::Name))
        listing.dirs.append(fi.fileName());
    return listing;
}

DirectoryListing DirectoryListing::read(const QString &dirPath, Detail detail)
{
#ifdef Q_OS_UNIX
    return readUnix(dirPath, detail);
#else
    // A names-only request gets a full listing here, with sizes, times and sorted files, so
    // callers must not count on zeros in those fields.
    Q_UNUSED(detail);
    return readWithQDir(dirPath);
#endif
}
