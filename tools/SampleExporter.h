#pragma once

#include "tools/RecordingWriter.h"
#include "tools/SampleKeys.h"
#include "tools/SampleOptions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

namespace sampleexport {

// Writes a whole export root the way the server exports it, then the ground
// truth beside it:
//   <out>/<root>/<yyyy-MM-dd>/<HHmmss>/{camid}_{yyyyMMdd}_{HHmmss}.ztvideo|.ztseek|.ztaudio|.ztaudioseek|.ztnfo
//   ... {camid}_{yyyyMMdd}_{HHmmss}_preview.jpg (odd cameras) or _videopreview.jpg (even cameras)
//   ... {camid}_{alarmid}_{yyyyMMdd}_{HHmmss}.jpg and the same name with "-thumb" before ".jpg"
//   ... {camid}_{tagid}_{yyyyMMdd}_{HHmmss}.zttag
//   <out>/<root>/<yyyy-MM-dd>/hash.json, written last
// File and folder modification times are fixed (the recording times read as
// UTC), so two runs into the same place give the same bytes and tree hashes.
class SampleExporter
{
public:
    SampleExporter(const SampleOptions &options, const SampleKeys &keys) : options_(options), keys_(keys) {}
    bool run(QString *error);

    // Display name of a camera id.
    static QString cameraName(int camera);

private:
    struct Day
    {
        QDate date;
        QString path;
        QList<int> recordings; // indexes into recordings_
        QJsonArray tags;
        QJsonArray alarms;
        QJsonArray manifest;
        QStringList missing;
        qint64 manifestTime = 0;
    };

    void plan();
    bool writeRecordings(QString *error);
    bool writeCameraLists(QString *error);
    bool writeTags(QString *error);
    bool writeManifest(Day &day, QString *error);
    void damage(Day &day);
    bool setTimes(QString *error);
    QJsonObject dayLists(const Day &day) const;
    QJsonObject recordingTruth(const RecordingPlan &r) const;
    bool writeTruth(QString *error) const;

    QByteArray encryptAs(const QString &kind, const QByteArray &plain) const;
    bool writeFile(const QString &path, const QByteArray &bytes, qint64 mtime, QString *error);
    QString rootPath() const { return options_.outDir + "/" + options_.rootName; }

    const SampleOptions &options_;
    const SampleKeys &keys_;
    QList<RecordingPlan> recordings_;
    QList<Day> days_;
    QMap<QString, qint64> fileTimes_; // every file of the root, with its modification time
    QMap<QString, qint64> dirTimes_;  // every folder of the root
    QMap<int, qint64> truncated_;     // recording index -> size kept
};

} // namespace sampleexport
