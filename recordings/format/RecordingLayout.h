#pragma once

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

// Names of the export tree written by the video-management server:
//
//   mirevo_xxxx-xxxx-xxxx-xxxx/          export root (lower-case hex groups)
//     yyyy-MM-dd/                        day folder
//       HHmmss/                          recording folder (start time of day)
//         {camid}_{yyyyMMdd}_{HHmmss}.ztvideo / .ztseek      video + index
//         {camid}_{yyyyMMdd}_{HHmmss}.ztaudio / .ztaudioseek audio + index
//         *.ztnfo  camera list, *.zttag  tag (encrypted, see Encrypt)
//         {camid}_{yyyyMMdd}_{HHmmss}_preview.jpg / _videopreview.jpg
//         {camid}_{alarmid}_{yyyyMMdd}_{HHmmss}*.jpg   alarm picture,
//         the same name with "-thumb" added: its thumbnail
//       index.ztnfo                      this program: the day's camera list
//       hash.json                        the server: integrity manifest
//       .ztindex/ztindex_cache.v1.bin    this program: snapshot cache
//     .ztindex/yyyy-MM-dd/ztvideoindex.json   this program: day index
//
// The pattern texts are given as they stand so that each user compiles them
// with the case rule its own operation needs; the helpers below use the
// case-sensitive form unless they say otherwise. Every pattern object
// returned here is compiled once per process and safe to share between
// threads.
class RecordingLayout
{
public:
    // Root folder name, anchored.
    static constexpr const char *kRootNamePattern = "^mirevo_[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}$";
    // Root name anywhere in a path, not anchored.
    static constexpr const char *kRootInPathPattern = "mirevo_[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}";
    // Root name, "/" and a day: the path names a day folder (not anchored).
    static constexpr const char *kDayInPathPattern =
        "mirevo_[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}/\\d{4}-\\d{2}-\\d{2}";
    static constexpr const char *kDayFolderPattern = "^\\d{4}-\\d{2}-\\d{2}$";
    static constexpr const char *kRecordingFolderPattern = "^\\d{6}$";
    // Captures: camera id, yyyyMMdd, HHmmss.
    static constexpr const char *kVideoFilePattern = "(\\d+)_([0-9]{8})_([0-9]{6})\\.ztvideo";
    static constexpr const char *kPreviewFilePattern = "(\\d+)_([0-9]{8})_([0-9]{6})_(?:video)?preview\\.jpg";
    // Captures: camera id, alarm id, "yyyyMMdd_HHmmss". Not anchored.
    static constexpr const char *kAlarmFilePattern = "(\\d+)_(\\d+)_(\\d{8}_\\d{6})";

    static constexpr const char *kVideoSuffix = ".ztvideo";
    static constexpr const char *kVideoIndexSuffix = ".ztseek";
    static constexpr const char *kAudioSuffix = ".ztaudio";
    static constexpr const char *kAudioIndexSuffix = ".ztaudioseek";
    static constexpr const char *kCameraListSuffix = ".ztnfo";
    static constexpr const char *kTagSuffix = ".zttag";
    static constexpr const char *kThumbMarker = "-thumb";
    static constexpr const char *kDayCameraListName = "index.ztnfo";
    static constexpr const char *kManifestName = "hash.json";
    static constexpr const char *kIndexFolderName = ".ztindex";
    static constexpr const char *kSnapshotCacheName = "ztindex_cache.v1.bin";
    static constexpr const char *kDayIndexName = "ztvideoindex.json";

    // The name (no folders) of an export root, case-sensitive.
    static bool isExportRootName(const QString &folderName);
    // The path contains a root name followed by "/" and a day.
    static bool pathNamesDayFolder(const QString &path, bool caseSensitive = true);
    // "yyyy-MM-dd" that is a real calendar date.
    static bool isDayFolderName(const QString &folderName);
    // Six digits "HHmmss" that is a real time of day.
    static bool isRecordingFolderName(const QString &folderName);

    // Parts of a "{camid}_{yyyyMMdd}_{HHmmss}" recording file name.
    struct RecordingName
    {
        bool matched = false;
        qint32 cameraId = -1;
        QString date; // yyyyMMdd
        QString time; // HHmmss
    };
    // A video data file name (pattern searched in the name, as the server's
    // files are matched).
    static RecordingName parseVideoFileName(const QString &fileName);
    static RecordingName parsePreviewFileName(const QString &fileName);

    // Preview: the name ends with "_preview.jpg" or "_videopreview.jpg",
    // without regard to case.
    static bool isPreviewPicture(const QString &fileName);
    static bool isAlarmThumbnail(const QString &fileName);
    // Key under which an alarm picture and its thumbnail are equal: the
    // name without any "-thumb" and ".jpg".
    static QString alarmPairKey(const QString &fileName);

    // The index twin of a data file: same folder and complete base name,
    // .ztseek for .ztvideo and .ztaudioseek for .ztaudio; empty for other
    // files.
    static QString indexTwinPath(const QString &dataPath);
    // The audio data file that goes with a video data file.
    static QString audioPathForVideo(const QString &videoPath);
    // The playback engine's twins: the path with every ".ztvideo" replaced
    // by ".ztseek"; an audio path (".ztaudio") made its index unless it
    // names one already; the ".ztaudio" beside a video or audio index
    // (".ztseek" or ".ztaudioseek"), empty for any other path. Text
    // replacements, as the engine's paths come whole from its caller.
    static QString videoIndexPathFor(const QString &path);
    static QString audioIndexPathFor(const QString &audioPath);
    static QString audioPathForIndex(const QString &indexPath);

    // Camera id text of a recording or index file: the file name (without
    // folders) before the first "_", or the whole name without "_".
    static QString cameraIdText(const QString &path);

    // root/.ztindex/<day>/ztvideoindex.json
    static QString dayIndexPath(const QString &rootPath, const QString &day);
    // dayFolder/.ztindex/ztindex_cache.v1.bin
    static QString snapshotCachePath(const QString &dayFolder);

    // Case-sensitive compiled forms of the pattern texts above.
    static const QRegularExpression &rootNameRegex();
    static const QRegularExpression &videoFileRegex();
    static const QRegularExpression &previewFileRegex();
    static const QRegularExpression &alarmFileRegex();
};
