#pragma once

#include <QByteArray>

class QIODevice;

// SHA-256 of a whole stream, read in fixed-size blocks so that the memory
// used does not grow with the file (recording files run to gigabytes).
class FileDigest
{
public:
    // Lower-case hexadecimal digest of everything left in the device, read
    // to its end. Empty when a read fails or the digest cannot be computed.
    static QByteArray sha256Hex(QIODevice &device);

    // Block size of the reads: large enough that the system call overhead
    // vanishes beside the hashing, small enough to stay in the caches.
    static constexpr qint64 kBlockSize = 1 << 20;
};
