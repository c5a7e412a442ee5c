#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

// The time forms a seek accepts and the choice of the recording file that
// covers a time. Targets are "yyyyMMddHHmmss" (local time); an empty target
// means no form applied.
namespace SeekTime {

enum class Form { Full, TimeOfDay, FirstFile, Milliseconds, None };

struct Target
{
    QString text;
    Form form = Form::None;
};

// A text from the scenes: "yyyyMMddHHmmss", "HHmmss", empty (the first
// video file's start time) or a number of milliseconds since midnight, in
// that order of precedence, on the selected date "yyyy-MM-dd".
Target fromText(const QString &text, const QString &selectedDate, const QString &firstVideoName);
// Milliseconds since midnight from the timeline, never read as another
// form; outside a day gives midnight.
Target fromMilliseconds(qint64 ms, const QString &selectedDate);

// Index of the first file "<camid>_<yyyyMMdd>_<HHmmss>.*" whose minute
// window [start, start + span) holds the target's time of day on its date;
// -1 when none. cameraId -1 takes the first file's camera. A window never
// runs past the end of its day.
qsizetype coveringFile(const QList<QFileInfo> &candidates, const QString &target, int cameraId, int spanSeconds);

// The index twin of a video or audio recording (".ztseek" / ".ztaudioseek").
QString seekFileOf(const QFileInfo &recording);

} // namespace SeekTime
