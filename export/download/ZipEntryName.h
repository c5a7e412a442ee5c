#pragma once

#include <QByteArray>
#include <QString>

// The name of a zip entry stored without the UTF-8 flag, from its bytes.
//
// The zip format puts such names in IBM code page 437, and that is how old
// zip writers (Windows' own among them) store them. Some writers store
// UTF-8 and leave the flag out; bytes that are valid UTF-8 are read as UTF-8,
// which a name in code page 437 practically never is (each accented letter
// would need a box-drawing character before it).
QString decodeUnflaggedZipName(const QByteArray &raw);
