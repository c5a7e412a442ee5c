/*
 * Mounts a size-limited tmpfs through the mount program and unmounts it on destruction, with
 * helpers that use up its bytes or inodes. The mounted flag, set when mount exits with 0, decides
 * whether the destructor unmounts.
 */
#include "tests/common/SmallTmpfs.h"

#include "tests/common/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {

SmallTmpfs::SmallTmpfs(const QString &folder, int kib, int inodes) : m_folder(folder)
{
    QDir().mkpath(folder);
    if (geteuid() != 0) {
        reason = "mounting a tmpfs needs root";
        return;
    }
    QByteArray out;
    QString options = QString("size=%1k").arg(kib);
    if (inodes > 0)
        options += QString(",nr_inodes=%1").arg(inodes);
    const int rc = runProgram("mount", {"-t", "tmpfs", "-o", options, "tmpfs", folder}, &out);
    mounted = rc == 0;
    if (!mounted)
        reason = "mount -t tmpfs failed: " + out.toStdString();
}

SmallTmpfs::~SmallTmpfs()
{
    if (mounted)
        runProgram("umount", {m_folder});
}

bool SmallTmpfs::leaveFree(qint64 bytes) const
{
    struct statvfs info
    {
    };
    if (statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return false;
    // Available blocks times their size, less the room to leave: 256 blocks of 4096 bytes with
    // 4096 to leave give a filler of 1044480 bytes.
    const qint64 fill = qint64(info.f_bavail) * qint64(info.f_frsize) - bytes;
    QFile filler(m_folder + "/filler");
    if (fill < 0 || !filler.open(QIODevice::WriteOnly))
        return false;
    return filler.write(QByteArray(fill, 'f')) == fill && filler.flush();
}

void SmallTmpfs::freeSpace() const
{
    QFile::remove(m_folder + "/filler");
}

bool SmallTmpfs::useAllInodes() const
{
    // Bounded: a file system that keeps giving inodes is not the small one.
    for (int i = 0; i < 100000; ++i) {
        QFile file(QString("%1/inode-%2").arg(m_folder).arg(i));
        // NewOnly makes each open create a file and so take an inode. A failure on the very first
        // one does not show that inodes were used up, so it gives false.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return i > 0;
    }
    return false;
}

} // namespace testsupport
