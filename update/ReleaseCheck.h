#pragma once

#include "update/UpdateOffer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

class DownloadBinary;
class QNetworkReply;
struct UpdaterState;

// The update check: the track listing, the index of each channel of the own
// track, the upgrade marker towards a newer track and the major phase there,
// and the announcement of the result. It judges into the shared offer and
// keeps the finding of each phase.
//
// GUI thread only: the replies' handlers are direct connections. One request
// of the check is in flight at a time; a "handled" property on each reply
// makes its handler run once even when it finished before being connected.
class ReleaseCheck : public QObject
{
    Q_OBJECT
public:
    // owner abandons whatever request is in flight, a download included,
    // before the check sends its listing and index requests.
    ReleaseCheck(UpdaterState &state, DownloadBinary &owner);

    void setMarkerProbeEnabled(bool enabled) { markerProbeEnabled = enabled; }
    void startCheck();
    void checkIndexUrl(const QUrl &indexUrl);
    void resetCheckState();
    // Abandons the check's request in flight without running its handlers.
    void dropReply();
    bool isRequestInFlight() const { return !reply.isNull(); }
    // The check's reply failed its TLS handshake: it ends here.
    void handleSslErrors(const QList<QSslError> &errors);

    bool hasMajorOption() const;
    const UpdateOffer &majorFinding() const { return major; }

    static QString chooseOwnTrack(const QStringList &sortedTracks, const QString &currentTrack);
    void onTrackListFinished(QNetworkReply *r);
    void onMetaJsonFinished(QNetworkReply *r);
    void onUpgradeMarkerFinished(QNetworkReply *r, const QString &fromTrack);

signals:
    void updateCheckStarted(QUrl url);
    void updateAvailable(QVersionNumber current, QVersionNumber remote, QString notes, QUrl packageUrl, QString sha256);
    void noUpdateAvailable(QVersionNumber current);
    void updateCheckFailed(QString error);

private:
    enum class Handler { TrackList, Index, Marker };

    QUrl serviceUrl(const QString &relative) const;
    QUrl indexUrl(const QString &track, const QString &channel) const;
    void sendCheckRequest(const QUrl &url, Handler handler, const QString &markerTrack = {});
    void finishReply(QNetworkReply *r);
    // The whole body of a finished reply, or its error; the reply is done.
    std::optional<QByteArray> takeBody(QNetworkReply *r, QString &error);
    void fetchIndexJson(const QUrl &url);
    void buildChannelList();
    bool tryNextChannel();
    // An index that gave nothing: the next channel, else the end of the
    // phase (the minor phase fails with the error).
    void failIndex(const QString &error);
    void failPhase(const QString &error);
    void judgeIndex(const QByteArray &body);
    bool isUpdate(const UpdateAsset &newest) const;
    void finalizeCheck(bool found);
    void probeUpgradeMarker();
    void emitCheckResult();

    UpdaterState &state;
    DownloadBinary &owner;
    QPointer<QNetworkReply> reply;
    bool markerProbeEnabled = false;
    QUrl trackListUrl;
    QString ownTrack;
    QStringList channels;
    int channelIndex = 0;
    bool allowTesting = false;
    bool allowDev = false;
    QStringList tracks;
    int phase = 0; // 0: own track; 1: the upgrade target
    bool minorFound = false;
    bool majorFound = false;
    UpdateOffer minor;
    UpdateOffer major;
};
