/*
 * Turns a local start time, a pre-roll and a duration into a playback query, and later measures
 * the server's UTC frame stamps against the range's end. build keeps that end as text and as a
 * moment; isAfterEnd and localText both read stamps through frameMoment, so an unreadable stamp
 * does not count as past the end and is shown unchanged.
 */
#include "export/download/PlaybackRequest.h"

#include <QTimeZone>

namespace {

const QString kStampForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kQueryForm = QStringLiteral("yyyyMMddHHmmss");

} // namespace

PlaybackRequest PlaybackRequest::build(const QString &key, const QString &start, const QString &resolution,
                                       int cameraId, int preRollSeconds, int durationSeconds)
{
    PlaybackRequest request;
    // Two-digit years would read as 19xx; the form has four digits anyway.
    const QDateTime given = QDateTime::fromString(start, kQueryForm);
    // Without a pre-roll, or when the text does not parse, the start goes into the query exactly
    // as given.
    request.startTime = start;
    if (preRollSeconds >= 1 && given.isValid())
        request.startTime = given.addSecs(-preRollSeconds).toString(kQueryForm);
    QString requestEnd;
    if (given.isValid()) {
        const QDateTime end = given.addSecs(durationSeconds);
        request.endTime = end.toString(kStampForm);
        request.endMoment = end;
        // The query asks for one second beyond the end. Start 20240310120000, pre-roll 5 and
        // duration 60 give starttime=20240310115955 and endtime=20240310120101, while endTime
        // stays at 12:01:00.000; the duration counts from the given start, not the earlier one.
        requestEnd = end.addSecs(1).toString(kQueryForm);
    }
    QString path = QStringLiteral("/cgi-bin/playback?");
    if (!key.isEmpty())
        path += QStringLiteral("key=") + key;
    if (cameraId >= 0)
        path += QStringLiteral("&id=") + QString::number(cameraId);
    if (!resolution.isEmpty())
        path += QStringLiteral("&resolution=") + resolution;
    if (!request.startTime.isEmpty())
        path += QStringLiteral("&starttime=") + request.startTime;
    if (!requestEnd.isEmpty())
        path += QStringLiteral("&endtime=") + requestEnd;
    path += QStringLiteral("&ztmultipart=1&fps=0&nofpsctrl=1");
    request.path = path;
    return request;
}

QDateTime PlaybackRequest::frameMoment(const QString &frameTimestamp)
{
    // Read apart from the local zone: a UTC stamp may fall in a local gap.
    const QDate date = QDate::fromString(frameTimestamp.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(frameTimestamp.mid(11), QStringLiteral("HH:mm:ss.zzz"));
    // 23 characters are 10 for the date, one separator of any kind and 12 for the time.
    if (frameTimestamp.size() != 23 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

bool PlaybackRequest::isAfterEnd(const QString &frameTimestamp) const
{
    const QDateTime moment = frameMoment(frameTimestamp);
    // QDateTime compares instants, so the local end and the UTC stamp need no conversion.
    return moment.isValid() && endMoment.isValid() && moment > endMoment;
}

QString PlaybackRequest::localText(const QString &frameTimestamp)
{
    const QDateTime moment = frameMoment(frameTimestamp);
    return moment.isValid() ? moment.toLocalTime().toString(kStampForm) : frameTimestamp;
}
