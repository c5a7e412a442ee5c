#pragma once

#include <QImage>
#include <QMap>
#include <QString>

class QNetworkAccessManager;

// Posting a snapshot to a web server as a multipart form, and reading the
// form fields from the query of the upload address.
namespace snapshotupload {

using Params = QMap<QString, QString>;

// The address before the first "?" (all of it without one).
QString uploadAddress(const QString &uploadUri);
// Fields of the view-size snapshot: pieces split at "&" (empty ones
// dropped), each with a name of at least one character before its first
// "="; the value is everything after it.
Params viewSnapshotParams(const QString &uploadUri);
// Fields of the full-resolution snapshot: the query (the whole text without
// a "?") split at "&", each piece split at "=", name and value the first two
// parts.
Params fullSnapshotParams(const QString &uploadUri);
// "camera | time stamp", or the time stamp alone (without a camera name, or
// when it holds the camera name already).
QString stampText(const QString &cameraName, const QString &timestamp);

// Posts picture and fields (PHPSESSID added) to url through manager; the
// session id goes as a cookie. False when the picture cannot be encoded (then
// nothing is sent). The reply deletes itself when finished. Field values and
// the session id never reach the log.
bool post(QNetworkAccessManager &manager, const QImage &picture, Params params, const QString &url,
          const QString &sessionId);

} // namespace snapshotupload
