#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

// The texts of the export window that need no file or state: the stream
// entries of an index, the duration line, the default file name and the end
// of the range proposed when the window opens.
namespace ExportChoices {

struct StreamEntry
{
    QString number; // "1", "2", ...
    QString label;  // "Flux 1 — 1920×1080 (frame/h264)"
};

// Stream entries of ".ztseek" lines in their first appearance order: lines
// "stamp:videoN:codec:WxH[:...]" (trimmed, at least 4 fields, second field
// starting "video"); one entry per stream number.
QList<StreamEntry> streamEntries(const QStringList &lines);

// The label of a stream without index information.
QString fallbackStreamLabel(const QString &number);

// Seconds from begin to end ("HH:mm:ss" both), or 0 when either does not
// parse or the end is not after the begin.
int rangeSeconds(const QString &begin, const QString &end);

// "Durée : 59 s", "Durée : 1 min 05 s" or "Plage horaire invalide".
QString durationText(const QString &begin, const QString &end);

// "%1_%2_%3_%4" (camera label without blanks, day, begin as HHmmss, format
// tag), then "_S" and the stream when the day has more than one stream.
QString defaultFileBaseName(const QString &cameraLabel, const QString &date, const QString &beginTime,
                            const QString &formatTag, const QString &stream, int streamCount);

// The end proposed for a range opening at start: one minute later, but
// never past the last second of the day, so that a range opened in the
// last minute stays a valid range within that day.
QTime proposedEnd(const QTime &start);

} // namespace ExportChoices
