/*
 * Pure string rules, with no store access: they decide which names may serve as group paths, which
 * set is used, and how much of a favourite name reaches the log.
 */
#include "settings/SettingsNames.h"

namespace settingsnames {

bool isPlainName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool isStripPath(const QString &name)
{
    if (isPlainName(name))
        return true;
    const qsizetype cut = name.indexOf(QLatin1String("//"));
    // A cut at 0 means an empty strip, so "//x" is refused. "a//b//c" fails below, as its child
    // "b//c" still holds slashes.
    if (cut <= 0)
        return false;
    const QString strip = name.left(cut);
    const QString child = name.mid(cut + 2);
    return !child.isEmpty() && isPlainName(strip) && isPlainName(child);
}

QString chooseSetSuffix(const QString &requested, const QStringList &listed, const QString &current)
{
    if (!requested.isEmpty() && listed.contains(requested, Qt::CaseSensitive)) {
        if (requested == QLatin1String("Default") || requested == kDefaultSetLabel)
            return QString();
        if (isPlainName(requested))
            return requested;
    }
    return isPlainName(current) ? current : QString();
}

QString favouriteLogName(const QString &name)
{
    bool numeric = false;
    // "3-x" gives 3; "-x" has an empty first section, so toInt fails.
    const int id = name.section(QLatin1Char('-'), 0, 0).toInt(&numeric, 10);
    return numeric && name.contains(QLatin1Char('-')) ? QStringLiteral("favori ") + QString::number(id)
                                                      : QStringLiteral("favori sans numéro");
}

} // namespace settingsnames
