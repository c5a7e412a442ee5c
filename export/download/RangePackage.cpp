/*
 * Writes a decoded descriptor to disk, then packs it with its video into a zip archive and reads
 * the result back before deleting the two inputs. writeDescriptor has to come first, since
 * buildArchive refuses to start unless both files exist. Archives, entries and sources are held in
 * smart pointers, so an early return frees them; ownership is released by hand at the points where
 * libzip has taken an object over or freed it.
 */
#include "export/download/RangePackage.h"

#include "app/base/ComponentLog.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <memory>

namespace {

const ComponentLog &rangeLog()
{
    static const ComponentLog log(QStringLiteral("Raw data downloader :: "));
    return log;
}

// An archive left without zip_close is discarded: nothing is written.
struct ZipDiscard
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

struct ZipSourceFree
{
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

// Adds the file at path under its file name; false when the source cannot
// be made or the entry is refused (the source is then released).
bool addEntry(zip_t *archive, const QString &path)
{
    ZipSourcePtr source(zipFileSource(archive, path));
    if (!source) {
        rangeLog().error(QStringLiteral("archive :: Failed to add file to zip : ") + path);
        return false;
    }
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    // Without ZIP_FL_OVERWRITE a name already in the archive is refused, so the descriptor and the
    // video need different file names even when they lie in different folders.
    if (zip_file_add(archive, name.constData(), source.get(), ZIP_FL_ENC_UTF_8) < 0) {
        rangeLog().error(QStringLiteral("archive :: Failed to add file to zip : ") + QString::fromUtf8(name));
        return false;
    }
    source.release(); // the archive owns it now
    return true;
}

// Re-opens the written archive and reads entry 1 whole.
int checkArchive(const QString &archivePath)
{
    int errorCode = 0;
    ZipPtr archive(openZipArchive(archivePath, ZIP_RDONLY, &errorCode));
    if (!archive) {
        rangeLog().error(QStringLiteral("archive :: Failed to open archive : ") + archivePath);
        return RangePackage::kArchiveOpen;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Index 1 is the video because buildArchive adds it second. The size may be used only when
    // libzip marks it valid, and an archive with fewer than two entries fails here.
    if (zip_stat_index(archive.get(), 1, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        rangeLog().error(QStringLiteral("archive :: Failed to read archive : ") + archivePath);
        return RangePackage::kArchiveRead;
    }
    ZipFilePtr entry(zip_fopen_index(archive.get(), 1, 0));
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    zip_uint64_t total = 0;
    while (entry) {
        const zip_int64_t got = zip_fread(entry.get(), chunk.data(), zip_uint64_t(chunk.size()));
        // Zero at the end of the entry and a negative result on an error both leave the loop; the
        // byte total compared with the recorded size then tells a short read from a full one.
        if (got <= 0) {
            break;
        }
        total += zip_uint64_t(got);
    }
    if (!entry || total != stat.size) {
        rangeLog().error(QStringLiteral("archive :: Failed to read archive : ") + archivePath);
        return RangePackage::kArchiveRead;
    }
    return RangePackage::kDone;
}

void removeLoose(const QString &path)
{
    if (!QFile::remove(path)) {
        rangeLog().warn(QStringLiteral("archive :: Failed to remove file ") + path);
    }
}

} // namespace

zip_t *openZipArchive(const QString &path, int flags, int *errorCode)
{
    zip_error_t error;
    zip_error_init(&error);
    const QByteArray name = QFile::encodeName(path);
    zip_source_t *source = zip_source_file_create(name.constData(), 0, -1, &error);
    // On success the archive owns the source. On failure the source still belongs to this
    // function, which is why it is freed below.
    zip_t *archive = source ? zip_open_from_source(source, flags, &error) : nullptr;
    if (!archive) {
        if (source) {
            zip_source_free(source);
        }
        // The caller's code is written only on failure, and has to be taken before zip_error_fini
        // clears the error.
        if (errorCode) {
            *errorCode = zip_error_code_zip(&error);
        }
    }
    zip_error_fini(&error);
    return archive;
}

zip_source_t *zipFileSource(zip_t *archive, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Offset 0 and length -1 take the file from its first byte to its end.
    return zip_source_file(archive, name.constData(), 0, -1);
}

int RangePackage::writeDescriptor(const QString &base64Text, const QString &descriptorPath)
{
    rangeLog().info(QStringLiteral("descriptor"));
    // Strict decoding rejects stray characters instead of skipping them. Bad input returns before
    // the file is opened, so it neither creates nor changes a descriptor.
    const auto decoded = QByteArray::fromBase64Encoding(base64Text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QString text = decoded ? QString::fromUtf8(*decoded) : QString();
    if (text.isEmpty()) {
        rangeLog().error(QStringLiteral("descriptor :: failed to decode data"));
        return kDescriptorDecode;
    }
    QFile file(descriptorPath);
    // Append keeps what the file already holds: a second call for the same path adds another text
    // after the first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        rangeLog().error(QStringLiteral("descriptor :: failed to open file"));
        return kDescriptorOpen;
    }
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream << text << '\n';
    stream.flush();
    file.close();
    // The stream's flush may leave bytes in the file's own buffer, and closing writes them out, so
    // the file's error is asked for only after close.
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        // A descriptor cut short by a full disk is not a descriptor.
        rangeLog().error(QStringLiteral("descriptor :: failed to open file"));
        return kDescriptorOpen;
    }
    return kDone;
}

int RangePackage::buildArchive(const QString &archivePath, const QString &descriptorPath, const QString &videoPath)
{
    rangeLog().info(QStringLiteral("archive data :: ") + archivePath);
    rangeLog().info(QStringLiteral("archive data :: descriptor :: ") + descriptorPath);
    rangeLog().info(QStringLiteral("archive data :: video      :: ") + videoPath);
    if (!QFileInfo(descriptorPath).isFile()) {
        rangeLog().error(QStringLiteral("archive :: descriptor file missing"));
        return kDescriptorMissing;
    }
    if (!QFileInfo(videoPath).isFile()) {
        rangeLog().error(QStringLiteral("archive :: video file missing"));
        return kVideoMissing;
    }
    int errorCode = 0;
    // ZIP_EXCL makes an existing file at archivePath a failure, answered with kArchiveCreate, so
    // an earlier package is not overwritten.
    ZipPtr archive(openZipArchive(archivePath, ZIP_CREATE | ZIP_EXCL, &errorCode));
    if (!archive) {
        rangeLog().error(QStringLiteral("archive :: Failed to create archive"));
        return kArchiveCreate;
    }
    if (!addEntry(archive.get(), descriptorPath)) {
        return kDescriptorAdd;
    }
    if (!addEntry(archive.get(), videoPath)) {
        return kVideoAdd;
    }
    // libzip reads the source files and writes the archive during this call, so both loose files
    // must stay in place until it returns. Success also frees the handle, hence the release; after
    // a failure the handle is still owned and must be discarded.
    if (zip_close(archive.get()) == 0) {
        archive.release();
    } else {
        // Not written (a full disk, among others): the check below says so.
        rangeLog().error(QStringLiteral("archive :: Failed to create archive"));
        archive.reset();
        QFile::remove(archivePath);
    }
    // After a failed close there is no archive left to open, so the caller gets kArchiveOpen from
    // here.
    const int checked = checkArchive(archivePath);
    if (checked != kDone) {
        return checked;
    }
    // The archive has been read back by now, so a loose file that cannot be removed is only logged
    // and the result stays kDone.
    removeLoose(descriptorPath);
    removeLoose(videoPath);
    return kDone;
}
