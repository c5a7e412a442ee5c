/*
 * Recognizes and builds the names of an export tree purely as text: QFileInfo only splits paths
 * here, and no file is opened. Each pattern is compiled on first use into a function-local static
 * that later calls share. Video and preview names go through one common parser, while the path
 * helpers swap suffixes in the text they are given and do not check that the result exists.
 */
#include "recordings/format/RecordingLayout.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

namespace {

// The pattern must capture camera id, date and time in this order, as the video and preview
// patterns do; the alarm pattern has the alarm id second and does not fit.
// "12_20240315_100000.ztvideo" gives 12, "20240315" and "100000".
RecordingLayout::RecordingName recordingName(const QRegularExpression &re, const QString &fileName)
{
    RecordingLayout::RecordingName out;
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return out;
    bool ok = false;
    const qint32 id = m.captured(1).toInt(&ok);
    // The pattern admits a digit run of any length, so an id above 2147483647 fails here and the
    // name counts as unmatched, with cameraId still -1.
    if (!ok)
        return out;
    out.matched = true;
    out.cameraId = id;
    out.date = m.captured(2);
    out.time = m.captured(3);
    return out;
}

} // namespace

const QRegularExpression &RecordingLayout::rootNameRegex()
{
    static const QRegularExpression re(kRootNamePattern);
    return re;
}

const QRegularExpression &RecordingLayout::videoFileRegex()
{
    static const QRegularExpression re(kVideoFilePattern);
    return re;
}

const QRegularExpression &RecordingLayout::previewFileRegex()
{
    static const QRegularExpression re(kPreviewFilePattern);
    return re;
}

const QRegularExpression &RecordingLayout::alarmFileRegex()
{
    static const QRegularExpression re(kAlarmFilePattern);
    return re;
}

bool RecordingLayout::isExportRootName(const QString &folderName)
{
    return rootNameRegex().match(folderName).hasMatch();
}

bool RecordingLayout::pathNamesDayFolder(const QString &path, bool caseSensitive)
{
    static const QRegularExpression sensitive(kDayInPathPattern);
    static const QRegularExpression insensitive(kDayInPathPattern, QRegularExpression::CaseInsensitiveOption);
    return (caseSensitive ? sensitive : insensitive).match(path).hasMatch();
}

bool RecordingLayout::isDayFolderName(const QString &folderName)
{
    static const QRegularExpression re(kDayFolderPattern);
    // The pattern fixes the shape and QDate the calendar: "2024-02-30" passes the first test and
    // fails the second.
    return re.match(folderName).hasMatch() && QDate::fromString(folderName, "yyyy-MM-dd").isValid();
}

bool RecordingLayout::isRecordingFolderName(const QString &folderName)
{
    static const QRegularExpression re(kRecordingFolderPattern);
    return re.match(folderName).hasMatch() && QTime::fromString(folderName, "HHmmss").isValid();
}

RecordingLayout::RecordingName RecordingLayout::parseVideoFileName(const QString &fileName)
{
    return recordingName(videoFileRegex(), fileName);
}

RecordingLayout::RecordingName RecordingLayout::parsePreviewFileName(const QString &fileName)
{
    return recordingName(previewFileRegex(), fileName);
}

bool RecordingLayout::isPreviewPicture(const QString &fileName)
{
    // Both endings are needed: in "_videopreview.jpg" the letter before "preview" is "o", so the
    // first test misses it.
    return fileName.endsWith("_preview.jpg", Qt::CaseInsensitive) ||
           fileName.endsWith("_videopreview.jpg", Qt::CaseInsensitive);
}

bool RecordingLayout::isAlarmThumbnail(const QString &fileName)
{
    return fileName.contains(kThumbMarker);
}

QString RecordingLayout::alarmPairKey(const QString &fileName)
{
    QString key = fileName;
    key.remove(kThumbMarker);
    key.remove(".jpg");
    return key;
}

QString RecordingLayout::indexTwinPath(const QString &dataPath)
{
    const QFileInfo info(dataPath);
    const QString suffix = "." + info.suffix();
    QString twin;
    if (suffix == kVideoSuffix)
        twin = kVideoIndexSuffix;
    else if (suffix == kAudioSuffix)
        twin = kAudioIndexSuffix;
    else
        return {};
    // Without a slash lastIndexOf gives -1 and left(0) is empty, so a bare file name yields a bare
    // twin name.
    const qsizetype slash = dataPath.lastIndexOf('/');
    return dataPath.left(slash + 1) + info.completeBaseName() + twin;
}

QString RecordingLayout::audioPathForVideo(const QString &videoPath)
{
    QString path = videoPath;
    return path.replace(kVideoSuffix, kAudioSuffix);
}

QString RecordingLayout::videoIndexPathFor(const QString &path)
{
    QString index = path;
    return index.replace(QLatin1String(kVideoSuffix), QLatin1String(kVideoIndexSuffix));
}

QString RecordingLayout::audioIndexPathFor(const QString &audioPath)
{
    QString index = audioPath;
    // ".ztaudio" is also the start of ".ztaudioseek": replacing it in a path that names an index
    // already would give ".ztaudioseekseek".
    if (!index.contains(QLatin1String(kAudioIndexSuffix)))
        index.replace(QLatin1String(kAudioSuffix), QLatin1String(kAudioIndexSuffix));
    return index;
}

QString RecordingLayout::audioPathForIndex(const QString &indexPath)
{
    QString path = indexPath;
    if (path.contains(QLatin1String(kVideoIndexSuffix)))
        return path.replace(QLatin1String(kVideoIndexSuffix), QLatin1String(kAudioSuffix));
    if (path.contains(QLatin1String(kAudioIndexSuffix)))
        return path.replace(QLatin1String(kAudioIndexSuffix), QLatin1String(kAudioSuffix));
    return {};
}

QString RecordingLayout::cameraIdText(const QString &path)
{
    // Folders go first, since the export root's own name has a "_" that would otherwise be found
    // before the one after the camera id.
    const QString name = QFileInfo(path).fileName();
    const qsizetype cut = name.indexOf('_');
    return cut < 0 ? name : name.left(cut);
}

QString RecordingLayout::dayIndexPath(const QString &rootPath, const QString &day)
{
    return rootPath + "/" + kIndexFolderName + "/" + day + "/" + kDayIndexName;
}

QString RecordingLayout::snapshotCachePath(const QString &dayFolder)
{
    return dayFolder + "/" + kIndexFolderName + "/" + kSnapshotCacheName;
}
