#pragma once

#include "player/integrity/IntegrityDialog.h"
#include "recordings/format/CameraNameTable.h"

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantList>

#include <memory>

class AlarmViewer;
struct CameraScanResult;
class Canvas;
class ExportController;
class IntegrityCheck;
class ZTIndexController;
class ZTStreamReadAndControl;

// The one object the player's scenes talk to (context properties
// "videoController" and "videoWidget"). Keeps the player's state, owns the
// playback engine and the export controller, and turns the scenes' calls
// into work on the engine, the video view, the index services and the
// player's windows; what the user is told goes through UserDialogs, never
// from a getter. GUI thread only; the camera scan of a day is the one
// piece of work that runs elsewhere and it touches no member.
class VEDavazaInferfaceController : public QObject
{
    Q_OBJECT
    // The recording root, held here only: the scenes' shared state reads it.
    Q_PROPERTY(QString root_folder READ root_folder NOTIFY rootFolderChanged)

public:
    explicit VEDavazaInferfaceController(QObject *parent = nullptr);
    ~VEDavazaInferfaceController() override;

    void set_display_widget(Canvas *view);
    ZTStreamReadAndControl *stream_reader() const { return m_engine.get(); }
    void set_play_state(int state);
    int play_state() const { return m_play_state; }
    ExportController *export_controller() const { return m_export_controller; }

    // The day's lists (copies) and the emptying of four of them.
    QList<QFileInfo> video_list() const { return m_video_list; }
    QList<QFileInfo> alarm_list() const { return m_alarm_list; }
    QList<QFileInfo> tag_list() const { return m_tag_list; }
    QList<QFileInfo> audio_list() const { return m_audio_list; }
    QList<QFileInfo> preview_list() const { return m_preview_list; }
    void clear_video_list() { m_video_list.clear(); }
    void clear_alarm_list() { m_alarm_list.clear(); }
    void clear_audio_list() { m_audio_list.clear(); }
    void clear_preview_list() { m_preview_list.clear(); }

    QString root_folder() const { return m_root_folder; }
    int camera_id() const { return m_camera_id; }
    int stream_id() const { return m_stream_id; }

    // The integrity dialog while one is open.
    IntegrityDialog *integrity_dialog() const { return m_integrity_dialog; }
    IntegrityCheck *integrity_check() const { return m_integrity_check; }

    // The state the day selection fills (root, day, camera, stream and the
    // day's lists), for the window host and the tests.
    void set_day_state(const QString &rootFolder, const QString &date, const QString &camera, int cameraId,
                       int streamId, const QList<QFileInfo> &videos);

    // The day folders of a root; shows nothing and changes nothing.
    Q_INVOKABLE QStringList get_available_days(QString root_directory);
    // The folder the user chose on the home page becomes the root (an empty
    // choice, a cancelled chooser, leaves none) and its latest day the
    // selected date; the user is told when it holds no day.
    Q_INVOKABLE void choose_root_folder(QString root_directory);
    Q_INVOKABLE QString selected_date();
    Q_INVOKABLE QString selected_camera();
    Q_INVOKABLE void get_cameras_for_date_async(QString date);
    Q_INVOKABLE void set_selected_camera(QString camera);
    Q_INVOKABLE void set_selected_date(QString date);
    Q_INVOKABLE QList<qint64> day_timestamp_list();
    Q_INVOKABLE QVariantList day_alarm_list_string();
    Q_INVOKABLE QVariantList day_tags_list_string();
    Q_INVOKABLE QStringList day_audio_list_string();
    Q_INVOKABLE QVariantList day_preview_list_string();
    Q_INVOKABLE void set_ztstream_reader_read_timestamp(QString timestamp);
    // The timeline's milliseconds since midnight, never read as another
    // time form (123456 ms is 00:02:03.456, not 12:34:56).
    Q_INVOKABLE void set_ztstream_reader_read_ms(qint64 ms);
    Q_INVOKABLE int get_current_read_time_is_ms();
    Q_INVOKABLE void pause_button();
    Q_INVOKABLE void start_button();
    Q_INVOKABLE void snapshot_full_button();
    Q_INVOKABLE void snapshot_button();
    Q_INVOKABLE void previous_frame_button();
    Q_INVOKABLE void next_frame_button();
    Q_INVOKABLE void set_playback_rate(int playback);
    Q_INVOKABLE void check_integrity();
    Q_INVOKABLE void video_export();
    Q_INVOKABLE QString get_alarm_thumbnail_path(QString datetime);
    Q_INVOKABLE QStringList get_videostreams_list();
    Q_INVOKABLE void set_selected_videostream(int idstream);
    Q_INVOKABLE void open_alarm_popup(QString image_path);
    Q_INVOKABLE void regenerate_index();
    Q_INVOKABLE void regenerate_index_for_current_date();
    Q_INVOKABLE bool is_mirevo_directory(QString directory);

signals:
    void dataChanged();
    void timeChanged();
    void startRead();
    // Playing reached the end of the day's last file (the start of the
    // first, backwards) and stopped there.
    void stopRead();
    void startIndexGeneration();
    void indexGenerated();
    void indexFailed();
    void updateStreams();
    void camerasForDateReady(QStringList cameras);
    void camerasForDateError(QString message);
    void openExportRequested();
    void rootFolderChanged();

public slots:
    void set_next_file();
    void set_previous_file();
    void setTime(QTime time);
    void recv_available_videostream(QStringList streams);
    void integrity_check_done();
    void video_export_end();
    // A raw export that did not copy every file: the message names them.
    void video_export_failed(const QString &message);

    // Seek steps, public for the window host and the tests.
    bool timeline_get_datetime(const QString &target, int camera);
    void change_camera(const QFileInfo &file);
    QList<QFileInfo> camera_day_files() const;
    void set_file(const QString &direction);

private:
    void set_root_folder(const QString &folder);
    void apply_camera_scan(const CameraScanResult &result, int request);
    void seek_to_target(const QString &target);
    // Creates the index controller with the handlers of whichever run
    // creates it (whole root or one day).
    void ensure_index_controller(bool forDay);
    // Starts a run, or reports a refused one as a failure.
    void start_index_run(const QString &path);
    void report_index_error(const QString &message);
    // The proposed file name of a snapshot: the shown frame's time.
    QString snapshot_name() const;
    void show_picture_window(AlarmViewer *viewer);
    QString day_folder() const { return m_root_folder + "/" + m_selected_date; }

    std::unique_ptr<ZTStreamReadAndControl> m_engine;
    QPointer<Canvas> m_view;
    int m_play_state = 0;
    ZTIndexController *m_index_controller = nullptr;
    QPointer<IntegrityDialog> m_integrity_dialog;
    IntegrityCheck *m_integrity_check = nullptr;
    ExportController *m_export_controller = nullptr;
    QList<QFileInfo> m_video_list;
    QList<QFileInfo> m_alarm_list;
    QList<QFileInfo> m_tag_list;
    QList<QFileInfo> m_audio_list;
    QList<QFileInfo> m_preview_list;
    QStringList m_stream_ids;
    CameraNameTable m_hash_camera_id_name;
    int m_request_number = 0;
    const int m_file_span_seconds = 60;
    QString m_selected_date;
    QString m_selected_camera;
    int m_camera_id = -1;
    int m_stream_id = 1;
    QString m_root_folder;
    QString m_current_file;
    QString m_read_time;
    int m_playback_rate = 1;
};
