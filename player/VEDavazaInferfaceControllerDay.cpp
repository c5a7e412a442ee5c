// Day selection, playback commands and the day's data for the scenes.
//
// Only the state keeping is here so far: the scan of a day, the choice of
// the recording file and the commands to the engine are not built yet. Until
// then every list answers empty and the commands only log, as with no day
// selected.
#include "player/VEDavazaInferfaceController.h"

#include "app/Logging.h"

namespace {

const QString kLog = QStringLiteral("VEDavaza Interface Controller :: ");

void notBuilt(const QString &operation)
{
    logMessage("[WARN] " + kLog + operation + " :: not available in this version");
}

} // namespace

QStringList VEDavazaInferfaceController::get_available_days(QString root_directory)
{
    m_root_folder = root_directory;
    notBuilt("get available days");
    return {};
}

QString VEDavazaInferfaceController::selected_date()
{
    return m_selected_date;
}

QString VEDavazaInferfaceController::selected_camera()
{
    return m_selected_camera;
}

void VEDavazaInferfaceController::get_cameras_for_date_async(QString date)
{
    ++m_request_number;
    notBuilt("get cameras for date :: " + date);
}

void VEDavazaInferfaceController::set_selected_camera(QString camera)
{
    m_selected_camera = camera;
    notBuilt("set selected camera");
}

void VEDavazaInferfaceController::set_selected_date(QString date)
{
    m_selected_date = date;
}

QList<qint64> VEDavazaInferfaceController::day_timestamp_list()
{
    return {};
}

QVariantList VEDavazaInferfaceController::day_alarm_list_string()
{
    return {};
}

QVariantList VEDavazaInferfaceController::day_tags_list_string()
{
    return {};
}

QStringList VEDavazaInferfaceController::day_audio_list_string()
{
    QStringList paths;
    for (const QFileInfo &file : std::as_const(m_audio_list))
        paths.append(file.absoluteFilePath());
    return paths;
}

QVariantList VEDavazaInferfaceController::day_preview_list_string()
{
    return {};
}

void VEDavazaInferfaceController::set_ztstream_reader_read_timestamp(QString timestamp)
{
    notBuilt("set read timestamp :: " + timestamp);
}

int VEDavazaInferfaceController::get_current_read_time_is_ms()
{
    const QTime time = QTime::fromString(m_read_time, QStringLiteral("HHmmss"));
    return time.isValid() ? time.msecsSinceStartOfDay() : 0;
}

void VEDavazaInferfaceController::pause_button()
{
    notBuilt("pause");
}

void VEDavazaInferfaceController::start_button()
{
    notBuilt("start");
}

void VEDavazaInferfaceController::previous_frame_button()
{
    notBuilt("previous frame");
}

void VEDavazaInferfaceController::next_frame_button()
{
    notBuilt("next frame");
}

void VEDavazaInferfaceController::set_playback_rate(int playback)
{
    m_playback_rate = playback;
    notBuilt("set playback rate");
}

QString VEDavazaInferfaceController::get_alarm_thumbnail_path(QString datetime)
{
    Q_UNUSED(datetime);
    return {};
}

QStringList VEDavazaInferfaceController::get_videostreams_list()
{
    return m_stream_ids;
}

void VEDavazaInferfaceController::set_selected_videostream(int idstream)
{
    m_stream_id = idstream;
    notBuilt("set selected videostream");
}

bool VEDavazaInferfaceController::is_mirevo_directory(QString directory)
{
    Q_UNUSED(directory);
    notBuilt("is mirevo directory");
    return false;
}

void VEDavazaInferfaceController::set_next_file() {}

void VEDavazaInferfaceController::set_previous_file() {}

void VEDavazaInferfaceController::setTime(QTime time)
{
    const QString text = time.toString(QStringLiteral("HHmmss"));
    if (text == m_read_time)
        return;
    m_read_time = text;
    emit timeChanged();
}

void VEDavazaInferfaceController::recv_available_videostream(QStringList streams)
{
    m_stream_ids = streams;
    emit updateStreams();
}
