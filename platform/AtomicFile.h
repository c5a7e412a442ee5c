#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

class QFile;
class QFileDevice;

// Replaces the file at path with data, or leaves the old file as it was.
//
// Written through an unbuffered QSaveFile with a checked write loop: with a
// buffered one, a write cut short by a full disk or a file-size limit can go
// unseen and commit() then renames a truncated file over the old one and
// reports success. On failure *error (when given) receives the reason.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Writes all size bytes, going on after a short write: a write that meets
// the end of the disk's space stores what fits and reports no error, and only
// the next one fails with the system's reason (in file's error). False then.
bool writeAll(QFileDevice &file, const char *data, qint64 size);

// The checked write of writeFileAtomically for a new file another writer
// opened and commits (a QSaveFile, buffered or not): every write, the flush
// and the file's size afterwards are checked, so that the caller commits
// only a whole file. On failure *error (when given) receives the reason.
bool writeWholeFile(QFileDevice &file, const QByteArray &data, QString *error = nullptr);

// A file that arrives piece by piece (a download, an archive entry) is
// written under a name of its own beside its target and moved over the
// target only once it is complete, so that a failure half-way leaves the
// target as it was (or absent) and no truncated file under the final name.

// Opens file for reading and writing, unbuffered, under a new name in
// target's folder ("<16 hex digits>.part", created exclusively so that
// nothing already there is reused or followed). The name is short and of one
// length whatever the target's: a target name near the file system's limit
// must still get its part file. False with the file's error text in *error
// when no such file could be created.
bool openPartFileBeside(QFile &file, const QString &target, QString *error = nullptr);

// Moves the complete file at partPath over target, replacing whatever is
// there (a symbolic link at target is replaced, not followed). False with the
// reason in *error and the system's code in *code; partPath is then left for
// the caller to remove.
bool movePartFileOver(const QString &partPath, const QString &target, QString *error = nullptr,
                      std::error_code *code = nullptr);

// Whether code says the file system refuses the name itself (too long, or
// not valid there), rather than the write.
bool isRefusedName(const std::error_code &code);
