#include "export/download/ArchiveExtractor.h"

#include "export/download/ThreadLocale.h"
#include "export/download/ZipEntryName.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "recordings/integrity/FileDigest.h"

#include <QDir>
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
#include <utility>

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
// store without the flag. A name that does not match the character set its
// archive announces (a zip name flagged UTF-8 that is not) comes as no name
// at all: a null text then, never an empty name that would pass for the
// destination itself.
QString entryName(archive *reader, archive_entry *entry)
{
    const char *raw = archive_entry_pathname(entry);
    if ((archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
        return raw ? decodeUnflaggedZipName(QByteArray(raw)) : QString();
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (!utf8 && !raw)
        return QString();
    return QString::fromUtf8(utf8 ? QByteArray(utf8) : QByteArray(raw));
}

// Removes this run's part file unless it took its entry's name: every way
// out of an entry's write leaves no part file behind.
class PartFile
{
public:
    explicit PartFile(QString path) : m_path(std::move(path)) {}
    ~PartFile()
    {
        if (!m_committed)
            QFile::remove(m_path);
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;
    const QString &path() const { return m_path; }
    void committed() { m_committed = true; }

private:
    QString m_path;
    bool m_committed = false;
};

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
    m_position = 0;
    m_extractedPaths.clear();
    m_skipped.clear();
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN)
            return fail("Lecture de l'archive interrompue avant la fin", errorText(reader));
        ++m_position;
        if (!extractEntry(reader, writer, entry, root))
            return false;
    }
}

bool ArchiveExtractor::extractEntry(archive *reader, archive *writer, archive_entry *entry, const QString &root)
{
    const QString name = entryName(reader, entry);
    if (name.isNull()) {
        m_skipped.nameUnreadable(m_position);
        return true;
    }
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
    case Folder::Blocked:
        m_skipped.placeTaken(name, reason);
        return true;
    case Folder::Failed:
        return fail(QString("Dossier de %1 impossible à créer").arg(name), reason);
    case Folder::Ready:
        break;
    }
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink()) {
        m_skipped.placeTaken(name, "un dossier porte déjà ce nom");
        return true;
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
    std::error_code code;
    QFile opened;
    if (!openPartFileBeside(opened, target, &reason, &code)) {
        // The part file's path is no longer than the entry's: a name or a
        // path the system refuses for it is refused for the entry too.
        if (!isRefusedName(code))
            return fail(QString("Écriture de %1 impossible").arg(name), reason);
        m_skipped.nameRefused(name, reason);
        return true;
    }
    opened.close();
    PartFile part(opened.fileName());
    const QByteArray partName = QFile::encodeName(part.path());
    archive_entry_copy_pathname(entry, partName.constData());
    if (archive_write_header(writer, entry) < ARCHIVE_WARN)
        return fail(QString("Écriture de %1 impossible").arg(name), errorText(writer));
    const bool copied = copyData(reader, writer, name);
    const bool closed = archive_write_finish_entry(writer) >= ARCHIVE_WARN;
    if (!copied)
        return false;
    if (!closed)
        return fail(QString("Écriture de %1 impossible").arg(name), errorText(writer));
    if (!movePartFileOver(part.path(), target, &reason, &code)) {
        if (code == std::errc::is_a_directory) {
            m_skipped.placeTaken(name, "un dossier porte déjà ce nom");
            return true;
        }
        if (!isRefusedName(code))
            return fail(QString("Écriture de %1 impossible").arg(name), reason);
        m_skipped.nameRefused(name, reason);
        return true;
    }
    part.committed();
    m_skipped.took(target);
    m_extractedPaths << target;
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
        if (info.exists()) {
            *reason = QString("« %1 » est un fichier, pas un dossier").arg(current.mid(root.size() + 1));
            return Folder::Blocked;
        }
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
    if (m_skipped.any())
        text += " " + m_skipped.summary();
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
    // What this run wrote, not the whole destination: a file that was there
    // before (a part file a crash left, the user's own) was not extracted.
    const QDir destination(m_destinationFolder);
    const QString root = QFileInfo(m_destinationFolder).canonicalFilePath();
    for (const QString &target : std::as_const(m_extractedPaths)) {
        const QFileInfo info(target);
        if (info.suffix().compare("zttar", Qt::CaseInsensitive) == 0)
            continue;
        QFile file(destination.filePath(target.mid(root.size() + 1)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray digest = FileDigest::sha256Hex(file);
        if (!digest.isEmpty())
            emit fileHashed(file.fileName(), QString::fromLatin1(digest));
    }
}
