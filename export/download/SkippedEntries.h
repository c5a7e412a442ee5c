#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The plain files of one extraction that could not be written under their
// own name: a name the file system refuses, or a path an earlier entry of the
// archive already took. Each is logged when skipped and named in the result.
class SkippedEntries
{
public:
    void clear();

    // Whether an earlier entry took target; the entry called name is then
    // skipped (logged and recorded).
    bool pathTaken(const QString &target, const QString &name);
    void took(const QString &target) { m_taken.insert(target); }
    void nameRefused(const QString &name, const QString &reason);

    bool any() const { return !m_samePath.isEmpty() || !m_refusedNames.isEmpty(); }
    // The extraction's result text when any() holds.
    QString message(bool archiveKept) const;

private:
    QSet<QString> m_taken; // paths the written entries took
    QStringList m_samePath;
    QStringList m_refusedNames;
};
