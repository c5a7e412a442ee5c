#pragma once

#include <QString>
#include <QStringList>

// Rules for the names that become group paths of the settings store: set
// names (the suffix of "favoris" and "favoris_group"), favourite names,
// strip and workspace names. A "/" or "\" in such a name would open nested
// groups, so a name that comes from outside must be one path level.
namespace settingsnames {

// The display name of the default set, always in the set list.
inline const QString kDefaultSetLabel = QStringLiteral("Défaut");

// One path level: no "/" and no "\".
bool isPlainName(const QString &name);

// A strip or workspace name: a plain name, or the server-scoped path
// "strip//child" (both parts plain) that the server-scope finder returns.
bool isStripPath(const QString &name);

// The set suffix a store object works on, from the requested set name, the
// stored list of set names and the stored current set name: a listed name
// ("Default" and "Défaut" mean the default set, suffix empty), otherwise the
// current set name. A current name that is not one path level gives the
// default set.
QString chooseSetSuffix(const QString &requested, const QStringList &listed, const QString &current);

// A favourite name as log lines show it: favourite names hold the server's
// address and the login, so only the leading id is shown ("favori 3"), or
// "favori sans numéro".
QString favouriteLogName(const QString &name);

} // namespace settingsnames
