#pragma once

#include <QString>

class QFile;

// Opens path read-only only when it is a regular file (a symbolic link to one
// included), without blocking: a FIFO, a device or a socket found where a
// file is expected is refused at once instead of stalling the caller until
// some writer shows up. False with the reason in *error.
bool openRegularFileForReading(QFile &file, const QString &path, QString *error = nullptr);
