#pragma once

#include "export/ExportFormat.h"
#include "recordings/format/CameraNameTable.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class Download_presentation;
class export_error;

// What the export window edits and shows: camera, stream, range, format,
// sound, time-stamp band, folder and file name, and the lists and texts
// derived from them. Keeps the last export folder as a user setting.
// GUI thread only.
class ExportController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList cameraModel READ cameraModel NOTIFY cameraModelChanged)
    Q_PROPERTY(int cameraIndex READ cameraIndex WRITE setCameraIndex NOTIFY cameraIndexChanged)
    Q_PROPERTY(QStringList streamModel READ streamModel NOTIFY streamModelChanged)
    Q_PROPERTY(int streamIndex READ streamIndex WRITE setStreamIndex NOTIFY streamIndexChanged)
    Q_PROPERTY(QString date READ date NOTIFY dateChanged)
    Q_PROPERTY(QString beginTime READ beginTime WRITE setBeginTime NOTIFY beginTimeChanged)
    Q_PROPERTY(QString endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY rangeChanged)
    Q_PROPERTY(bool rangeValid READ rangeValid NOTIFY rangeChanged)
    Q_PROPERTY(QStringList formatModel READ formatModel CONSTANT)
    Q_PROPERTY(int formatIndex READ formatIndex WRITE setFormatIndex NOTIFY formatIndexChanged)
    Q_PROPERTY(bool audioAvailable READ audioAvailable NOTIFY formatIndexChanged)
    Q_PROPERTY(bool audioEnabled READ audioEnabled WRITE setAudioEnabled NOTIFY audioEnabledChanged)
    Q_PROPERTY(bool overlayEnabled READ overlayEnabled WRITE setOverlayEnabled NOTIFY overlayEnabledChanged)
    Q_PROPERTY(QStringList overlaySizeModel READ overlaySizeModel CONSTANT)
    Q_PROPERTY(int overlaySizeIndex READ overlaySizeIndex WRITE setOverlaySizeIndex NOTIFY overlaySizeIndexChanged)
    Q_PROPERTY(QString directory READ directory NOTIFY directoryChanged)
    Q_PROPERTY(QString fileBaseName READ fileBaseName WRITE setFileBaseName NOTIFY fileBaseNameChanged)
    Q_PROPERTY(QString extension READ extension NOTIFY formatIndexChanged)

public:
    static inline const QString kSettingsKey = QStringLiteral("export/lastDir");
    // Shown when the typed name holds nothing usable once cleaned.
    static inline const QString kUnusableNameMessage =
        QStringLiteral("Le nom du fichier d'export n'est pas valide : il ne contient que des caractères interdits, des points ou des espaces.");

    explicit ExportController(QObject *parent = nullptr);
    ~ExportController() override;

    // Fills the window for a new export. readTime is "yyyy-MM-dd HH:mm:ss:zzz"
    // or "yyyy-MM-dd HH:mm:ss.zzz"; anything else means now.
    void init(const QList<QFileInfo> &dayFiles, int cameraId, const QString &stream, const QString &dayFolder,
              const QString &readTime);

    // The five display labels, in the order the format index counts.
    static QStringList exportFormatLabels();
    // First table row whose label occurs in the text (ignoring case); the
    // H.264 row when none does.
    static ExportFormat lookupExportFormat(const QString &displayText);

    // Export folder + "/" + cleaned file base name (the default one when the
    // typed one is blank) + extension. Empty when the typed name holds
    // nothing usable once cleaned (see kUnusableNameMessage).
    QString outputFilePath() const;
    QString defaultFileBaseName() const;

    QStringList cameraModel() const { return m_camera_model; }
    int cameraIndex() const { return m_camera_index; }
    QStringList streamModel() const { return m_stream_model; }
    int streamIndex() const { return m_stream_index; }
    QString date() const { return m_date; }
    QString beginTime() const { return m_begin_time; }
    QString endTime() const { return m_end_time; }
    QString durationText() const;
    bool rangeValid() const;
    QStringList formatModel() const { return exportFormatLabels(); }
    int formatIndex() const { return m_format_index; }
    bool audioAvailable() const;
    bool audioEnabled() const { return m_audio_enabled; }
    bool overlayEnabled() const { return m_overlay_enabled; }
    QStringList overlaySizeModel() const;
    int overlaySizeIndex() const { return m_overlay_size_index; }
    QString directory() const;
    QString fileBaseName() const { return m_file_base_name; }
    QString extension() const;

    void setCameraIndex(int index);
    void setStreamIndex(int index);
    void setBeginTime(const QString &time);
    void setEndTime(const QString &time);
    void setFormatIndex(int index);
    void setAudioEnabled(bool enabled);
    void setOverlayEnabled(bool enabled);
    void setOverlaySizeIndex(int index);
    void setFileBaseName(const QString &name);

    // What init and doExport work on.
    int cameraId() const { return m_camera_id; }
    QString streamText() const { return m_stream; }
    QString dayFolder() const { return m_day_folder; }
    CameraNameTable cameraNames() const { return m_camera_names; }

    // The range rules of the export (see ExportRange), on the selected
    // camera's files of the day.
    QString findFileForTime(const QString &time, bool begin) const;
    static QString lastSeekTimestamp(const QString &indexPath);
    static bool compareByStartTime(const QFileInfo &a, const QFileInfo &b);
    // The transfer window of the last encoded export started (tests).
    Download_presentation *lastTransferWindow() const;

public slots:
    void chooseDirectory();
    bool doExport();

signals:
    void cameraModelChanged();
    void cameraIndexChanged();
    void streamModelChanged();
    void streamIndexChanged();
    void dateChanged();
    void beginTimeChanged();
    void endTimeChanged();
    void rangeChanged();
    void formatIndexChanged();
    void audioEnabledChanged();
    void overlayEnabledChanged();
    void overlaySizeIndexChanged();
    void directoryChanged();
    void fileBaseNameChanged();
    void requestClose();
    void valueChanged(int value);
    void endingsignal();
    void error(int code);
    // A raw export ended without every file: the French message names what
    // is missing.
    void rawExportFailed(QString message);

private slots:
    void getvalueChanged(int value);
    void getendingsignal();

private:
    void buildCameraModel();
    void rebuildStreamModel();
    void refreshFileBaseName();
    ExportFormat selectedFormat() const;
    QString selectedCameraLabel() const;
    // The first day file of the camera whose index twin exists.
    QString seekFileOf(int cameraId) const;
    bool refuse(int code);
    int exportCameraId() const;
    bool confirmOverwrite(const QString &outputPath) const;
    QString overlaySizeName() const;
    QString findFileForTime(const QList<QFileInfo> &sortedFiles, const QString &time, bool begin) const;
    void startEncodedExport(const QString &outputPath, const QList<QFileInfo> &range, const QString &begin,
                            const QString &end, const ExportFormat &format);
    void startRawExport(const QString &outputPath, const QList<QFileInfo> &range);

    QList<QFileInfo> m_day_files;
    int m_camera_id = -1;
    QString m_stream;
    QString m_day_folder;
    QDateTime m_read_time;
    CameraNameTable m_camera_names;
    QList<QFileInfo> m_camera_files;
    QStringList m_camera_model;
    QList<int> m_camera_ids;
    int m_camera_index = 0;
    QStringList m_stream_model;
    QStringList m_stream_ids;
    int m_stream_index = 0;
    QString m_date;
    QString m_begin_time;
    QString m_end_time;
    int m_format_index = 0;
    bool m_audio_enabled = false;
    bool m_overlay_enabled = true;
    int m_overlay_size_index = 1;
    QString m_file_base_name;
    QString m_chosen_folder;
    QString m_settings_organisation = QStringLiteral("Mirevo");
    QString m_settings_application = QStringLiteral("VEDavaza");
    export_error *m_error_reporter = nullptr;
    QPointer<Download_presentation> m_last_transfer_window;
};
