#pragma once

#include <QString>

class NativePTZInterface;

// Where the owner of a driver keeps its probe cache: one JSON file per
// camera and account. The file is outside input: one that cannot be read,
// is too large, is not a JSON object or that the driver refuses is left
// aside with a log line, and the driver then probes the camera afresh.
namespace PtzProbeCacheFile {

// Largest file read as a cache; a real cache is a few kilobytes.
inline constexpr qint64 maxBytes = 256 * 1024;

// Hands the stored cache to the driver (right after its construction);
// true when the driver adopted it.
bool load(NativePTZInterface &driver, const QString &path);

// Stores what the driver learnt, replacing the file whole; false when the
// driver has nothing worth keeping or the file could not be written.
bool save(NativePTZInterface &driver, const QString &path);

} // namespace PtzProbeCacheFile
