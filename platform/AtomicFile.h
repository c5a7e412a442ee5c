#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with data, or leaves the old file as it was.
//
// Written through an unbuffered QSaveFile with a checked write loop: with a
// buffered one, a write cut short by a full disk or a file-size limit can go
// unseen and commit() then renames a truncated file over the old one and
// reports success. On failure *error (when given) receives the reason.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
