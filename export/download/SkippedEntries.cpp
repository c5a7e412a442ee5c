/*
 * Keeps the account of archive entries an extraction leaves out, one list per cause, each entry
 * logged as it is added. The extractor asks pathTaken() before writing and reports a written path
 * through took(); refusals come in through the other recorders. summary() then turns the lists
 * that are not empty into French sentences, which message() wraps for the user. clear() must run
 * between extractions, or paths of the previous archive would count as taken.
 */
#include "export/download/SkippedEntries.h"

#include "app/base/Logging.h"

void SkippedEntries::clear()
{
    m_taken.clear();
    m_samePath.clear();
    m_refusedNames.clear();
    m_placeTaken.clear();
    m_unreadable.clear();
}

bool SkippedEntries::pathTaken(const QString &target, const QString &name)
{
    // Only looks the path up: unless the caller registers written paths with took(), a duplicate
    // goes unnoticed.
    if (!m_taken.contains(target))
        return false;
    logMessage("[WARN] ArchiveExtractor :: entree ignoree (chemin deja pris par une autre entree) :: " + name);
    m_samePath << name;
    return true;
}

void SkippedEntries::nameRefused(const QString &name, const QString &reason)
{
    logMessage("[WARN] ArchiveExtractor :: entree ignoree (nom refuse par le systeme de fichiers) :: " + name +
               " :: " + reason);
    m_refusedNames << name;
}

void SkippedEntries::placeTaken(const QString &name, const QString &reason)
{
    logMessage("[WARN] ArchiveExtractor :: entree ignoree (place deja occupee) :: " + name + " :: " + reason);
    m_placeTaken << QString("%1 (%2)").arg(name, reason);
}

void SkippedEntries::nameUnreadable(int position)
{
    logMessage(QString("[WARN] ArchiveExtractor :: entree ignoree (nom illisible) :: entree %1").arg(position));
    m_unreadable << QString("entrée n° %1").arg(position);
}

bool SkippedEntries::any() const
{
    return !m_samePath.isEmpty() || !m_refusedNames.isEmpty() || !m_placeTaken.isEmpty() || !m_unreadable.isEmpty();
}

QString SkippedEntries::summary() const
{
    const auto skipped = [](const QStringList &names, const QString &why) {
        // The two texts go in through one arg() call, so a "%1" inside an entry's name is not
        // taken for a placeholder.
        return QString("%1 entrée(s) non extraite(s), %2 : %3.").arg(names.size()).arg(why, names.join(", "));
    };
    QStringList parts;
    if (!m_samePath.isEmpty())
        parts << skipped(m_samePath, "leur chemin étant déjà celui d'une autre entrée de l'archive");
    if (!m_refusedNames.isEmpty())
        parts << skipped(m_refusedNames, "leur nom étant refusé par le système de fichiers");
    if (!m_placeTaken.isEmpty())
        parts << skipped(m_placeTaken, "leur place étant déjà occupée");
    if (!m_unreadable.isEmpty())
        parts << skipped(m_unreadable, "leur nom étant illisible (pas dans le codage que l'archive annonce)");
    return parts.join(' ');
}

QString SkippedEntries::message(bool archiveKept) const
{
    QString text = "Extraction incomplète. " + summary();
    if (archiveKept)
        text += " L'archive est conservée.";
    return text;
}
