#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QVariantList>

// The selected camera's day as the scenes draw it, built from the day lists
// of the camera scan. Pure functions of the lists; nothing is cached.
namespace DayData {

// The camera's video files of the day in the recording layout
// <root>/<yyyy-MM-dd>/<HHmmss>/<camid>_..._.ztvideo, the day equal to date.
QList<QFileInfo> cameraDayFiles(const QList<QFileInfo> &videos, const QString &date, int cameraId);
// Start of each of those files' minutes (their HHmmss folder), in ms since
// midnight.
QList<qint64> timestamps(const QList<QFileInfo> &videos, const QString &date, int cameraId);
// One map per alarm picture and its thumbnail, in base name order.
QVariantList alarms(const QList<QFileInfo> &alarmFiles, int cameraId);
QString alarmThumbnail(const QList<QFileInfo> &alarmFiles, int cameraId, const QString &datetime);
// The camera's markers from the decrypted tag files.
QVariantList tags(const QList<QFileInfo> &tagFiles, int cameraId);
// One map per preview picture: "id", "date", "ms", "url" (a local-file URL).
QVariantList previews(const QList<QFileInfo> &previewFiles, int cameraId);

} // namespace DayData
