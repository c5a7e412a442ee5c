/*
 * Builds the list of places a folder chooser can start from: readyVolumeRoots walks the mounted
 * volumes, drops those whose type isPseudoFileSystem recognises, and returns the rest sorted
 * behind "/".
 */
#include "platform/VolumeRoots.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <array>

namespace platform {

bool isPseudoFileSystem(const QByteArray &type)
{
    static constexpr std::array<const char *, 22> kPseudo = {
        "proc",      "sysfs",    "devtmpfs",  "devpts",  "tmpfs",      "cgroup",      "cgroup2", "securityfs",
        "debugfs",   "tracefs",  "pstore",    "bpf",     "mqueue",     "hugetlbfs",   "configfs", "fusectl",
        "autofs",    "binfmt_misc", "efivarfs", "nsfs",  "ramfs",      "rpc_pipefs"};
    // The match is exact and case-sensitive, so a type such as "fuse.sshfs" is not taken for a
    // pseudo file system.
    return std::any_of(kPseudo.begin(), kPseudo.end(), [&](const char *p) { return type == p; });
}

QStringList readyVolumeRoots()
{
    // Put in before the walk so that "/" stays out of the sort below, and so that the contains
    // check drops it when the walk meets the root volume itself.
    QStringList roots{QStringLiteral("/")};
    QStringList others;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || isPseudoFileSystem(volume.fileSystemType()))
            continue;
        const QString root = volume.rootPath();
        // Bind mounts of single files are volumes too; only folders belong here.
        if (!QFileInfo(root).isDir() || roots.contains(root) || others.contains(root))
            continue;
        others.append(root);
    }
    others.sort();
    return roots + others;
}

} // namespace platform
