#pragma once

#include <QString>

class QFile;

// Opens path read-only only when it is a regular file (a symbolic link to one
// included), without blocking: a FIFO, a device or a socket found where a
// file is expected is refused at once instead of stalling the caller until
// some writer shows up. False with the reason in *error.
bool openRegularFileForReading(QFile &file, const QString &path, QString *error = nullptr);

// Whether something other than a regular file (a folder, a FIFO, a device, a
// socket; a symbolic link to a regular file counts as one) stands at path.
// False when nothing is there, or when it cannot be looked at.
bool isPresentButNotRegularFile(const QString &path);
