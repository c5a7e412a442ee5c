#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

// Which recording files of a camera's day an export range takes. Files are
// named "{camid}_{yyyyMMdd}_{HHmmss}" and each covers the time from its
// start to the next file's start; the last one ends at the last entry of
// its frame index.
namespace ExportRange {

// The files whose first "_" field, read as a number, is the camera id.
QList<QFileInfo> cameraFiles(const QList<QFileInfo> &dayFiles, int cameraId);
// The start time HHmmss of a file as a number (last "_" field of its
// complete base name).
int startOf(const QFileInfo &file);
// The first file starts earlier.
bool compareByStartTime(const QFileInfo &a, const QFileInfo &b);
// Complete base name of the sorted file that holds the time "HHmmss": a time
// in a gap takes the earlier file; past the last frame of the day only an end
// (begin off) takes the last file. Empty when none does.
QString findFileForTime(const QList<QFileInfo> &sortedFiles, const QString &time, bool begin);
// First field of the last line of an index file; empty when it has none or
// cannot be read.
QString lastSeekTimestamp(const QString &indexPath);
// The sorted files from the one named first up to the one named last.
QList<QFileInfo> between(const QList<QFileInfo> &sortedFiles, const QString &first, const QString &last);

} // namespace ExportRange
