#include "export/download/ArchiveExtractor.h"

#include "export/download/ThreadLocale.h"
#include "export/download/ZipEntryName.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "recordings/integrity/FileDigest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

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

// libarchive hands over a zip name stored without the UTF-8 flag as its
// bytes (names with the flag come as UTF-8). Taken as UTF-8, the code page
// 437 names of old zips are invalid, and names that differ only in an accent
// would all land on one path. libarchive's own option for the zip charset
// would instead read as code page 437 the UTF-8 names that some writers
// store without the flag.
QString entryName(archive *reader, archive_entry *entry)
{
    const char *raw = archive_entry_pathname(entry);
    const QByteArray bytes(raw ? raw : "");
    if ((archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
        return decodeUnflaggedZipName(bytes);
    const char *utf8 = archive_entry_pathname_utf8(entry);
    return QString::fromUtf8(utf8 ? QByteArray(utf8) : bytes);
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

// The destination itself is no place for an entry: a name that cleans to
// "" or "." would replace the folder by a file.
bool insideRoot(const QString &target, const QString &root)
{
    return target.startsWith(root + "/");
}

} // namespace

ArchiveExtractor::ArchiveExtractor(const QString &archivePath, const QString &destinationFolder, QObject *parent)
    : QObject(parent), m_archivePath(archivePath), m_destinationFolder(destinationFolder)
{
}

void ArchiveExtractor::startExtraction()
{
    m_message.clear();
    // libarchive converts entry names to the character set of the calling
    // thread's locale. The program may run in the plain C locale (no LANG),
    // where an accented name cannot be represented and comes out as "?";
    // file names are UTF-8 here whatever the locale, so the names are
    // converted to UTF-8.
    const ThreadLocale utf8Names(LC_CTYPE_MASK, "C.UTF-8");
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
        fail(QString("Archive %1 illisible").arg(QFileInfo(m_archivePath).fileName()), errorText(reader.get()));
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
    // An archive that still holds entries the destination lacks is kept.
    bool success = !m_skipped.any();
    if (!success)
        m_message = m_skipped.message(m_deleteArchive);
    else if (m_deleteArchive)
        success = removeArchive();
    if (m_hashFiles)
        hashExtractedFiles();
    emit extractionFinished(success);
}

bool ArchiveExtractor::extractAll(archive *reader, archive *writer)
{
    // The canonical root: a destination the user reached through a symbolic
    // link works, while the entries still cannot leave it.
    QDir().mkpath(m_destinationFolder);
    QString root = QFileInfo(m_destinationFolder).canonicalFilePath();
    if (root.isEmpty())
        return fail(QString("Dossier de destination %1 inaccessible").arg(m_destinationFolder), QString());
    m_limit = sizeLimit(root);
    m_expanded = 0;
    m_extracted = 0;
    m_skipped.clear();
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN)
            return fail("Lecture de l'archive interrompue avant la fin", errorText(reader));
        if (!extractEntry(reader, writer, entry, root))
            return false;
    }
}

bool ArchiveExtractor::extractEntry(archive *reader, archive *writer, archive_entry *entry, const QString &root)
{
    const QString name = entryName(reader, entry);
    if (!isPlainFile(entry, name)) {
        logMessage("[WARN] ArchiveExtractor :: entree ignoree (type non regulier) :: " + name);
        return true;
    }
    const QString target = QDir::cleanPath(root + "/" + name);
    if (!insideRoot(target, root)) {
        logMessage("[WARN] ArchiveExtractor :: entree hors du dossier de destination, ignoree :: " + name);
        return true;
    }
    // Never replaced: two entries on one path mean one of them would be lost
    // without a word (names of an old zip that decode alike, a tar appended to).
    if (m_skipped.pathTaken(target, name))
        return true;
    QString reason;
    switch (makeFolders(root, QFileInfo(target).path(), &reason)) {
    case Folder::ThroughLink:
        logMessage("[WARN] ArchiveExtractor :: entree hors du dossier de destination, ignoree :: " + name);
        return true;
    case Folder::NameRefused:
        m_skipped.nameRefused(name, reason);
        return true;
    case Folder::Failed:
        return fail(QString("Dossier de %1 impossible à créer").arg(name), reason);
    case Folder::Ready:
        break;
    }
    // A declared size past the limit is refused before anything is written.
    if (archive_entry_size_is_set(entry) && !fitsTheLimit(archive_entry_size(entry), name))
        return false;
    return writeEntry(reader, writer, entry, name, target);
}

bool ArchiveExtractor::writeEntry(archive *reader, archive *writer, archive_entry *entry, const QString &name,
                                  const QString &target)
{
    QString reason;
    QFile part;
    if (!openPartFileBeside(part, target, &reason))
        return fail(QString("Écriture de %1 impossible").arg(name), reason);
    part.close();
    const QString partPath = part.fileName();
    const QByteArray partName = QFile::encodeName(partPath);
    archive_entry_copy_pathname(entry, partName.constData());
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
        QFile::remove(partPath);
        return fail(QString("Écriture de %1 impossible").arg(name), errorText(writer));
    }
    const bool copied = copyData(reader, writer, name);
    const bool closed = archive_write_finish_entry(writer) >= ARCHIVE_WARN;
    if (!copied || !closed) {
        QFile::remove(partPath);
        return copied ? fail(QString("Écriture de %1 impossible").arg(name), errorText(writer)) : false;
    }
    std::error_code code;
    if (!movePartFileOver(partPath, target, &reason, &code)) {
        QFile::remove(partPath);
        if (!isRefusedName(code))
            return fail(QString("Écriture de %1 impossible").arg(name), reason);
        m_skipped.nameRefused(name, reason);
        return true;
    }
    m_skipped.took(target);
    ++m_extracted;
    return true;
}

bool ArchiveExtractor::copyData(archive *reader, archive *writer, const QString &name)
{
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN)
            return fail("Lecture de l'archive interrompue avant la fin", errorText(reader));
        if (!fitsTheLimit(qint64(size), name))
            return false;
        m_expanded += qint64(size);
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
            return fail(QString("Écriture de %1 impossible").arg(name), errorText(writer));
    }
}

ArchiveExtractor::Folder ArchiveExtractor::makeFolders(const QString &root, const QString &folder, QString *reason)
{
    // One level at a time, none of them a link: mkpath would follow a link
    // already in the destination and create folders wherever it points.
    QString current = root;
    const QString inside = folder.mid(root.size());
    for (const QString &level : inside.split('/', Qt::SkipEmptyParts)) {
        current += "/" + level;
        const QFileInfo info(current);
        if (info.isSymLink())
            return Folder::ThroughLink;
        if (info.isDir())
            continue;
        if (info.exists())
            return Folder::Failed;
        std::error_code code;
        std::filesystem::create_directory(std::filesystem::path(current.toStdU16String()), code);
        if (!code)
            continue;
        *reason = QString::fromLocal8Bit(code.message());
        return isRefusedName(code) ? Folder::NameRefused : Folder::Failed;
    }
    return Folder::Ready;
}

qint64 ArchiveExtractor::sizeLimit(const QString &root) const
{
    qint64 limit = QFileInfo(m_archivePath).size() * sizeLimitFactor;
    const qint64 free = QStorageInfo(root).bytesAvailable();
    if (free >= 0)
        limit = std::min(limit, free);
    return limit;
}

bool ArchiveExtractor::fitsTheLimit(qint64 more, const QString &name)
{
    if (more >= 0 && m_expanded + more <= m_limit)
        return true;
    logMessage(QString("[WARN] ArchiveExtractor :: limite de taille depassee :: %1 :: %2").arg(name).arg(m_limit));
    return fail(QString("Archive refusée : son contenu dépasse %1 Mo (%2 fois la taille de l'archive, au plus l'espace libre du disque) à l'entrée %3")
                    .arg(QString::number(double(m_limit) / (1024.0 * 1024.0), 'f', 1))
                    .arg(sizeLimitFactor)
                    .arg(name),
                QString());
}

bool ArchiveExtractor::fail(const QString &what, const QString &detail)
{
    QString text = what;
    if (!detail.isEmpty())
        text += QString(" (%1)").arg(detail);
    if (!text.endsWith('.'))
        text += '.';
    text += m_extracted > 0 ? QString(" Les %1 fichier(s) déjà extraits sont conservés.").arg(m_extracted)
                            : QString(" Aucun fichier n'a été extrait.");
    m_message = text;
    return false;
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
