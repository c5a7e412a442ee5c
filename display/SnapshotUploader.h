#pragma once

#include "display/SnapshotUpload.h"

#include <QImage>
#include <QString>

class QNetworkAccessManager;
class QObject;

// The snapshot upload of a video view: the network access it makes on the
// first upload (a child of the view) and the posting of a picture with the
// fields of its upload address, whose names (never values) it logs.
//
// Threads: GUI thread only; the replies finish on it and delete themselves.
class SnapshotUploader
{
public:
    explicit SnapshotUploader(QObject &owner) : m_owner(owner) {}

    // Which fields the upload address gives: those of the view-size
    // snapshot or those of the full-resolution one.
    enum class Kind { View, Full };
    // Posts a copy of the picture to the address before the "?", with the
    // fields of its query; each field name is logged after logPrefix.
    void send(const QImage &picture, const QString &uploadUri, const QString &sessionId, Kind kind,
              const QString &logPrefix);
    void post(const QImage &picture, const snapshotupload::Params &params, const QString &url,
              const QString &sessionId);

private:
    QObject &m_owner;
    QNetworkAccessManager *m_manager = nullptr; // child of the owner, made on the first upload
};
