#pragma once

#include "tools/SampleOptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace sampleexport {

// An alarm of a recording: its picture shows the frame at `second`.
struct AlarmPlan
{
    int alarmId = 0;
    int second = 0;
    QString picture;   // absolute path of the picture
    QString thumbnail; // absolute path of its "-thumb" twin
};

// One recording of one camera: what to write and, after write(), what was
// written.
struct RecordingPlan
{
    int dayIndex = 0;
    QDate date;
    int camera = 0;
    QTime start;
    int fileNumber = 0;
    bool hasAudio = true;
    QString folder; // absolute path of the HHmmss folder
    QString base;   // {camid}_{yyyyMMdd}_{HHmmss}
    QString preview;
    QList<AlarmPlan> alarms;

    // Filled by RecordingWriter::write.
    QJsonArray frames;      // one object per video entry, index order
    QJsonArray audioBlocks; // one object per audio entry, index order
    int droppedVideoLines = 0;
    int droppedAudioLines = 0;
    QStringList files; // absolute paths written
    QString error;

    QString path(const QString &suffix) const { return folder + "/" + base + suffix; }
    QDateTime startTime() const { return QDateTime(date, start, Qt::UTC); }
};

// Writes a recording's video data and index, its audio data and index, its
// preview picture and its alarm pictures. Runs on any thread: it touches only
// its plan and its own files.
class RecordingWriter
{
public:
    explicit RecordingWriter(const SampleOptions &options) : options_(options) {}
    bool write(RecordingPlan *plan) const;

private:
    bool writeVideo(RecordingPlan *plan) const;
    bool writeAudio(RecordingPlan *plan) const;
    bool writeStills(RecordingPlan *plan) const;
    QString stamp(const RecordingPlan &plan, qint64 ms) const;

    const SampleOptions &options_;
};

} // namespace sampleexport
