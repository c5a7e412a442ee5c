/*
 * Carries out the player's requests by handing them to the playback engine, the index controller,
 * the integrity check, the export controller and the picture windows. Most of these work on the
 * selected day, whose folder is put together from m_root_folder and m_selected_date at the moment
 * of use. Results come back as signals, which are turned into messages for the user and signals
 * for the scenes. The view is optional throughout: without one, a snapshot is a null image and the
 * timestamp is empty.
 */
#include "player/VEDavazaInferfaceController.h"

#include "app/UserDialogs.h"
#include "app/base/Logging.h"
#include "display/Canvas.h"
#include "export/ExportController.h"
#include "player/AlarmViewer.h"
#include "player/integrity/IntegrityDialog.h"
#include "recordings/integrity/IntegrityCheck.h"
#include "recordings/index/ZTIndexController.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

#include <QDateTime>
#include <QThread>

namespace {

const QString kLog = QStringLiteral("VEDavaza Interface Controller :: ");

} // namespace

VEDavazaInferfaceController::VEDavazaInferfaceController(QObject *parent) : QObject(parent)
{
    logText("[INFO] VEDavaza Interface Controller :: construct");
    m_engine = std::make_unique<ZTStreamReadAndControl>();
    // These text-based connections are matched by name at run time: renaming a signal or slot
    // still compiles, but the connection then fails with only a warning.
    connect(m_engine.get(), SIGNAL(set_next_file()), this, SLOT(set_next_file()));
    connect(m_engine.get(), SIGNAL(set_previous_file()), this, SLOT(set_previous_file()));
    connect(m_engine.get(), SIGNAL(setTime(QTime)), this, SLOT(setTime(QTime)));
    connect(m_engine.get(), SIGNAL(send_available_videostream(QStringList)), this,
            SLOT(recv_available_videostream(QStringList)));
    // Playing ran out of files: the engine keeps its last picture without a
    // timer to pause or resume, so Play seeks again to the time shown.
    connect(m_engine.get(), &ZTStreamReadAndControl::play_ended, this, [this] {
        // Cleared before the signal goes out, so that a directly connected receiver already reads
        // the stopped state.
        m_play_state = 0;
        emit stopRead();
    });
    m_export_controller = new ExportController(this);
    connect(m_export_controller, SIGNAL(endingsignal()), this, SLOT(video_export_end()));
    connect(m_export_controller, SIGNAL(rawExportFailed(QString)), this, SLOT(video_export_failed(QString)));
}

VEDavazaInferfaceController::~VEDavazaInferfaceController()
{
    logText("[INFO] VEDavaza Interface Controller :: destruct");
    // m_engine is declared before the other members and would otherwise be destroyed after them.
    // Ending it here means that a signal it sends on the way out still finds this object's lists
    // and strings alive.
    m_engine.reset();
}

void VEDavazaInferfaceController::set_display_widget(Canvas *view)
{
    // Held through a QPointer and not owned: it turns null when the view is destroyed, which is
    // why each use tests it first.
    m_view = view;
}

void VEDavazaInferfaceController::set_play_state(int state)
{
    if (state != m_play_state)
        m_play_state = state;
}

void VEDavazaInferfaceController::set_root_folder(const QString &folder)
{
    if (folder == m_root_folder)
        return;
    m_root_folder = folder;
    emit rootFolderChanged();
}

void VEDavazaInferfaceController::set_day_state(const QString &rootFolder, const QString &date, const QString &camera,
                                                int cameraId, int streamId, const QList<QFileInfo> &videos)
{
    // rootFolderChanged is emitted inside this call when the root differs, while the date, camera
    // and video list are still the earlier ones.
    set_root_folder(rootFolder);
    m_selected_date = date;
    m_selected_camera = camera;
    m_camera_id = cameraId;
    m_stream_id = streamId;
    m_video_list = videos;
}

// Integrity check of the selected day.

void VEDavazaInferfaceController::check_integrity()
{
    // One check at a time. The QPointer also reads as null once the dialog has been destroyed, so
    // a new check can then begin.
    if (m_integrity_dialog)
        return;
    // Neither object gets a parent, so integrity_check_done is responsible for releasing both.
    m_integrity_check = new IntegrityCheck(day_folder());
    m_integrity_dialog = new IntegrityDialog(m_root_folder, m_selected_date, nullptr);
    IntegrityCheck *check = m_integrity_check;
    IntegrityDialog *dialog = m_integrity_dialog;
    connect(check, SIGNAL(hash_file_found(bool)), dialog, SLOT(is_hash_file_found(bool)));
    connect(check, SIGNAL(file_count(int)), dialog, SLOT(get_file_count(int)));
    connect(check, SIGNAL(file_count_check(bool)), dialog, SLOT(is_file_count_check(bool)));
    connect(check, SIGNAL(start_check()), dialog, SLOT(start_check()));
    connect(check, SIGNAL(end_check(bool)), dialog, SLOT(end_check(bool)));
    connect(check, SIGNAL(begin_check_file(QString)), dialog, SLOT(begin_check_file(QString)));
    connect(check, SIGNAL(end_check_file(QString, bool)), dialog, SLOT(end_check_file(QString, bool)));
    connect(dialog, SIGNAL(user_stopped()), check, SLOT(user_stop()));
    // However the dialog ends, accepted or rejected, finished leads to the one place that cleans
    // up.
    connect(dialog, SIGNAL(finished(int)), this, SLOT(integrity_check_done()));
    dialog->show();
    // Started last, so that no signal from the thread can come before its connection exists.
    check->start(QThread::InheritPriority);
}

void VEDavazaInferfaceController::integrity_check_done()
{
    logText("[INFO] VEDavaza Interface Controller :: integrity check done");
    if (m_integrity_dialog) {
        // This slot runs inside the dialog's own finished signal, so the dialog must outlive the
        // call; deleteLater waits for the event loop.
        m_integrity_dialog->deleteLater();
        m_integrity_dialog = nullptr;
    }
    IntegrityCheck *check = m_integrity_check;
    if (!check)
        return;
    // The member is cleared before the thread has ended, so a second call returns early and a new
    // check can start while the old one winds down. From here only the local pointer refers to it.
    m_integrity_check = nullptr;
    // Cuts the links to the dialog that is going away. It has to come before the finished
    // connection below, which it would otherwise remove as well.
    check->disconnect();
    // The thread may still be hashing: it goes once it has seen the flag.
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    check->user_stop();
    // A thread that ended before the connection was made will not emit finished again, so it is
    // released here. Should both paths run, the second deleteLater on the same object changes
    // nothing.
    if (check->isFinished())
        check->deleteLater();
}

// Index regeneration, of the whole root or of the selected day.

void VEDavazaInferfaceController::report_index_error(const QString &message)
{
    UserDialogs::current().tell(UserDialogs::Icon::Warning, QStringLiteral("Attention"), message);
}

void VEDavazaInferfaceController::ensure_index_controller(bool forDay)
{
    // The first call decides the handlers, and forDay has no effect once a controller exists.
    // After a whole-root run, a day run therefore ends with the same indexGenerated or indexFailed
    // signal but without the day's log lines.
    if (m_index_controller)
        return;
    m_index_controller = new ZTIndexController(this);
    if (!forDay) {
        connect(m_index_controller, &ZTIndexController::allFinished, this, [this] { emit indexGenerated(); });
        connect(m_index_controller, &ZTIndexController::errorOccurred, this, [this](const QString &message) {
            report_index_error(message);
            emit indexFailed();
        });
        return;
    }
    connect(m_index_controller, &ZTIndexController::allFinished, this, [this] {
        logMessage("[INFO] " + kLog + "finished regenerate index for current date :: " + day_folder());
        emit indexGenerated();
    });
    connect(m_index_controller, &ZTIndexController::errorOccurred, this, [this](const QString &message) {
        report_index_error(message);
        logMessage("[INFO] " + kLog + "failed to regenerate index for current date :: " + day_folder());
        emit indexFailed();
    });
}

void VEDavazaInferfaceController::start_index_run(const QString &path)
{
    // A refused run would otherwise leave the home page waiting for good:
    // it ends like a failed one, with the index controller's reason.
    const QString refused = m_index_controller->refusalReason(path);
    // Called even when there is a reason to refuse; that reason, read beforehand, only decides
    // whether the failure is also reported from here.
    m_index_controller->background_generation(path);
    if (refused.isEmpty())
        return;
    report_index_error(refused);
    emit indexFailed();
}

void VEDavazaInferfaceController::regenerate_index()
{
    ensure_index_controller(false);
    // Sent before the run begins, because a refused run emits indexFailed from within
    // start_index_run and receivers must see the start first.
    emit startIndexGeneration();
    logMessage("[INFO] " + kLog + "start regenerate full index :: " + m_root_folder);
    start_index_run(m_root_folder);
}

void VEDavazaInferfaceController::regenerate_index_for_current_date()
{
    // A call from another thread is posted back to this object's own thread. The index controller
    // is created as a child of this object, and Qt requires parent and child to live in the same
    // thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &VEDavazaInferfaceController::regenerate_index_for_current_date,
                                  Qt::QueuedConnection);
        return;
    }
    ensure_index_controller(true);
    emit startIndexGeneration();
    logMessage("[INFO] " + kLog + "start regenerate index for current date :: " + day_folder());
    start_index_run(day_folder());
}

// Export.

void VEDavazaInferfaceController::video_export()
{
    logMessage("[INFO] " + kLog + "export :: " + day_folder());
    const QString timestamp = m_view ? m_view->lastTimestamp() : QString();
    logMessage("[INFO] " + kLog + "export ::  timestamp " + timestamp);
    // An empty timestamp, from a missing view or one with no frame time, fails to parse, so the
    // export ends here without opening anything. "2024-03-05 10:15:30.123" passes.
    if (!QDateTime::fromString(timestamp, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid())
        return;
    // The export controller is filled before the signal, so whatever opens in answer to it finds
    // the day's files and the start time in place.
    m_export_controller->init(m_video_list, m_camera_id, QString::number(m_stream_id), day_folder(), timestamp);
    emit openExportRequested();
}

void VEDavazaInferfaceController::video_export_end()
{
    UserDialogs::current().tell(UserDialogs::Icon::Information, QStringLiteral("Information"),
                                QStringLiteral("Votre exportation est terminée."));
}

void VEDavazaInferfaceController::video_export_failed(const QString &message)
{
    // Puts a message of several lines on one log line. Double breaks are replaced first, since the
    // single replacement would split them: "A\n\nB\nC" becomes "A :: B ; C".
    logMessage("[ERROR] " + kLog + "export :: " + QString(message).replace("\n\n", " :: ").replace('\n', " ; "));
    UserDialogs::current().tell(UserDialogs::Icon::Warning, QStringLiteral("Exportation"), message);
}

// Picture windows.

void VEDavazaInferfaceController::open_alarm_popup(QString image_path)
{
    logMessage("[INFO] " + kLog + "open alarm popup :: " + image_path);
    const QFileInfo file(image_path);
    AlarmPictureRequest request;
    request.file = file;
    // The positions matter: AlarmViewer reads the file name at index 0, the camera at 2 and the
    // path at 3. The empty text at 1 keeps the later ones in place.
    request.texts = QStringList{file.fileName(), QString(), m_selected_camera, image_path};
    // Four texts are given, so seven empty ones are added to reach eleven.
    while (request.texts.size() < 11)
        request.texts << QString();
    show_picture_window(new AlarmViewer(request));
}

void VEDavazaInferfaceController::snapshot_full_button()
{
    logMessage("[INFO] " + kLog + "snapshot full");
    // Empty session and address: the picture is not uploaded.
    const QImage picture = m_view ? m_view->get_snapshot_full(QString(), QString()) : QImage();
    // With a null picture the viewer reports that it cannot load it, still opens, and has nothing
    // to save.
    show_picture_window(new AlarmViewer(picture, snapshot_name()));
}

void VEDavazaInferfaceController::snapshot_button()
{
    logMessage("[INFO] " + kLog + "snapshot");
    const QImage picture = m_view ? m_view->get_snapshot(QString(), QString()) : QImage();
    show_picture_window(new AlarmViewer(picture, snapshot_name()));
}

QString VEDavazaInferfaceController::snapshot_name() const
{
    // The time keeps its colons here, as in "2024-03-05 10:15:30.123.jpg"; AlarmViewer replaces
    // them. Without a view the name is just ".jpg".
    return (m_view ? m_view->lastTimestamp() : QString()) + ".jpg";
}

// A window of its own, which the user closes: it goes then with its picture,
// so that a run of snapshots does not keep every picture to the end.
void VEDavazaInferfaceController::show_picture_window(AlarmViewer *viewer)
{
    // The viewer has no parent and no member refers to it, so this attribute is what frees it. It
    // must therefore have been created with new.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}
