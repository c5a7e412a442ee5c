#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool writeAll(QFileDevice &file, const char *data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(data + written, size - written);
        if (n < 1)
            return false;
        written += n;
    }
    return true;
}

bool writeWholeFile(QFileDevice &file, const QByteArray &data, QString *error)
{
    if (!writeAll(file, data.constData(), data.size()))
        return fail(error, QStringLiteral("write failed: ") + file.errorString());
    // A buffered device hands the last bytes to the system only here, and a
    // short write there leaves no error on the file: its size tells.
    if (!file.flush())
        return fail(error, QStringLiteral("flush failed: ") + file.errorString());
    if (file.size() != data.size())
        return fail(error, QStringLiteral("short file: %1 of %2 bytes").arg(file.size()).arg(data.size()));
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(error, QStringLiteral("open failed: ") + file.errorString());
    if (!writeWholeFile(file, data, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return fail(error, QStringLiteral("commit failed: ") + file.errorString());
    return true;
}

QString partFileName(const QString &targetName, QRandomGenerator &random)
{
    static constexpr qsizetype kFullLength = 21; // 16 hex digits and ".part"
    static constexpr qsizetype kSuffixFrom = 6;  // one random character and ".part"
    const qsizetype length = QFile::encodeName(targetName).size();
    if (length >= kFullLength)
        return QStringLiteral("%1.part").arg(random.generate64(), 16, 16, QLatin1Char('0'));
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const qsizetype randomLength = length >= kSuffixFrom ? length - 5 : std::max<qsizetype>(length, 1);
    QString name;
    for (qsizetype i = 0; i < randomLength; ++i)
        name += QLatin1Char(kChars[random.bounded(int(sizeof kChars) - 1)]);
    return length >= kSuffixFrom ? name + QStringLiteral(".part") : name;
}

bool openPartFileBeside(QFile &file, const QString &target, QString *error, std::error_code *code)
{
    const QFileInfo info(target);
    // Short names collide more often: more tries for them. A collision of 64
    // random bits is already unlikely.
    for (int attempt = 0; attempt < 64; ++attempt) {
        file.setFileName(info.dir().filePath(partFileName(info.fileName(), *QRandomGenerator::global())));
        if (file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        // Taken at once: Qt keeps the system's reason only as text, which
        // tells whether this code is the one.
        const int saved = errno;
        if (code)
            *code = file.errorString() == qt_error_string(saved) ? std::error_code(saved, std::generic_category())
                                                                 : std::error_code();
        if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink())
            break; // not a collision: the folder refuses the file
    }
    const QString reason = file.errorString();
    file.setFileName(QString());
    return fail(error, reason);
}

bool isDiskFull(const std::error_code &code)
{
    return code == std::errc::no_space_on_device || code == std::error_code(EDQUOT, std::generic_category());
}

bool movePartFileOver(const QString &partPath, const QString &target, QString *error, std::error_code *code)
{
    // std::filesystem::rename replaces an existing file in one step, where
    // QFile::rename refuses to.
    std::error_code result;
    std::filesystem::rename(std::filesystem::path(partPath.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), result);
    if (code)
        *code = result;
    if (result)
        return fail(error, QString::fromLocal8Bit(result.message()));
    return true;
}

bool isRefusedName(const std::error_code &code)
{
    return code == std::errc::filename_too_long || code == std::errc::illegal_byte_sequence ||
           code == std::errc::invalid_argument;
}
