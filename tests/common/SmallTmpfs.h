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
    SmallTmpfs(const QString &folder, int kib);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    // Fills the filesystem but for the given number of bytes.
    bool leaveFree(qint64 bytes) const;
    void freeSpace() const;

    bool mounted = false;
    std::string reason;

private:
    QString m_folder;
};

} // namespace testsupport
