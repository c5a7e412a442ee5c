/*
 * Moves a driver's probe cache between a JSON file and the driver. load checks that the file
 * opens, keeps to the size limit and holds a JSON object before the driver itself accepts or
 * refuses the content. save writes the driver's export in one atomic step.
 */
#include "ptz/PtzProbeCacheFile.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "ptz/NativePTZInterface.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace PtzProbeCacheFile {

namespace {

// Returns false so that each check in load can log and leave in one statement.
bool refuse(const QString &path, const QString &reason)
{
    logMessage(QStringLiteral("[WARN] Native PTZ interface :: probe cache refused :: %1 :: %2").arg(path, reason));
    return false;
}

} // namespace

bool load(NativePTZInterface &driver, const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link counts as missing; isSymLink keeps it from
    // passing silently as a first probe.
    if (!info.exists() && !info.isSymLink())
        return false; // nothing stored yet: the usual first probe
    // Only a regular file: a FIFO or a device put at the cache's path would
    // otherwise hold the driver's thread for good.
    QFile file;
    QString reason;
    if (!openRegularFileForReading(file, path, &reason))
        return refuse(path, reason);
    if (file.size() > maxBytes)
        return refuse(path, QStringLiteral("file too large"));
    // The file may grow after the size check, so one byte beyond the limit is requested: 262144
    // bytes pass, 262145 are refused.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return refuse(path, QStringLiteral("file too large"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(path, QStringLiteral("not JSON (") + parseError.errorString() + QLatin1Char(')'));
    if (!document.isObject())
        return refuse(path, QStringLiteral("not a JSON object"));
    QString error;
    if (!driver.loadProbeCache(document.object(), &error))
        return refuse(path, error);
    return true;
}

bool save(NativePTZInterface &driver, const QString &path)
{
    const QJsonObject cache = driver.exportProbeCache();
    if (cache.isEmpty())
        return false;
    QString error;
    if (!writeFileAtomically(path, QJsonDocument(cache).toJson(QJsonDocument::Indented), &error)) {
        logMessage(QStringLiteral("[WARN] Native PTZ interface :: probe cache not saved :: %1 :: %2").arg(path, error));
        return false;
    }
    return true;
}

} // namespace PtzProbeCacheFile
