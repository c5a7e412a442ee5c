#pragma once

#include <QByteArray>
#include <QString>

#include <system_error>

class QFile;
class QFileDevice;
class QRandomGenerator;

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
// target's folder, created exclusively so that nothing already there is
// reused or followed: "<16 hex digits>.part", or for a target name shorter
// than that a name of the target's own length (random letters and digits,
// ending in ".part" from six bytes on). The part file's path is thus never
// longer than the target's: a target whose path the system accepts, near its
// limit of a name's or a path's length, gets its part file too. False with
// the file's error text in *error, and the system's code in *code (empty
// when unknown), when no such file could be created.
bool openPartFileBeside(QFile &file, const QString &target, QString *error = nullptr,
                        std::error_code *code = nullptr);

// The name openPartFileBeside gives the part file of a target called
// targetName, random characters drawn from random.
QString partFileName(const QString &targetName, QRandomGenerator &random);

// Whether code says the disk is full: no space or no free inode left.
bool isDiskFull(const std::error_code &code);

// Moves the complete file at partPath over target, replacing whatever is
// there (a symbolic link at target is replaced, not followed). False with the
// reason in *error and the system's code in *code; partPath is then left for
// the caller to remove.
bool movePartFileOver(const QString &partPath, const QString &target, QString *error = nullptr,
                      std::error_code *code = nullptr);

// Whether code says the file system refuses the name itself (too long, or
// not valid there), rather than the write.
bool isRefusedName(const std::error_code &code);
