#pragma once

#include <QDateTime>
#include <QString>

// The playback request of a recording range: the server's
// "/cgi-bin/playback" query and the range's times. The range is given in
// local time, as the player shows it; the server stamps its frames in UTC,
// so the end is kept as a moment (endMoment) to compare frames with.
struct PlaybackRequest
{
    QString startTime;  // "yyyyMMddHHmmss": the start minus the pre-roll
    QString endTime;    // "yyyy-MM-dd HH:mm:ss.zzz": the start plus the duration
    QString path;       // path and query of the request
    QDateTime endMoment; // the end time as a moment; invalid for a bad start

    // start: "yyyyMMddHHmmss". An empty key or resolution and a negative
    // camera id leave their items out.
    static PlaybackRequest build(const QString &key, const QString &start, const QString &resolution, int cameraId,
                                 int preRollSeconds, int durationSeconds);

    // True when a frame stamped frameTimestamp ("yyyy-MM-dd HH:mm:ss.zzz",
    // UTC) lies after the end. A stamp that does not read is not after it.
    bool isAfterEnd(const QString &frameTimestamp) const;

    // A frame's UTC stamp in local time, in the form of endTime.
    static QString localText(const QString &frameTimestamp);
    static QDateTime frameMoment(const QString &frameTimestamp);
};
