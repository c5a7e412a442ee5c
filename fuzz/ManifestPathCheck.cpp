/*
 * Tests whether the files a manifest entry names stay inside its day folder. manifestEntryFault()
 * has IntegrityCheck resolve both fields and passes each result to manifestPathFault(),
 * "absolutepath" only when "path" is without fault.
 */
#include "fuzz/ManifestPathCheck.h"

#include "recordings/integrity/IntegrityCheck.h"

#include <QDir>

namespace fuzz {

QString manifestPathFault(const QString &path, const QString &day, const char *what)
{
    if (path.isEmpty())
        return {};
    // The slash keeps siblings out: for day "/w/2024-03-15", "/w/2024-03-150/a" is refused.
    if (!path.startsWith(day + "/"))
        return QString("%1 outside the day: %2").arg(what, path);
    // Only a ".." segment climbs: "a..b.ztvideo" or the empty segment of a
    // "//" stays where it is.
    if (path.split('/').contains(QLatin1String("..")))
        return QString("%1 climbs: %2").arg(what, path);
    // day + "/." passes both tests above but cleans to the day folder itself, without the slash,
    // and is refused here.
    if (!QDir::cleanPath(path).startsWith(day + "/"))
        return QString("%1 leaves the day: %2").arg(what, path);
    return {};
}

QString manifestEntryFault(const QJsonObject &entry, const QString &day)
{
    const QString relative = manifestPathFault(
        IntegrityCheck::resolve_entry_path(day, entry.value("path").toString()), day, "path");
    if (!relative.isEmpty())
        return relative;
    return manifestPathFault(IntegrityCheck::absolute_entry_path(day, entry.value("absolutepath").toString()), day,
                             "absolutepath");
}

} // namespace fuzz
