// The update check: track listing, channel indexes of the own track, the
// upgrade marker and the major phase, and the announcement of the result.
#include "update/DownloadBinary.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "app/base/TlsConfiguration.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// Limits for a transfer without progress. The marker gets the shorter one because its failure only
// means that no major upgrade is offered, while the result already found waits for it.
constexpr int kCheckTimeoutMs = 15000;
constexpr int kMarkerTimeoutMs = 8000;
// Name of the reply property that keeps a reply from being dispatched twice.
const char kHandled[] = "handled";

} // namespace

// Builds the folder name from the identifier without its blanks: "My App" gives five MD5 digits of
// "MyApp", then "_MyApp/". The digits are taken after the blanks are removed, so both spellings
// lead to one folder.
QString DownloadBinary::productFolder(QString id)
{
    id.remove(QLatin1Char(' '));
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(digest.left(5)) + "_" + id + "/";
}

QUrl DownloadBinary::appendToPath(QUrl base, const QString &relative)
{
    QString path = base.path(QUrl::FullyDecoded);
    // Inserts the separator only where it is missing: "/a" and "/a/" with "b/" both give "/a/b/".
    // Reading and writing use the decoded form, so relative must not be percent-encoded
    // beforehand.
    if (!path.endsWith('/'))
        path += '/';
    base.setPath(path + relative, QUrl::DecodedMode);
    return base;
}

QNetworkRequest DownloadBinary::updateRequest(const QUrl &url, int timeoutMs, const QString &userAgentVersion)
{
    QNetworkRequest request(url);
    // Redirects are followed from http to https but not back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, "AutoUpdate/" + userAgentVersion);
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(tlsClientConfiguration());
    return request;
}

// Depends on trackListUrl, which startCheck sets.
QUrl DownloadBinary::serviceUrl(const QString &relative) const
{
    return appendToPath(trackListUrl, relative);
}

QUrl DownloadBinary::indexUrl(const QString &track, const QString &channel) const
{
    return serviceUrl(track + "/" + channel + "/index.json");
}

// Sends one request of the check and routes its end to the handler given. markerTrack is carried
// along to the marker's handler, so it judges the track that was asked even if ownTrack has
// changed since.
void DownloadBinary::sendCheckRequest(const QUrl &url, Handler handler, const QString &markerTrack)
{
    QNetworkRequest request =
        updateRequest(url, handler == Handler::Marker ? kMarkerTimeoutMs : kCheckTimeoutMs, currentVersionText);
    // A cached marker could allow an upgrade that the server has since withdrawn.
    if (handler == Handler::Marker)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *r = network->get(request);
    reply = r;
    // The marker's TLS errors are left to fail its reply.
    if (handler != Handler::Marker)
        connect(r, &QNetworkReply::sslErrors, this, &DownloadBinary::handleSslErrors);
    r->setProperty(kHandled, false);
    auto dispatch = [this, r, handler, markerTrack] {
        if (r->property(kHandled).toBool())
            return;
        // Set before the handler runs, because the handler may start the next request and emit
        // signals while this reply still exists.
        r->setProperty(kHandled, true);
        switch (handler) {
        case Handler::TrackList:
            onTrackListFinished(r);
            break;
        case Handler::Index:
            onMetaJsonFinished(r);
            break;
        case Handler::Marker:
            onUpgradeMarkerFinished(r, markerTrack);
            break;
        }
    };
    connect(r, &QNetworkReply::finished, this, dispatch);
    // A reply that ended before the connection was made is handled here; if its signal still
    // follows, the property stops the second run.
    if (r->isFinished())
        dispatch();
}

void DownloadBinary::finishReply(QNetworkReply *r)
{
    r->deleteLater();
    // By now reply may point to a newer request, which must not be forgotten.
    if (reply == r)
        reply.clear();
}

void DownloadBinary::startCheck()
{
    const Http_singleton *context = Http_singleton::instance();
    const QUrl base = QUrl::fromUserInput(context->updateBaseUrl());
    const QString id = appId.isEmpty() ? context->displayProductName() : appId;
    trackListUrl = appendToPath(base, productFolder(id));

    resetCheckState();
    abortTransfer();
    emit updateCheckStarted(trackListUrl);
    sendCheckRequest(trackListUrl, Handler::TrackList);
}

// Judges one index directly. After the reset there are no channels and no tracks, so there is no
// next channel to try and the marker is not probed.
void DownloadBinary::checkIndexUrl(const QUrl &url)
{
    resetCheckState();
    fetchIndexJson(url);
}

// Clears what a former check found, for both phases. trackListUrl is left alone because startCheck
// sets it just before this call.
void DownloadBinary::resetCheckState()
{
    ownTrack.clear();
    channels.clear();
    channelIndex = 0;
    allowTesting = false;
    allowDev = false;
    remoteChannel.clear();
    tracks.clear();
    phase = 0;
    minorFound = false;
    majorFound = false;
    minorAsset.reset();
    minorVersion = QVersionNumber();
    minorChannel.clear();
    minorChangelogUrl.clear();
    majorAsset.reset();
    majorVersion = QVersionNumber();
    majorChannel.clear();
    majorChangelogUrl.clear();
}

void DownloadBinary::fetchIndexJson(const QUrl &url)
{
    abortTransfer();
    emit updateCheckStarted(url);
    sendCheckRequest(url, Handler::Index);
}

// Expects ascending tracks and returns the own track if listed, otherwise the nearest older one.
// With 10, 12 and 14 listed, 13 gives 12 and 9 gives 14. An empty list returns the own track
// unchanged.
QString DownloadBinary::chooseOwnTrack(const QStringList &sortedTracks, const QString &currentTrack)
{
    if (sortedTracks.isEmpty() || sortedTracks.contains(currentTrack))
        return currentTrack;
    QString best;
    for (const QString &track : sortedTracks) {
        if (!trackLess(currentTrack, track))
            best = track;
    }
    // Older than every listed track: the newest one.
    return best.isEmpty() ? sortedTracks.last() : best;
}

void DownloadBinary::onTrackListFinished(QNetworkReply *r)
{
    if (!r)
        return;
    if (r->error() != QNetworkReply::NoError) {
        // The text is read before the reply is given up, and the signal comes last, so a receiver
        // may start a new check at once.
        const QString error = replyErrorString(r);
        finishReply(r);
        emit updateCheckFailed(error);
        return;
    }
    const QByteArray body = r->readAll();
    finishReply(r);

    tracks = parseTrackListing(body);
    tracks.removeDuplicates();
    std::sort(tracks.begin(), tracks.end(), &DownloadBinary::trackLess);
    ownTrack = chooseOwnTrack(tracks, trackOf(currentVersion));

    const QString contextVersion = Http_singleton::instance()->version();
    // A test build, or a context version with one of these marks, may also look at TESTING; DEV
    // needs the "-dev." mark.
    allowTesting = currentBuildStamp > 0 || contextVersion.contains(".DEV") || contextVersion.contains(".patch");
    allowDev = currentVersionText.contains("-dev.", Qt::CaseInsensitive) ||
               contextVersion.contains("-dev.", Qt::CaseInsensitive);
    buildChannelList();
    remoteChannel = channels.first();
    fetchIndexJson(indexUrl(ownTrack, remoteChannel));
}

void DownloadBinary::buildChannelList()
{
    // STABLE comes first and is present in every case, so channels.first() is valid after this
    // call and stable releases are preferred.
    channels = QStringList{"STABLE"};
    if (allowTesting)
        channels << "TESTING";
    if (allowDev)
        channels << "DEV";
    channelIndex = 0;
}

bool DownloadBinary::tryNextChannel()
{
    // Returns false once the list is used up. A true result means that a new request is under way
    // and the caller must not conclude the check.
    ++channelIndex;
    if (channelIndex >= channels.size())
        return false;
    remoteChannel = channels.at(channelIndex);
    fetchIndexJson(indexUrl(ownTrack, remoteChannel));
    return true;
}

void DownloadBinary::onMetaJsonFinished(QNetworkReply *r)
{
    if (!r)
        return;
    if (r->error() != QNetworkReply::NoError) {
        const QString error = replyErrorString(r);
        finishReply(r);
        failIndex(error);
        return;
    }
    const QByteArray body = r->readAll();
    finishReply(r);
    judgeIndex(body);
}

void DownloadBinary::failIndex(const QString &error)
{
    if (!tryNextChannel())
        failPhase(error);
}

// In the major phase a failure must not hide the result of the minor phase, so it ends as "no
// major update" and that result is still announced.
void DownloadBinary::failPhase(const QString &error)
{
    if (phase == 1)
        finalizeCheck(false);
    else
        emit updateCheckFailed(error);
}

void DownloadBinary::judgeIndex(const QByteArray &body)
{
    changelogUrl = parseChangelogUrl(body);
    const QList<UpdateAsset> records = parseIndexAssets(body);
    if (records.isEmpty()) {
        // An index without packages is passed over like a failed one as long as another channel
        // remains.
        if (tryNextChannel())
            return;
        if (phase == 0)
            selectedAsset.reset();
        failPhase(tr("JSON vide ou invalide (aucun asset)."));
        return;
    }

    // The newest release of the index, whatever its platform.
    const UpdateAsset *newest = &records.first();
    for (const UpdateAsset &record : records) {
        if (compareVersionKey(versionKeyOf(record), versionKeyOf(*newest)) > 0)
            newest = &record;
    }

    const UpdateAsset chosen = selectPlatformAsset(records);
    // An index may hold a newer release but nothing for this platform; the next channel then gets
    // its turn.
    if (!chosen.url.isValid()) {
        failIndex(tr("Aucun binaire compatible pour cette plateforme."));
        return;
    }
    selectedAsset = chosen;
    remoteVersion = newest->version;

    // The first channel with an update ends the search, so TESTING is asked only when STABLE
    // offers nothing.
    if (isUpdate(*newest))
        finalizeCheck(true);
    else if (!tryNextChannel())
        finalizeCheck(false);
}

UpdateVersionKey DownloadBinary::ownVersionKey() const
{
    return UpdateVersionKey{releaseKey(buildDate, currentBuildStamp), currentVersion};
}

bool DownloadBinary::isUpdate(const UpdateAsset &newest) const
{
    // A test build is replaced by the stable release of its own version,
    // whatever the release times.
    if (allowTesting && remoteChannel == QLatin1String("STABLE"))
        return newest.version > currentVersion || (newest.version == currentVersion && currentBuildStamp > 0);
    // Outside that case the full keys are compared, and equality is no update.
    return compareVersionKey(versionKeyOf(newest), ownVersionKey()) > 0;
}

void DownloadBinary::finalizeCheck(bool found)
{
    if (phase == 0) {
        minorFound = found;
        // The result is copied because the major phase reuses selectedAsset, remoteVersion,
        // remoteChannel and changelogUrl for its own search.
        if (found) {
            minorAsset = selectedAsset;
            minorVersion = remoteVersion;
            minorChannel = remoteChannel;
            minorChangelogUrl = changelogUrl;
        }
        probeUpgradeMarker();
        return;
    }
    majorFound = found;
    if (found) {
        majorAsset = selectedAsset;
        majorVersion = remoteVersion;
        majorChannel = remoteChannel;
        majorChangelogUrl = changelogUrl;
    }
    emitCheckResult();
}

void DownloadBinary::probeUpgradeMarker()
{
    // Without listed tracks there is no target to climb to, as after checkIndexUrl, and the minor
    // result is announced directly.
    if (!markerProbeEnabled || !network || trackListUrl.isEmpty() || tracks.isEmpty()) {
        emitCheckResult();
        return;
    }
    const QUrl url = serviceUrl(ownTrack + "/upgrade.json");
    logMessage("[INFO] Auto Update :: sonde marqueur :: GET " + url.toString());
    // The index request before it has finished: nothing to abandon.
    sendCheckRequest(url, Handler::Marker, ownTrack);
}

void DownloadBinary::onUpgradeMarkerFinished(QNetworkReply *r, QString fromTrack)
{
    if (!r)
        return;
    QString target;
    // A missing or unreadable marker leaves target empty, which means "no major upgrade" and is
    // not reported as an error.
    if (r->error() == QNetworkReply::NoError)
        target = parseUpgradeTarget(r->readAll(), tracks, fromTrack);
    finishReply(r);
    if (target.isEmpty()) {
        emitCheckResult();
        return;
    }
    logMessage("[INFO] Auto Update :: montée majeure autorisée :: " + fromTrack + " -> " + target);
    // Must be set before the request: finalizeCheck and failPhase look at it to tell the two
    // phases apart. The channel list then starts again from STABLE on the target track.
    phase = 1;
    ownTrack = target;
    buildChannelList();
    remoteChannel = channels.first();
    fetchIndexJson(indexUrl(ownTrack, remoteChannel));
}

void DownloadBinary::emitCheckResult()
{
    // The minor update has priority, and its fields are put back because the major phase may have
    // overwritten them. A major result found as well remains in majorAsset and its companion
    // fields.
    if (minorFound) {
        selectedAsset = minorAsset;
        remoteVersion = minorVersion;
        remoteChannel = minorChannel;
        changelogUrl = minorChangelogUrl;
    } else if (majorFound) {
        selectedAsset = majorAsset;
        remoteVersion = majorVersion;
        remoteChannel = majorChannel;
        changelogUrl = majorChangelogUrl;
    }
    // selectedAsset can hold a package that was judged no update, so the two flags decide, not its
    // presence.
    if ((!minorFound && !majorFound) || !selectedAsset) {
        emit noUpdateAvailable(currentVersion);
        return;
    }
    emit updateAvailable(currentVersion, remoteVersion, QString(), selectedAsset->url, selectedAsset->sha256);
}
