#pragma once

#include "recordings/index/DayMediaLists.h"

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>

// Builds, writes and reads the day index "ztvideoindex.json" (the day's media
// files sorted by kind, with the tree hash of the day folder at the time of
// the scan) and regenerates the day's camera list "index.ztnfo".
//
// Holds no state: generation runs on the worker thread the manager was
// moved to, reading on the caller's thread. Every file it writes is replaced
// atomically.
class ZTIndexManager : public QObject
{
    Q_OBJECT

public:
    explicit ZTIndexManager(QObject *parent = nullptr);

    void parse_informations_with_multiple_directory(const QString &dayPath, QFileInfoList *video, QFileInfoList *alarm,
                                                    QFileInfoList *tag, QFileInfoList *audio, QFileInfoList *preview,
                                                    QFileInfoList *ztnfo);
    bool create_ztindexfile(const QString &dayPath, QFileInfoList video, QFileInfoList alarm, QFileInfoList tag,
                            QFileInfoList audio, QFileInfoList preview);
    bool writeDayIndexJson(const QFileInfo &dayFolder, const QByteArray &json, QString *writtenPath);
    QString get_ztvideo_indexfile_path(const QFileInfo &dayFolder);
    bool get_root_and_day(const QFileInfo &info, QString *day, QString *root);
    // Fills the lists from the stored index; rewrites the index once when the
    // recordings were moved. Entries that resolve outside the day folder are
    // dropped.
    void get_value_from_indexfile(const QString &dayPath, QFileInfoList *video, QFileInfoList *alarm,
                                  QFileInfoList *tag, QFileInfoList *audio, QFileInfoList *preview);
    QString get_ztvideo_indexfile_lastmodified_hash(const QFileInfo &dayFolder);
    QFileInfoList ztnfo_with_multiple_directory(const QString &dayPath);
    void regenerate_ztnfo_index_with_filelist(const QString &dayPath, QFileInfoList files);
    void regenerate_ztnfo_index_for_directory(const QString &dayPath);
    QFileInfoList get_available_dates_from_index(const QFileInfo &dayFolder);
    QString generate_directory_snapshot(const QString &path);
    void parse_informations(const QString &path, QFileInfoList *video, QFileInfoList *alarm, QFileInfoList *tag,
                            QFileInfoList *audio, QFileInfoList *preview);

    static QString normalize_path(const QString &path);
    static bool is_under_root(const QString &path, const QString &base, Qt::CaseSensitivity cs);

public slots:
    void background_generation(QString root_directory);

signals:
    void success();
    void errorOccurred(QString message);
    void finished();

private:
    void regenerate_ztnfo(const QString &dayPath, QFileInfoList files, const char *operation);
};
