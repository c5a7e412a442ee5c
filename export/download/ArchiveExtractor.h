#pragma once

#include "export/download/SkippedEntries.h"

#include <QObject>
#include <QString>
#include <QStringList>

struct archive;
struct archive_entry;

// Unpacks an archive (any format and compression libarchive reads) into a
// destination folder. Only regular files are written, and only inside the
// destination: links, devices, folders, absolute names, names that climb out
// and names whose folders pass through a symbolic link are skipped with a
// warning. Each entry is written under a name of its own (its part file,
// whose path is never longer than the entry's) and takes its name only once
// complete, so a failed entry leaves nothing behind. An entry whose name the
// file system refuses, whose path an earlier entry of the archive already
// took, whose place something else holds (a file where it needs a folder, a
// folder where it goes) or whose name cannot be read is skipped and named in
// the message; the extraction then goes on but ends with false and keeps the
// archive. Zip names stored without the UTF-8 flag are read in the zip
// format's own code page (or as UTF-8 when they are valid UTF-8). The
// entries may expand to at most sizeLimitFactor times the archive's size,
// and never past the free space of the destination's disk. After a complete
// extraction it can remove the archive and reports the SHA-256 of every file
// it extracted. Its one slot does the whole work, on whatever thread runs it.
class ArchiveExtractor : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 sizeLimitFactor = 100;

    ArchiveExtractor(const QString &archivePath, const QString &destinationFolder, QObject *parent = nullptr);

    QString message() const { return m_message; }
    bool deleteArchive() const { return m_deleteArchive; }
    void setDeleteArchive(bool on) { m_deleteArchive = on; }
    void setHashFiles(bool on) { m_hashFiles = on; }

public slots:
    void startExtraction();

signals:
    void extractionFinished(bool success);
    void fileHashed(QString filePath, QString sha256);

private:
    enum class Folder { Ready, ThroughLink, NameRefused, Blocked, Failed };

    bool extractAll(archive *reader, archive *writer);
    bool extractEntry(archive *reader, archive *writer, archive_entry *entry, const QString &root);
    bool writeEntry(archive *reader, archive *writer, archive_entry *entry, const QString &name,
                    const QString &target);
    bool copyData(archive *reader, archive *writer, const QString &name);
    static Folder makeFolders(const QString &root, const QString &folder, QString *reason);
    qint64 sizeLimit(const QString &root) const;
    // Whether more bytes still fit; sets the refusal message when not.
    bool fitsTheLimit(qint64 more, const QString &name);
    // Sets the message: what failed, libarchive's or the system's detail,
    // and what stays in the destination. Always false.
    bool fail(const QString &what, const QString &detail);
    bool removeArchive();
    void hashExtractedFiles();

    QString m_message;
    bool m_deleteArchive = false;
    bool m_hashFiles = true;
    QString m_archivePath;
    QString m_destinationFolder;
    qint64 m_limit = 0;    // bytes the entries may expand to
    qint64 m_expanded = 0; // bytes written so far
    int m_extracted = 0;   // entries that took their name
    int m_position = 0;    // of the current entry in the archive, from 1
    QStringList m_extractedPaths; // the targets this run wrote, in order
    SkippedEntries m_skipped;
};
