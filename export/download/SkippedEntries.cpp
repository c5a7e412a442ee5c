#include "export/download/SkippedEntries.h"

#include "app/base/Logging.h"

void SkippedEntries::clear()
{
    m_taken.clear();
    m_samePath.clear();
    m_refusedNames.clear();
}

bool SkippedEntries::pathTaken(const QString &target, const QString &name)
{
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

QString SkippedEntries::message(bool archiveKept) const
{
    const auto skipped = [](const QStringList &names, const QString &why) {
        return QString("%1 entrée(s) non extraite(s), %2 : %3.").arg(names.size()).arg(why, names.join(", "));
    };
    QStringList parts;
    if (!m_samePath.isEmpty())
        parts << skipped(m_samePath, "leur chemin étant déjà celui d'une autre entrée de l'archive");
    if (!m_refusedNames.isEmpty())
        parts << skipped(m_refusedNames, "leur nom étant refusé par le système de fichiers");
    QString text = "Extraction incomplète. " + parts.join(' ');
    if (archiveKept)
        text += " L'archive est conservée.";
    return text;
}
