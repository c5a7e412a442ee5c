/*
 * Copies one slice of an open file into the caller's array and reports how much of it arrived.
 */
#include "recordings/reading/EntryBytes.h"

#include <algorithm>

EntryBytes EntryBytes::read(QFile &data, qint64 offset, qint64 size, QByteArray &bytes)
{
    EntryBytes result;
    bytes.clear();
    if (offset < 0 || !data.seek(offset))
        return result;
    result.seeked = true;
    const qint64 left = std::max<qint64>(0, data.size() - offset);
    const qint64 wanted = std::min<qint64>(std::max<qint64>(0, size), left);
    if (wanted <= 0)
        return result;
    bytes.resize(wanted);
    // A failed read returns -1, which becomes 0 here so that the array ends empty.
    result.got = std::max<qint64>(0, data.read(bytes.data(), wanted));
    bytes.resize(result.got);
    return result;
}
