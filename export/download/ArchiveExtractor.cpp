#include "export/download/ArchiveExtractor.h"

#include "app/base/Logging.h"
#include "recordings/integrity/FileDigest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct ReaderDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriterDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReaderDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriterDeleter>;

QString errorText(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QString();
}

// Only plain files are written. libarchive reports a hard link as a regular
// entry with a link target, so that is checked too; an absolute name is
// refused here rather than re-rooted, whatever the archive meant by it.
bool isPlainFile(archive_entry *entry, const QString &name)
{
    if (archive_entry_filetype(entry) != AE_IFREG)
        return false;
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return false;
    return !QDir::isAbsolutePath(name) && !name.startsWith('\\');
}

bool insideRoot(const QString &target, const QString &root)
{
    return target == root || target.startsWith(root + "/");
}

} // namespace

ArchiveExtractor::ArchiveExtractor(const QString &archivePath, const QString &destinationFolder, QObject *parent)
    : QObject(parent), m_archivePath(archivePath), m_destinationFolder(destinationFolder)
{
}

void ArchiveExtractor::startExtraction()
{
    m_message.clear();
    ArchiveReader reader(archive_read_new());
    ArchiveWriter writer(archive_write_disk_new());
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    // The writer is handed the absolute path inside the destination, so
    // libarchive's no-absolute-paths option cannot be on; absolute entry
    // names are refused before they reach the writer instead.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    const QByteArray path = QFile::encodeName(m_archivePath);
    if (archive_read_open_filename(reader.get(), path.constData(), 10240) != ARCHIVE_OK) {
        m_message = errorText(reader.get());
        emit extractionFinished(false);
        return;
    }
    const bool complete = extractAll(reader.get(), writer.get());
    archive_read_close(reader.get());
    archive_write_close(writer.get());
    if (!complete) {
        emit extractionFinished(false);
        return;
    }
    bool success = true;
    if (m_deleteArchive)
        success = removeArchive();
    if (m_hashFiles)
        hashExtractedFiles();
    emit extractionFinished(success);
}

bool ArchiveExtractor::extractAll(archive *reader, archive *writer)
{
    const QString root = QDir(m_destinationFolder).absolutePath();
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN) {
            m_message = errorText(reader);
            if (m_message.isEmpty())
                m_message = "Lecture de l'archive interrompue avant la fin.";
            return false;
        }
        if (!extractEntry(reader, writer, entry, root))
            return false;
    }
}

bool ArchiveExtractor::extractEntry(archive *reader, archive *writer, archive_entry *entry, const QString &root)
{
    const char *raw = archive_entry_pathname_utf8(entry);
    if (!raw)
        raw = archive_entry_pathname(entry);
    const QString name = QString::fromUtf8(raw ? raw : "");
    if (!isPlainFile(entry, name)) {
        logMessage("[WARN] ArchiveExtractor :: entree ignoree (type non regulier) :: " + name);
        return true;
    }
    const QString target = QDir::cleanPath(root + "/" + name);
    if (!insideRoot(target, root)) {
        logMessage("[WARN] ArchiveExtractor :: entree hors du dossier de destination, ignoree :: " + name);
        return true;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QByteArray targetPath = QFile::encodeName(target);
    archive_entry_copy_pathname(entry, targetPath.constData());
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
        m_message = errorText(writer);
        return false;
    }
    const bool copied = copyData(reader, writer);
    archive_write_finish_entry(writer);
    return copied;
}

bool ArchiveExtractor::copyData(archive *reader, archive *writer)
{
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN) {
            m_message = errorText(reader);
            if (m_message.isEmpty())
                m_message = "Lecture de l'archive interrompue avant la fin.";
            return false;
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            m_message = errorText(writer);
            return false;
        }
    }
}

bool ArchiveExtractor::removeArchive()
{
    if (QFile::remove(m_archivePath))
        return true;
    QThread::msleep(500); // a scanner or indexer may hold the file a moment
    if (QFile::remove(m_archivePath))
        return true;
    const QFileInfo info(m_archivePath);
    const QString hidden = info.absolutePath() + "/." + info.fileName();
    if (QFile::rename(m_archivePath, hidden))
        m_message = "Extraction réussie. Archive non supprimable (verrouillée ?), neutralisée en « ." +
                    info.fileName() + " ».";
    else
        m_message = "Extraction réussie, mais suppression de l’archive échouée.";
    return false;
}

void ArchiveExtractor::hashExtractedFiles()
{
    QDirIterator it(m_destinationFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().suffix().compare("zttar", Qt::CaseInsensitive) == 0)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray digest = FileDigest::sha256Hex(file);
        if (!digest.isEmpty())
            emit fileHashed(path, QString::fromLatin1(digest));
    }
}
