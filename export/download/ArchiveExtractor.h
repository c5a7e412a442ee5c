#pragma once

#include <QObject>
#include <QString>

struct archive;
struct archive_entry;

// Unpacks an archive (any format and compression libarchive reads) into a
// destination folder. Only regular files are written, and only inside the
// destination: links, devices, folders, absolute names and names that climb
// out are skipped with a warning. After a complete extraction it can remove
// the archive and reports the SHA-256 of every file of the destination. Its
// one slot does the whole work, on whatever thread runs it.
class ArchiveExtractor : public QObject
{
    Q_OBJECT
public:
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
    bool extractAll(archive *reader, archive *writer);
    bool extractEntry(archive *reader, archive *writer, archive_entry *entry, const QString &root);
    bool copyData(archive *reader, archive *writer);
    bool removeArchive();
    void hashExtractedFiles();

    QString m_message;
    bool m_deleteArchive = false;
    bool m_hashFiles = true;
    QString m_archivePath;
    QString m_destinationFolder;
};
