#pragma once

#include <QString>

#include <string>

namespace testsupport {

// A small tmpfs mounted on a folder for the life of the object: a real full
// filesystem. Mounting needs root (the suite runs as root in CI); when it
// cannot be mounted, mounted is false and reason says why.
class SmallTmpfs
{
public:
    // inodes: the most files and folders it holds (0: tmpfs's default).
    SmallTmpfs(const QString &folder, int kib, int inodes = 0);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    // Fills the filesystem but for the given number of bytes.
    bool leaveFree(qint64 bytes) const;
    void freeSpace() const;
    // Takes every free inode with empty files: room left, but no new file.
    bool useAllInodes() const;

    bool mounted = false;
    std::string reason;

private:
    QString m_folder;
};

} // namespace testsupport
