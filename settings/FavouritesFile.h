#pragma once

#include <QDateTime>
#include <QString>

// Rules of the favourites export file (".ztfav", Qt's INI format).
namespace favouritesfile {

// "favoris_export_" [set "_"] yyyyMMddHHmmsszzz ["_" group] ".ztfav".
QString exportFileName(const QString &setLabel, const QString &group, const QDateTime &now);

// home + "/Downloads/" or "/Téléchargements/" when it exists, else home + "/".
QString exportFolder(const QString &home);

// Whether an import may copy a key of the file (its path from the root):
// favourite records "favoris<set>/<name>/<key>", group records
// "favoris_group<set>/<id>/<key>", and the set list and current set of
// "global_favorites", with set names, favourite names and ids of one path
// level. Options, layouts, server scopes, the migration marker and keys
// nested deeper are left out.
bool isImportableKey(const QString &key);

} // namespace favouritesfile
