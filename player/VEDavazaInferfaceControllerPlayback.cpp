// Playback commands, time seeking and the adjacent files.
#include "player/VEDavazaInferfaceController.h"

#include "app/base/Logging.h"
#include "display/Canvas.h"
#include "player/day/SeekTime.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

#include <QDateTime>
#include <QFile>

namespace {

const QString kLog = QStringLiteral("VEDavaza Interface Controller :: ");

void info(const QString &text) { logMessage("[INFO] " + kLog + text); }
void warn(const QString &text) { logMessage("[WARN] " + kLog + text); }

// Drops the recordings whose index is missing, or whose index and data are
// both empty.
QList<QFileInfo> playableCandidates(QList<QFileInfo> candidates, const QString &what)
{
    QList<QFileInfo> kept;
    for (const QFileInfo &file : std::as_const(candidates)) {
        // The index decides: a recording without one is dropped whatever its data holds. An empty
        // index alone is tolerated, so 0 bytes of index with 5 MB of data is kept, while 0 and 0
        // is dropped.
        const QFileInfo seek(SeekTime::seekFileOf(file));
        if (!seek.exists()) {
            info(what + " :: remove " + file.absoluteFilePath());
            continue;
        }
        if (seek.size() == 0 && file.exists() && file.size() == 0) {
            info(what + " :: file" + file.absoluteFilePath() + QString(" size %1").arg(file.size()));
            continue;
        }
        kept << file;
    }
    return kept;
}

// The camera's first video file of the day list, which holds every
// camera's files; any camera's first with no camera chosen (-1), as the
// covering-file search takes it then.
QString firstVideoOf(const QList<QFileInfo> &videos, int cameraId)
{
    for (const QFileInfo &file : videos) {
        bool ok = false;
        // The camera id is the part before the first underscore, 12 in "12_…". The ok flag is
        // needed because toInt gives 0 for a name that doesn't start with a number, which would
        // otherwise pass for camera 0.
        const int camera = file.fileName().section('_', 0, 0).toInt(&ok);
        if (cameraId < 0 || (ok && camera == cameraId))
            return file.fileName();
    }
    return {};
}

} // namespace

// Accepts several spellings of a time, and an empty one, and has SeekTime turn them into one
// target text. The switch only logs which form was recognised; every form then takes the same way
// through seek_to_target.
void VEDavazaInferfaceController::set_ztstream_reader_read_timestamp(QString timestamp)
{
    const QString firstVideo = firstVideoOf(m_video_list, m_camera_id);
    const SeekTime::Target target = SeekTime::fromText(timestamp, m_selected_date, firstVideo);
    const QString camera = QString::number(m_camera_id);
    switch (target.form) {
    case SeekTime::Form::Full:
        info("set ztstream reader read timestamp " + timestamp + " for camera " + camera);
        break;
    case SeekTime::Form::TimeOfDay:
        info("set ztstream reader create timestamp from time " + target.text + " for camera " + camera);
        break;
    case SeekTime::Form::FirstFile:
        info("set ztstream reader create from first file " + firstVideo + " for camera " + camera);
        info("set ztstream reader create timestamp from time " + target.text + " for camera " + camera);
        break;
    case SeekTime::Form::Milliseconds:
        info("set ztstream reader create timestamp from ms " + target.text + " for camera " + camera);
        break;
    case SeekTime::Form::None:
        if (timestamp.isEmpty() && firstVideo.isEmpty())
            logMessage("[ERROR] " + kLog + "file liste empty for camera " + camera);
        break;
    }
    seek_to_target(target.text);
}

void VEDavazaInferfaceController::set_ztstream_reader_read_ms(qint64 ms)
{
    const SeekTime::Target target = SeekTime::fromMilliseconds(ms, m_selected_date);
    info("set ztstream reader create timestamp from ms " + target.text + " for camera " +
         QString::number(m_camera_id));
    seek_to_target(target.text);
}

// Works in two steps: timeline_get_datetime finds the recording covering the target and has
// change_camera open it, then the engine is moved to the exact time inside it. The order can't be
// swapped, since the engine needs the right file first.
void VEDavazaInferfaceController::seek_to_target(const QString &target)
{
    if (target.isEmpty()) {
        warn("set ztstream reader read from empty timestamp");
        return;
    }
    const bool found = timeline_get_datetime(target, m_camera_id);
    // With no current file there is nothing to show, so playback stops and the view is told. If a
    // file is already open and only the search failed, as for a click in a gap of the timeline,
    // playback goes on undisturbed.
    if (m_current_file.isEmpty()) {
        warn("set ztstream reader read on empty file");
        m_engine->stop_read();
        m_play_state = 0;
        if (m_view)
            m_view->setDisconnecting(true);
        return;
    }
    if (!found) {
        warn("fail to get datetime");
        return;
    }
    m_engine->set_read_timestamp(target);
    m_play_state = 1;
    emit startRead();
}

// The result reports the search alone. Whether the engine took the file shows in m_current_file,
// which change_camera updates.
bool VEDavazaInferfaceController::timeline_get_datetime(const QString &target, int camera)
{
    info("timeline send click get datetime :: time " + target + " // camera_id " + QString::number(camera) +
         " // approx 0");
    const QList<QFileInfo> all = m_video_list + m_audio_list;
    if (all.isEmpty()) {
        warn("timeline get datetime :: medialist is empty");
        return false;
    }
    const QList<QFileInfo> candidates = playableCandidates(all, "timeline get datetime");
    // The index refers to the filtered candidates, not to m_video_list or the joined list, so it
    // may only be used on the former. A negative value means no match.
    const qsizetype match = SeekTime::coveringFile(candidates, target, camera, m_file_span_seconds);
    if (match < 0) {
        warn("timeline get datetime :: file not found");
        return false;
    }
    change_camera(candidates[match]);
    return true;
}

// Opens a recording in one of two ways: a full decoder set-up when the engine is on another
// stream, or a plain change of file when the stream stays the same. Paths with neither recording
// extension are ignored.
void VEDavazaInferfaceController::change_camera(const QFileInfo &file)
{
    const QString path = file.absoluteFilePath();
    info("change camera :: " + path);
    if (path.isEmpty() || (!path.contains(".ztvideo") && !path.contains(".ztaudio")))
        return;
    const QString stream = QString::number(m_stream_id);
    if (m_engine->current_stream_id() != stream) {
        if (m_view)
            m_view->setEnding();
        info("change camera :: init decoder :: " + path);
        // The engine is opened through the index file, not the data file, and gets the camera's
        // files of the day along with it. The current file is recorded only after success, so a
        // failed opening leaves the former value.
        if (!m_engine->init_displayer_for_stream(QFileInfo(SeekTime::seekFileOf(file)), stream, camera_day_files())) {
            m_play_state = 0;
            return;
        }
        m_play_state = 1;
        m_current_file = path;
        if (m_view) {
            m_view->setStream_start(true);
            m_view->setShowTimestamp(true);
            m_view->setTextSize("normal");
            m_view->setCameraName(m_selected_camera);
        }
        m_engine->start_forward_timer();
        emit startRead();
        return;
    }
    info("change camera :: continue decoding :: filename " + path);
    // The sign of the rate tells the engine which way it is reading: -2 gives "previous", while 1
    // gives "next".
    const QString direction = m_playback_rate >= 0 ? "next" : "previous";
    if (m_engine->continue_read(path, stream, true, direction)) {
        m_current_file = path;
        m_play_state = 1;
    }
}

// m_play_state is 0 when stopped, 1 when playing and 2 when paused. The engine only offers a
// toggle, so the check is what keeps a second press from resuming playback.
void VEDavazaInferfaceController::pause_button()
{
    if (m_play_state != 1)
        return;
    m_engine->toggle_pause();
    m_play_state = 2;
}

void VEDavazaInferfaceController::start_button()
{
    info("start button");
    // Paused playback resumes where it stands by toggling back. From any other state the recording
    // is looked up again at the last read time.
    if (m_play_state == 2)
        m_engine->toggle_pause();
    else
        set_ztstream_reader_read_timestamp(m_read_time);
    m_play_state = 1;
}

void VEDavazaInferfaceController::next_frame_button()
{
    info("next frame button");
    // Stepping starts by pausing. On repeated steps the state is already 2 and pause_button does
    // nothing, so the toggle isn't undone.
    pause_button();
    m_engine->read_and_display_next_frame(true);
}

void VEDavazaInferfaceController::previous_frame_button()
{
    pause_button();
    m_engine->read_and_display_previous_frame(true);
}

void VEDavazaInferfaceController::set_playback_rate(int playback)
{
    info(QString("set playback rate %1").arg(playback));
    m_play_state = 1;
    // Kept besides being sent to the engine, because change_camera and set_file derive the reading
    // direction from its sign.
    m_playback_rate = playback;
    m_engine->change_rate(double(playback));
}

QStringList VEDavazaInferfaceController::get_videostreams_list() { return m_stream_ids; }

void VEDavazaInferfaceController::set_selected_videostream(int idstream)
{
    // Must be set before the seek: change_camera compares it with the engine's stream, and the
    // difference is what makes it set up the decoder for the new one.
    m_stream_id = idstream;
    info(QString("set video stream id to %1 at read time ").arg(idstream) + m_read_time);
    set_ztstream_reader_read_timestamp(m_read_time);
    m_play_state = 1;
}

void VEDavazaInferfaceController::recv_available_videostream(QStringList streams)
{
    m_stream_ids = streams;
    emit updateStreams();
}

// Time is kept to the second, so the frames at 10:15:00.040 and 10:15:00.960 both give "101500"
// and cause one signal, not two. An invalid time gives an empty text, which set_selected_camera
// takes as no position.
void VEDavazaInferfaceController::setTime(QTime time)
{
    const QString text = time.toString(QStringLiteral("HHmmss"));
    if (text == m_read_time)
        return;
    m_read_time = text;
    emit timeChanged();
}

// For "101500" this gives 36900000. An empty or unreadable time gives 0, the same as midnight.
int VEDavazaInferfaceController::get_current_read_time_is_ms()
{
    const QTime time = QTime::fromString(m_read_time, QStringLiteral("HHmmss"));
    return time.isValid() ? time.msecsSinceStartOfDay() : 0;
}

void VEDavazaInferfaceController::set_next_file() { set_file("next"); }

void VEDavazaInferfaceController::set_previous_file() { set_file("previous"); }

// Moves to the neighbouring recording in two attempts: first the file whose name follows from the
// current one by one file span, then, if the day has a gap there, the nearest one found by
// searching the list.
void VEDavazaInferfaceController::set_file(const QString &direction)
{
    if (m_current_file.isEmpty()) {
        warn("set file :: current file empty :: " + m_current_file);
        return;
    }
    info("set file :: current file :: " + m_current_file);
    const QFileInfo current(m_current_file);
    const QStringList fields = current.fileName().split('_');
    if (fields.size() < 3)
        return;
    // The third field of the name is the start time followed by the extension. With a span of 600
    // seconds, "7_x_101500.ztvideo" leads to "7_x_102500.ztvideo" for "next" and to
    // "7_x_100500.ztvideo" for the other direction.
    const QString oldStart = fields[2].section('.', 0, 0);
    const QTime start = QTime::fromString(oldStart, "HHmmss");
    const int span = direction == "next" ? m_file_span_seconds : -m_file_span_seconds;
    const QString wantedStart = start.addSecs(span).toString("HHmmss");
    const bool video = current.fileName().endsWith(".ztvideo");
    const QString wantedName = fields[0] + "_" + fields[1] + "_" + wantedStart + (video ? ".ztvideo" : ".ztaudio");
    // Where recordings lie in a folder named after their start time, the folder has to change with
    // the file: "/101500" becomes "/102500". Other layouts keep the folder.
    QString folder = current.absolutePath();
    if (folder.contains("/" + oldStart))
        folder.replace(oldStart, wantedStart);
    const QList<QFileInfo> candidates = video ? m_video_list : m_audio_list;
    QString next;
    for (const QFileInfo &file : candidates)
        if (file.fileName() == wantedName)
            next = folder + "/" + wantedName;
    if (next.isEmpty()) {
        info("set file :: day video list NOT contain " + wantedName);
        const QTime now = QTime::fromString(oldStart, "hhmmss");
        QTime best;
        for (const QFileInfo &file : playableCandidates(candidates, "set file")) {
            const QStringList parts = file.fileName().split('_');
            if (parts.size() < 3 || parts[0] != fields[0])
                continue;
            const QString text = parts[2].section('.', 0, 0);
            const QTime t = QTime::fromString(text, "hhmmss");
            // Start times have six digits, so comparing them as text is comparing them as times.
            // The search stops at the first later one, which relies on the list being in time
            // order.
            if (direction == "next" && text > oldStart) {
                next = file.absoluteFilePath();
                break;
            }
            // Going back, the whole list is read and the latest earlier start is kept. From
            // 101500, with 090000, 093000 and 110000 in the list, this ends on 093000.
            if (direction != "next" && t.isValid() && t < now && (!best.isValid() || t > best)) {
                best = t;
                next = file.absoluteFilePath();
            }
        }
    }
    info("set file :: new file :: " + next);
    // A stopped player doesn't change file, nor does one with no neighbour left.
    if (next.isEmpty() || m_play_state == 0)
        return;
    // While playing, the engine keeps reading the way the rate says, even if the user jumps the
    // other way: "next" during reverse playback opens the later file but reads it backwards. When
    // paused, the requested direction is used.
    const QString engineDirection = m_play_state == 1 ? (m_playback_rate > 0 ? "next" : "previous") : direction;
    if (m_engine->continue_read(next, QString::number(m_stream_id), true, engineDirection))
        m_current_file = next;
}
