#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The plain files of one extraction that could not be written under their
// own name: a name the file system refuses, a path an earlier entry of the
// archive already took, a place something else already holds (a file where
// the entry needs a folder, a folder where it goes), or a name that cannot
// be read at all. Each is logged when skipped and named in the result.
class SkippedEntries
{
public:
    void clear();

    // Whether an earlier entry took target; the entry called name is then
    // skipped (logged and recorded).
    bool pathTaken(const QString &target, const QString &name);
    void took(const QString &target) { m_taken.insert(target); }
    void nameRefused(const QString &name, const QString &reason);
    // reason: what stands there, in French.
    void placeTaken(const QString &name, const QString &reason);
    // The entry at that position of the archive (from 1) has no name.
    void nameUnreadable(int position);

    bool any() const;
    // What was left out, one sentence a cause; empty when nothing was.
    QString summary() const;
    // The extraction's result text when any() holds.
    QString message(bool archiveKept) const;

private:
    QSet<QString> m_taken; // paths the written entries took
    QStringList m_samePath;
    QStringList m_refusedNames;
    QStringList m_placeTaken;
    QStringList m_unreadable;
};
