/*
 * Reads the fields from an upload address by the rule for the snapshot's kind, then posts to the
 * address without its query, so the fields travel in the form body alone. Both entry points share
 * one network manager.
 */
#include "display/SnapshotUploader.h"

#include "app/base/Logging.h"

#include <QNetworkAccessManager>

void SnapshotUploader::send(const QImage &picture, const QString &uploadUri, const QString &sessionId, Kind kind,
                            const QString &logPrefix)
{
    const snapshotupload::Params params = kind == Kind::View ? snapshotupload::viewSnapshotParams(uploadUri)
                                                             : snapshotupload::fullSnapshotParams(uploadUri);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        logMessage(logPrefix + it.key());
    post(picture.copy(), params, snapshotupload::uploadAddress(uploadUri), sessionId);
}

void SnapshotUploader::post(const QImage &picture, const snapshotupload::Params &params, const QString &url,
                            const QString &sessionId)
{
    // Made once and reused by later uploads; the owner deletes it, so this class never does.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(&m_owner);
    snapshotupload::post(*m_manager, picture, params, url, sessionId);
}
