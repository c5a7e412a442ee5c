/*
 * Builds the name and folder proposed for a favourites export and decides which keys of such a
 * file an import may take over.
 */
#include "settings/FavouritesFile.h"

#include "settings/SettingsNames.h"

#include <QDir>
#include <QStringList>

namespace favouritesfile {

QString exportFileName(const QString &setLabel, const QString &group, const QDateTime &now)
{
    QString name = QStringLiteral("favoris_export_");
    if (!setLabel.isEmpty())
        name += setLabel + "_";
    // Goes down to the millisecond, so that exports made shortly after each other get different
    // names.
    name += now.toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (!group.isEmpty())
        name += "_" + group;
    return name + ".ztfav";
}

QString exportFolder(const QString &home)
{
    for (const char *folder : {"/Downloads/", "/Téléchargements/"}) {
        const QString path = home + QString::fromUtf8(folder);
        if (QDir(path).exists())
            return path;
    }
    // With its separator: the bare home path would propose a file beside the
    // home folder ("/home/userfavoris_export_...").
    return home + "/";
}

bool isImportableKey(const QString &key)
{
    // Empty parts are kept, so "favoris//0" splits into three and is refused for its empty name.
    const QStringList parts = key.split(QLatin1Char('/'));
    // These are the only two-part keys let through; a record key needs exactly three.
    if (parts.size() == 2 && parts.at(0) == QLatin1String("global_favorites"))
        return parts.at(1) == QLatin1String("global_favorites_groupnames") ||
               parts.at(1) == QLatin1String("global_favorites_current_groupname");
    if (parts.size() != 3 || parts.at(1).isEmpty() || parts.at(2).isEmpty())
        return false;
    const QString top = parts.at(0);
    QString setSuffix;
    // The longer prefix goes first because it also starts with "favoris": "favoris_group2" must
    // leave the suffix "2", not "_group2".
    if (top.startsWith(QLatin1String("favoris_group")))
        setSuffix = top.mid(int(qstrlen("favoris_group")));
    else if (top.startsWith(QLatin1String("favoris")) && top != QLatin1String("favoris_imported"))
        setSuffix = top.mid(int(qstrlen("favoris")));
    else
        return false;
    return settingsnames::isPlainName(setSuffix) && settingsnames::isPlainName(parts.at(1));
}

} // namespace favouritesfile
