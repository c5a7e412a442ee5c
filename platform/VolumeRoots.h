#pragma once

#include <QStringList>

namespace platform {

// Root folders of the machine's ready volumes, for a folder chooser's side
// bar. On Windows these are the drive letters that answer (an empty card
// reader or a disc drive without a disc does not); here "/" comes first,
// then every mounted volume that is ready and is not a pseudo file system
// (proc, sysfs, tmpfs, ...), as folders with "/" separators.
QStringList readyVolumeRoots();

// Whether a file-system type names a pseudo file system (no user files).
bool isPseudoFileSystem(const QByteArray &type);

} // namespace platform
