// Day and camera selection and the day's data for the scenes.
#include "player/VEDavazaInferfaceController.h"

#include "app/UserDialogs.h"
#include "app/base/Logging.h"
#include "display/Canvas.h"
#include "player/day/CameraScan.h"
#include "player/day/DayData.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

#include <QDate>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

namespace {

const QString kLog = QStringLiteral("VEDavaza Interface Controller :: ");

void info(const QString &text) { logMessage("[INFO] " + kLog + text); }

// A folder chosen in the scenes may come as a URL ("file:///home/…"):
// converted by Qt's own rules, so that a Linux path stays absolute.
QString localFolder(const QString &text)
{
    if (text.startsWith("file:", Qt::CaseInsensitive))
        return QUrl(text).toLocalFile();
    return text;
}

// The valid "yyyy-MM-dd" sub-folders, in the folder's own order (by name,
// ignoring case).
QStringList dayFolders(const QString &folder)
{
    // A name counts only if it parses in full, so "2024-02-30" or "exports" is skipped without a
    // log entry. As the fields are zero-padded, ordering by name is also ordering by date, and
    // choose_root_folder relies on that when it takes the last entry.
    QStringList days;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        const QDate day = QDate::fromString(name, "yyyy-MM-dd");
        if (day.isValid())
            days << day.toString("yyyy-MM-dd");
    }
    return days;
}

} // namespace

bool VEDavazaInferfaceController::is_mirevo_directory(QString directory)
{
    // Static, so the pattern is compiled once and then shared by all calls. Only the last
    // component of the path is tested, not its parents.
    static const QRegularExpression root(RecordingLayout::kRootNamePattern, QRegularExpression::CaseInsensitiveOption);
    return root.match(QFileInfo(localFolder(directory)).fileName()).hasMatch();
}

QStringList VEDavazaInferfaceController::get_available_days(QString root_directory)
{
    // An empty directory gets an empty list without a warning, while a path that is no folder is
    // logged. Neither case touches the current root or date, as this is a query only.
    if (root_directory.isEmpty())
        return {};
    info("get available days :: in directory " + root_directory);
    const QString folder = localFolder(root_directory);
    if (!QFileInfo(folder).isDir()) {
        logMessage("[WARN] " + kLog + "get available days :: " + folder + "is not a directory");
        return {};
    }
    const QStringList days = dayFolders(folder);
    for (const QString &day : days)
        info("get available days :: available day append " + day);
    return days;
}

// Has three outcomes. An empty text clears the root, a missing folder keeps the old one, and an
// existing folder becomes the root even when it holds no day. The last two end in the same warning
// if no day was found.
void VEDavazaInferfaceController::choose_root_folder(QString root_directory)
{
    info("choose root folder :: " + root_directory);
    // The page shows no folder then: nothing is left to work on either.
    if (root_directory.isEmpty()) {
        set_root_folder(QString());
        return;
    }
    const QString folder = localFolder(root_directory);
    QStringList days;
    // A folder that is not there leaves the root as it was.
    if (QFileInfo(folder).isDir()) {
        // The list ends with the latest day: from "2024-03-01" and "2024-03-09" the second is
        // selected. With no day in the folder the previous date stays selected.
        days = dayFolders(folder);
        set_root_folder(folder);
        if (!days.isEmpty())
            m_selected_date = days.last();
    }
    if (days.isEmpty())
        UserDialogs::current().tell(UserDialogs::Icon::Warning, QStringLiteral("Attention"),
                                    "Aucun enregistrement trouvé dans le dossier " + folder);
}

QString VEDavazaInferfaceController::selected_date() { return m_selected_date; }

QString VEDavazaInferfaceController::selected_camera() { return m_selected_camera; }

// Only stores the date. No scan starts here: get_cameras_for_date_async takes its own date, so a
// caller changing the day has to call both.
void VEDavazaInferfaceController::set_selected_date(QString date) { m_selected_date = date; }

void VEDavazaInferfaceController::get_cameras_for_date_async(QString date)
{
    info("get cameras for date async");
    // Numbers the scans so that apply_camera_scan can tell the latest from the outdated ones. The
    // number and the root are copied here, before the job starts, so the worker reads neither
    // member while the user picks another folder.
    const int request = ++m_request_number;
    const QString root = m_root_folder;
    // The scan may outlast the controller. The pointer turns null when the controller is
    // destroyed, and the job then drops its result.
    QPointer<VEDavazaInferfaceController> self(this);
    QThreadPool::globalInstance()->start([self, date, root, request] {
        // The regeneration request crosses to the GUI thread by itself.
        const auto regenerate = [self] {
            if (self)
                QMetaObject::invokeMethod(self, &VEDavazaInferfaceController::regenerate_index_for_current_date,
                                          Qt::QueuedConnection);
        };
        // Runs on a pool thread, so the result isn't stored here. It is moved into a queued call,
        // and the members and signals are handled on the controller's own thread.
        CameraScanResult result = CameraScan::scan(date, root, regenerate);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self, [self, result = std::move(result), request] {
                if (self)
                    self->apply_camera_scan(result, request);
            },
            Qt::QueuedConnection);
    });
}

// Scans may finish in a different order than they started. If scans 4 and 5 are both running, the
// result of 4 is dropped whether it arrives before or after that of 5.
void VEDavazaInferfaceController::apply_camera_scan(const CameraScanResult &result, int request)
{
    if (request != m_request_number)
        return; // a later scan is on its way
    // All lists are replaced before either signal goes out, so a slot that selects a camera at
    // once finds it in the new map. This happens for a failed scan too.
    m_hash_camera_id_name = result.cameras;
    m_video_list = result.video;
    m_alarm_list = result.alarm;
    m_tag_list = result.tag;
    m_audio_list = result.audio;
    m_preview_list = result.preview;
    if (result.errorMessage.isEmpty())
        emit camerasForDateReady(result.cameraNames);
    else
        emit camerasForDateError(result.errorMessage);
}

void VEDavazaInferfaceController::set_selected_camera(QString camera)
{
    // The id is reset first, so a name missing from the map leaves -1, "no camera", instead of the
    // previous camera's id.
    m_selected_camera = camera;
    m_camera_id = -1;
    // Forgetting the file matters for the seek below: if it finds nothing for this camera,
    // seek_to_target sees no current file and stops, rather than carrying on with the old camera's
    // recording.
    m_current_file.clear();
    for (auto it = m_hash_camera_id_name.cbegin(); it != m_hash_camera_id_name.cend(); ++it)
        if (it.value() == camera)
            m_camera_id = it.key();
    m_stream_ids.clear();
    m_engine->stop_read();
    m_play_state = 0;
    if (m_view)
        m_view->setDisconnecting(true);
    // Sent once the new id is in place, so a slot that re-reads the day lists gets those of the
    // new camera.
    emit dataChanged();
    // Without a read time there is no position to resume at, so the camera is selected but
    // playback stays stopped. Otherwise the new camera opens at the time the old one had reached.
    if (m_read_time.isEmpty()) {
        logMessage("[WARN] " + kLog + "set selected camera to " + camera + " to empty read time " + m_read_time);
        if (m_view)
            m_view->setDisconnecting(true);
        return;
    }
    info("set selected camera to " + camera + " at read time " + m_read_time);
    set_ztstream_reader_read_timestamp(m_read_time);
    m_play_state = 1;
}

// Like the other day queries below, this is worked out anew on each call from the lists of the
// last accepted scan, so its answer changes with the selection.
QList<qint64> VEDavazaInferfaceController::day_timestamp_list()
{
    return DayData::timestamps(m_video_list, m_selected_date, m_camera_id);
}

QVariantList VEDavazaInferfaceController::day_alarm_list_string()
{
    return DayData::alarms(m_alarm_list, m_camera_id);
}

QString VEDavazaInferfaceController::get_alarm_thumbnail_path(QString datetime)
{
    return DayData::alarmThumbnail(m_alarm_list, m_camera_id, datetime);
}

QVariantList VEDavazaInferfaceController::day_tags_list_string() { return DayData::tags(m_tag_list, m_camera_id); }

// Unlike the alarms, tags and previews, the audio files are not narrowed to the selected camera:
// the paths of the whole list are returned.
QStringList VEDavazaInferfaceController::day_audio_list_string()
{
    QStringList paths;
    for (const QFileInfo &file : std::as_const(m_audio_list))
        paths.append(file.absoluteFilePath());
    return paths;
}

QVariantList VEDavazaInferfaceController::day_preview_list_string()
{
    return DayData::previews(m_preview_list, m_camera_id);
}

// Handed by change_camera to the engine when it opens a stream.
QList<QFileInfo> VEDavazaInferfaceController::camera_day_files() const
{
    return DayData::cameraDayFiles(m_video_list, m_selected_date, m_camera_id);
}
