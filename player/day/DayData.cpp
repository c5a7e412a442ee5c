/*
 * Turns the file lists of a day into what the scenes draw for one camera: video files, start
 * times, alarms, tags and previews. Most of it is read from paths and file names alone; tags()
 * also opens each file and parses its JSON. Video files pass through minuteFolderOf(), which both
 * cameraDayFiles() and timestamps() use as their filter. Entries that do not fit the expected form
 * are skipped without stopping the rest.
 */
#include "player/day/DayData.h"

#include "app/base/Logging.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/format/ZTFile.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

namespace {

const QString kLog = QStringLiteral("VEDavaza Interface Controller :: ");

// The minute folder "HHmmss" of a camera's file of the day, or an empty
// text when the path does not follow <root>/<day>/<HHmmss>/<camid>_*.ztvideo.
QString minuteFolderOf(const QFileInfo &file, const QString &date, int cameraId)
{
    static const QRegularExpression root(RecordingLayout::kRootNamePattern, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression minute(QStringLiteral("^\\d{6}$"));
    // Fields are counted from the end, so the root may lie at any depth: n-1 is the file name, n-2
    // the minute folder, n-3 the day and n-4 the root. The size check keeps n-4 from going below
    // zero.
    const QStringList fields = file.absoluteFilePath().split('/');
    const qsizetype n = fields.size();
    if (n <= 3)
        return {};
    const QString &name = fields[n - 1];
    if (!root.match(fields[n - 4]).hasMatch() || !day.match(fields[n - 3]).hasMatch() || fields[n - 3] != date ||
        !minute.match(fields[n - 2]).hasMatch() || !name.endsWith(".ztvideo", Qt::CaseInsensitive))
        return {};
    // The id is compared as text, so "02_..." is not a file of camera 2.
    const QStringList parts = name.split('_');
    if (parts.size() < 2 || parts[0] != QString::number(cameraId))
        return {};
    return fields[n - 2];
}

// Shared by alarms() and alarmThumbnail(), which read the same groups: 1 the camera, 2 the alarm,
// 3 the date and time. Compiled once, on first use.
const QRegularExpression &alarmPattern()
{
    static const QRegularExpression pattern(RecordingLayout::kAlarmFilePattern);
    return pattern;
}

} // namespace

namespace DayData {

QList<QFileInfo> cameraDayFiles(const QList<QFileInfo> &videos, const QString &date, int cameraId)
{
    QList<QFileInfo> files;
    for (const QFileInfo &file : videos)
        if (!minuteFolderOf(file, date, cameraId).isEmpty())
            files << file;
    return files;
}

// Folder "101500" gives 36900 s, so 36900000 ms. A six-digit folder that is no time of day, such
// as "256000", is dropped here but kept by cameraDayFiles(), so the two lists need not match index
// by index.
QList<qint64> timestamps(const QList<QFileInfo> &videos, const QString &date, int cameraId)
{
    QList<qint64> starts;
    for (const QFileInfo &file : videos) {
        const QString folder = minuteFolderOf(file, date, cameraId);
        if (folder.isEmpty())
            continue;
        const QTime time = QTime::fromString(folder, "hhmmss");
        if (QDate::fromString(date, "yyyy-MM-dd").isValid() && time.isValid())
            starts << time.msecsSinceStartOfDay();
    }
    return starts;
}

QVariantList alarms(const QList<QFileInfo> &alarmFiles, int cameraId)
{
    // Keyed by the name without "-thumb" and ".jpg", so "x.jpg" and "x-thumb.jpg" meet in one item
    // whichever comes first. The map's key order gives the order of the result.
    QMap<QString, QVariantMap> items;
    for (const QFileInfo &file : alarmFiles) {
        const QString path = file.absoluteFilePath();
        QString base = file.fileName();
        base.remove("-thumb").remove(".jpg");
        // A reference into the map: the first file creates the item and its twin completes it.
        // With only one of the two files, "image" or "thumbnail" is absent.
        QVariantMap &item = items[base];
        const bool thumbnail = file.fileName().contains("-thumb");
        item.insert(thumbnail ? "thumbnail" : "image", path);
        // The scenes show the thumbnail through this URL: a path pasted
        // after "file:///" breaks on Linux paths, blanks and "#".
        if (thumbnail)
            item.insert("thumbnailUrl", QUrl::fromLocalFile(path).toString());
        item.insert("filename", base + ".jpg");
        const QRegularExpressionMatch match = alarmPattern().match(base);
        if (match.hasMatch()) {
            // Underscores go, so "20240105_101500" becomes "20240105101500". alarmThumbnail()
            // compares against this same form.
            const QString when = match.captured(3).remove('_');
            item.insert("cameraId", match.captured(1));
            item.insert("alarmId", match.captured(2));
            item.insert("datetime", when);
            item.insert("severity", "medium");
            item.insert("type", when);
        }
    }
    QVariantList result;
    // An item whose name did not match has no "cameraId" and reads as 0 here, so it is left out
    // for any other camera.
    for (const QVariantMap &item : std::as_const(items))
        if (item.value("cameraId").toString().toInt() == cameraId)
            result << item;
    return result;
}

// Expects datetime without underscores, as alarms() delivers it. The first matching thumbnail
// wins; an empty text means there is none.
QString alarmThumbnail(const QList<QFileInfo> &alarmFiles, int cameraId, const QString &datetime)
{
    for (const QFileInfo &file : alarmFiles) {
        const QRegularExpressionMatch match = alarmPattern().match(file.fileName());
        if (match.hasMatch() && match.captured(1).toInt() == cameraId && match.captured(3).remove('_') == datetime &&
            file.fileName().contains("-thumb"))
            return file.absoluteFilePath();
    }
    return {};
}

QVariantList tags(const QList<QFileInfo> &tagFiles, int cameraId)
{
    QVariantList result;
    for (const QFileInfo &file : tagFiles) {
        logMessage("[INFO] " + kLog + "day_tags_list_string " + file.absoluteFilePath());
        const QString text = ZTFile::read_tag_file(file);
        // The decrypted markers stay out of the log file, which the crash
        // reporter sends away: only their size is written.
        logMessage("[INFO] " + kLog + QString("day_tags_list_string :: json size %1").arg(text.toUtf8().size()));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        // One unreadable file costs only its own marker; the loop goes on with the next.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning() << "Erreur de parsing JSON:" << error.errorString();
            continue;
        }
        const QJsonObject object = document.object();
        const QJsonValue camera = object.value("tag_cam_id");
        // The id must be a JSON number. Without the isDouble() test a missing id, or one written
        // as text, would read as 0 and match camera 0.
        if (camera.isDouble() && camera.toInt() == cameraId)
            result << object.toVariantMap();
    }
    return result;
}

QVariantList previews(const QList<QFileInfo> &previewFiles, int cameraId)
{
    static const QRegularExpression pattern(RecordingLayout::kPreviewFilePattern);
    QVariantList result;
    for (const QFileInfo &file : previewFiles) {
        const QRegularExpressionMatch match = pattern.match(file.fileName());
        if (!match.hasMatch())
            continue;
        // The pattern alone does not prove a real time: "101575" has 75 seconds and is skipped.
        const QTime time = QTime::fromString(match.captured(3), "hhmmss");
        if (!time.isValid())
            continue;
        QString path = file.absoluteFilePath();
        // Only what follows the last "::" is the path; "a::/b/c.jpg" gives "/b/c.jpg". The 2 steps
        // over both colons.
        const qsizetype mark = path.lastIndexOf("::");
        if (mark >= 0)
            path = path.mid(mark + 2);
        // Outer blanks are trimmed before the quotes are removed, so blanks just inside the quotes
        // stay.
        path = path.trimmed().remove('"');
        if (match.captured(1).toInt() != cameraId)
            continue;
        // A local-file URL: blanks, accents and "#" stay part of the path.
        result << QVariantMap{{"id", cameraId},
                              {"date", match.captured(2)},
                              {"ms", time.msecsSinceStartOfDay()},
                              {"url", QUrl::fromLocalFile(path).toString()}};
    }
    return result;
}

} // namespace DayData
