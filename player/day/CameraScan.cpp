/*
 * Gathers what one recording day holds: camera names by id, then the file lists for video, alarms,
 * tags, audio and previews. scan() checks the folders first, builds the name table from the day's
 * list files, then tries the day index. The index counts only while its recorded digest equals the
 * one just computed from the tree; otherwise the caller's callback is run and the lists stay
 * empty. Camera ids found in the video names then fill gaps in the table, so that step has to
 * follow the index read. State passes through one CameraScanResult, local to each scan.
 */
#include "player/day/CameraScan.h"

#include "app/base/Logging.h"
#include "recordings/format/NumberedNameOrder.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/index/ZTDirectorySnapshot.h"
#include "recordings/format/ZTFile.h"
#include "recordings/index/ZTIndexManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

namespace {

const QString kLog = QStringLiteral("VEDavaza Interface Controller :: ");

void info(const QString &text) { logMessage("[INFO] " + kLog + text); }
void warn(const QString &text) { logMessage("[WARN] " + kLog + text); }

CameraNameTable merge(const QFileInfo &file, const CameraNameTable &table, const QString &what)
{
    info("get cameras for date :: " + what + " " + file.absoluteFilePath());
    return ZTFile::check_and_parse_nfo_file(file, table);
}

// The camera lists of the day: the day's own list first, every list of the
// day folder when that one is missing or short, then those one level down.
CameraNameTable cameraTable(const QString &dayFolder)
{
    QFileInfoList lists = QDir(dayFolder).entryInfoList({"*.ztnfo"}, QDir::Files, QDir::NoSort);
    // Camera 2's list before camera 10's: the table keeps the reading order.
    NumberedNameOrder::sort(lists);
    // In the first pass only lists with "index" in their name are read; the others are just
    // counted, as the number of cameras to expect.
    CameraNameTable table;
    int perCamera = 0;
    for (const QFileInfo &file : lists) {
        if (file.fileName().contains("index"))
            table = merge(file, table, "ztnfo index path");
        else
            ++perCamera;
    }
    bool merged = false;
    // An index list that stands alone is taken as it is. Next to other lists it must hold one name
    // for each of them: with 2 names and 3 camera lists, 2 != 3 and every list is read.
    if (table.isEmpty() || (lists.size() > 1 && table.size() != perCamera)) {
        info(QString("get cameras for date :: m_hash_camera_id_name.size() ::  %1").arg(table.size()));
        info(QString("get cameras for date :: ztnfo_cam_count  ::  %1").arg(perCamera));
        for (const QFileInfo &file : lists)
            table = merge(file, table, "ztnfo path");
        // Also set when the folder holds no list at all, so names found one level down are saved
        // below as well.
        merged = true;
    }
    if (table.isEmpty()) {
        ZTIndexManager index;
        const QFileInfoList below = index.ztnfo_with_multiple_directory(dayFolder);
        info(QString("get cameras for date :: ZTNfo count %1").arg(below.size()));
        for (const QFileInfo &file : below)
            table = merge(file, table, "ztnfo path");
        // The old format is tried only when the current one gave no name in any of these files.
        if (table.isEmpty())
            for (const QFileInfo &file : below)
                table = ZTFile::check_and_parse_nfo_file_old_format(file, table);
    }
    if (merged && !table.isEmpty())
        ZTFile::create_ztnfo_index_file(dayFolder + "/" + RecordingLayout::kDayCameraListName, table);
    return table;
}

// Cameras that recorded but that no list names get "Camera <id>".
void addUnnamedCameras(CameraScanResult &result)
{
    // A camera has many files in a day, so each id is handled once. It is the text before the
    // first "_": "12_20240105_101500.ztvideo" gives 12.
    QSet<QString> seen;
    for (const QFileInfo &file : std::as_const(result.video)) {
        const QString id = file.fileName().section('_', 0, 0);
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        // A name that came from a list is kept.
        if (!result.cameras.contains(id.toInt()))
            result.cameras.insert(id.toInt(), "Camera " + id);
    }
    if (result.cameras.isEmpty())
        warn("get cameras for date :: no camera found");
}

} // namespace

namespace CameraScan {

bool dayListsFromIndex(const QString &dayFolder, CameraScanResult &result)
{
    info("init day video list :: generate directory snapshot");
    ZTDirectorySnapshot snapshot;
    QStringList changed;
    const QString computed = snapshot.twoPhase(dayFolder, &changed, true);
    if (!changed.isEmpty())
        logMessage("[INFO] Snapshot: deep verified subtrees = " + changed.join(", "));
    info("init day video list :: get ztvideo indexfile lastmodified");
    ZTIndexManager index;
    const QString recorded = index.get_ztvideo_indexfile_lastmodified_hash(QFileInfo(dayFolder));
    info("init day video list :: directory " + dayFolder + " :: hash snapshot :: " + computed);
    info("init day video list :: last modified from index :: " + recorded);
    // Emptied before the digests are compared, so a stale index leaves no entries of an earlier
    // call behind.
    result.video.clear();
    result.alarm.clear();
    result.tag.clear();
    result.audio.clear();
    result.preview.clear();
    QElapsedTimer clock;
    clock.start();
    // Without the test for empty, a digest that could not be computed would equal a missing
    // recorded one and the index would pass as current.
    const bool upToDate = !computed.isEmpty() && computed == recorded;
    if (upToDate) {
        info("init day video list :: get values from index");
        index.get_value_from_indexfile(dayFolder, &result.video, &result.alarm, &result.tag, &result.audio,
                                       &result.preview);
        info(QString("init day video list :: media file parsed in %1 ms")
                 .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'g', 6));
    }
    info(QString("init day video list :: available video :: %1").arg(result.video.size()));
    if (!upToDate)
        info("init day video list :: last modified :: " + recorded + " != " + computed);
    return upToDate;
}

CameraScanResult scan(const QString &date, const QString &root, const std::function<void()> &regenerate)
{
    info("get cameras for date " + date);
    CameraScanResult result;
    // Copies the names out of the table as it stands, so it has to run after the last change to
    // cameras. The early exits use it too and return empty lists with an error message.
    const auto finish = [&result] {
        result.cameraNames = result.cameras.values();
        return result;
    };
    if (root.isEmpty()) {
        warn("get cameras for date :: main directory empty");
        result.errorMessage = "Le répertoire principal est vide.";
        return finish();
    }
    info("get cameras for date :: directory " + root);
    const QString dayFolder = root + "/" + date;
    info("get cameras for date :: date directory " + dayFolder);
    if (!QFileInfo(dayFolder).isDir()) {
        warn("get cameras for date :: date directory " + dayFolder + " do not exist");
        result.errorMessage = "Le dossier " + dayFolder + " n'existe pas.";
        return finish();
    }
    // Loose files do not count: a day folder without subfolders is reported as having no
    // recording, even if it holds camera lists.
    if (QDir(dayFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) {
        warn("get cameras for date :: date directory " + dayFolder + " empty");
        result.errorMessage = "Aucun enregistrement trouvé dans le dossier " + dayFolder;
        return finish();
    }
    result.cameras = cameraTable(dayFolder);
    // The index is tried even when no callback was given. After regenerate() the lists are not
    // read again here, so this result keeps them empty and addUnnamedCameras() adds nothing.
    if (!dayListsFromIndex(dayFolder + "/", result) && regenerate)
        regenerate();
    addUnnamedCameras(result);
    return finish();
}

} // namespace CameraScan
