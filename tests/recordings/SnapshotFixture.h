#pragma once

// Helpers of the snapshot and index tests: files and folders with chosen
// modification times.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <fcntl.h>

namespace snapshotfixture {

// Sets the modification (and access) time of a file or folder.
inline bool setMtime(const QString &path, qint64 secs)
{
    struct timespec times[2];
    times[0].tv_sec = secs;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Writes a file, creating its folders; a modification time of 0 leaves the
// time of writing.
inline bool writeFile(const QString &path, const QByteArray &bytes, qint64 mtime = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return mtime == 0 || setMtime(path, mtime);
}

// Every folder at and below dir gets the given modification time, so that a
// later change shows in the folder's time even within the same second.
inline void ageFolders(const QString &dir, qint64 secs)
{
    for (const QFileInfo &sub : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        ageFolders(sub.absoluteFilePath(), secs);
    setMtime(dir, secs);
}

} // namespace snapshotfixture
