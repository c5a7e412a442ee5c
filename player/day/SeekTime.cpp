/*
 * Turns the time forms a seek may arrive in into one fourteen-digit target, then finds the
 * recording that covers it. fromText() tries the forms in a fixed order and ends in
 * fromMilliseconds(); except for a complete date and time, the day comes from the selected date
 * through onDate(). coveringFile() takes the target text and compares whole seconds within one
 * day.
 */
#include "player/day/SeekTime.h"

#include "recordings/format/RecordingLayout.h"

#include <QDateTime>
#include <QRegularExpression>

namespace SeekTime {

namespace {

const QString kTargetForm = QStringLiteral("yyyyMMddHHmmss");

// "2024-01-05" with 10:15:00 gives "20240105101500". If either part is invalid the target is empty
// and its form is None.
Target onDate(const QString &selectedDate, const QTime &time, Form form)
{
    const QDate date = QDate::fromString(selectedDate, "yyyy-MM-dd");
    if (!date.isValid() || !time.isValid())
        return {};
    return {QDateTime(date, time).toString(kTargetForm), form};
}

} // namespace

Target fromText(const QString &text, const QString &selectedDate, const QString &firstVideoName)
{
    // A complete target carries its own date, so selectedDate is ignored.
    if (QDateTime::fromString(text, kTargetForm).isValid())
        return {text, Form::Full};
    // Comes before the number of milliseconds: "101500" means 10:15:00 here, while
    // fromMilliseconds(101500) gives 00:01:41.
    const QTime time = QTime::fromString(text, "HHmmss");
    if (time.isValid())
        return onDate(selectedDate, time, Form::TimeOfDay);
    if (text.isEmpty()) {
        static const QRegularExpression name(RecordingLayout::kVideoFilePattern);
        const QRegularExpressionMatch match = name.match(firstVideoName);
        if (!match.hasMatch())
            return {};
        return onDate(selectedDate, QTime::fromString(match.captured(3), "HHmmss"), Form::FirstFile);
    }
    // Text that is no number converts to 0, so it ends at midnight.
    return fromMilliseconds(text.toLongLong(), selectedDate);
}

Target fromMilliseconds(qint64 ms, const QString &selectedDate)
{
    // 86399999 is the last millisecond of a day. The target keeps whole seconds: 36900999 becomes
    // 10:15:00.
    const QTime time = ms < 0 || ms > 86399999 ? QTime(0, 0) : QTime::fromMSecsSinceStartOfDay(int(ms));
    Target target = onDate(selectedDate, time, Form::Milliseconds);
    return target;
}

qsizetype coveringFile(const QList<QFileInfo> &candidates, const QString &target, int cameraId, int spanSeconds)
{
    const QDateTime when = QDateTime::fromString(target, kTargetForm);
    if (!when.isValid())
        return -1;
    const int t = when.time().msecsSinceStartOfDay() / 1000;
    const QString targetDate = when.date().toString("yyyyMMdd");
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QStringList fields = candidates[i].fileName().split('_');
        if (fields.size() < 3)
            continue;
        // Set once, by the first name with at least three fields; later files must then be of that
        // same camera.
        if (cameraId == -1)
            cameraId = fields[0].toInt();
        const QTime start = QTime::fromString(fields[2].section('.', 0, 0), "HHmmss");
        if (fields[0].toInt() != cameraId || fields[1] != targetDate || !start.isValid())
            continue;
        const int s = start.msecsSinceStartOfDay() / 1000;
        // The window ends with its day: a file that starts at 23:59:30
        // covers its last half minute, not nothing.
        const int end = std::min(s + spanSeconds, 86400);
        // The end is exclusive. With a start at 10:15:00 and a span of 60, seconds 36900 to 36959
        // match and 36960 is left to the next file.
        if (s <= t && t < end)
            return i;
    }
    return -1;
}

// A name with neither extension is not changed, so the result is then the recording's own path.
QString seekFileOf(const QFileInfo &recording)
{
    QString name = recording.fileName();
    if (name.contains(".ztvideo"))
        name.replace(".ztvideo", ".ztseek");
    else
        name.replace(".ztaudio", ".ztaudioseek");
    return recording.absolutePath() + "/" + name;
}

} // namespace SeekTime
