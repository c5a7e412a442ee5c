#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QtEndian>

// Feeds a 64-bit value to a hash as its 8 bytes in big-endian order, as the
// tree hashes of the day index and of the snapshot cache take the times and
// sizes of files: the same hash on every machine.
inline void addBigEndian64(QCryptographicHash &hash, qint64 value)
{
    const qint64 be = qToBigEndian(value);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&be), sizeof be));
}
