#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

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

bool writeWholeFile(QFileDevice &file, const QByteArray &data, QString *error)
{
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n < 1)
            return fail(error, QStringLiteral("write failed: ") + file.errorString());
        written += n;
    }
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

bool openPartFileBeside(QFile &file, const QString &target, QString *error)
{
    // A few tries: a collision of 32 random bits is already unlikely.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 16);
        file.setFileName(target + QLatin1Char('.') + suffix + QStringLiteral(".part"));
        if (file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink())
            break; // not a collision: the folder refuses the file
    }
    const QString reason = file.errorString();
    file.setFileName(QString());
    return fail(error, reason);
}

bool movePartFileOver(const QString &partPath, const QString &target, QString *error)
{
    // std::filesystem::rename replaces an existing file in one step, where
    // QFile::rename refuses to.
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(partPath.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), code);
    if (code)
        return fail(error, QString::fromLocal8Bit(code.message()));
    return true;
}
