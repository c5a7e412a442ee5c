// The update check: track listing, channel indexes of the own track, the
// upgrade marker and the major phase, and the announcement of the result.
#include "update/ReleaseCheck.h"

#include "update/DownloadBinary.h"
#include "update/ReleaseRules.h"
#include "update/UpdateRequests.h"
#include "update/UpdateServiceFiles.h"
#include "update/UpdaterState.h"
#include "update/UpdaterTexts.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// The limit of a listing or index request. A marker request gets the shorter one below, and when
// it fails the check simply ends with what the own track gave.
constexpr int kCheckTimeoutMs = 15000;
constexpr int kMarkerTimeoutMs = 8000;
const char kHandled[] = "handled";

} // namespace

ReleaseCheck::ReleaseCheck(UpdaterState &state, DownloadBinary &owner) : state(state), owner(owner) {}

QUrl ReleaseCheck::serviceUrl(const QString &relative) const
{
    // The listing URL is also the base of the index and marker URLs, so it must be set before one
    // of them is built.
    return UpdateServiceFiles::appendToPath(trackListUrl, relative);
}

QUrl ReleaseCheck::indexUrl(const QString &track, const QString &channel) const
{
    return serviceUrl(track + "/" + channel + "/index.json");
}

// Sends one GET and routes its reply by handler. The request is kept in reply so that dropReply
// can abandon it. markerTrack is copied into the handler, so the marker is read against the track
// it was asked for, even if ownTrack has changed meanwhile.
void ReleaseCheck::sendCheckRequest(const QUrl &url, Handler handler, const QString &markerTrack)
{
    QNetworkRequest request = UpdateRequests::request(
        url, handler == Handler::Marker ? kMarkerTimeoutMs : kCheckTimeoutMs, state.build.versionText);
    // The marker is read past the HTTP cache, so a stale copy can neither allow nor withhold a
    // major upgrade.
    if (handler == Handler::Marker)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *r = state.network->get(request);
    reply = r;
    // The marker's TLS errors are left to fail its reply.
    if (handler != Handler::Marker)
        connect(r, &QNetworkReply::sslErrors, this, &ReleaseCheck::handleSslErrors);
    // The flag sits on the reply and not on this object, because a handler may already have
    // started the next request and replaced reply.
    r->setProperty(kHandled, false);
    auto dispatch = [this, r, handler, markerTrack] {
        if (r->property(kHandled).toBool())
            return;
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
    // A reply that has already finished emits no further signal. Its handler then runs inside this
    // call and may start the next request or announce the result, so callers send as their last
    // step and touch no check state afterwards.
    if (r->isFinished())
        dispatch();
}

void ReleaseCheck::finishReply(QNetworkReply *r)
{
    // Deleted later because this runs inside the reply's own finished signal. The member is
    // cleared only when it still points to this reply, so another request in flight stays tracked.
    r->deleteLater();
    if (reply == r)
        reply.clear();
}

// A successful reply with no content gives an empty body, not nullopt: an empty index therefore
// goes to judgeIndex and not straight to failIndex. error is written on failure only.
std::optional<QByteArray> ReleaseCheck::takeBody(QNetworkReply *r, QString &error)
{
    std::optional<QByteArray> body;
    if (r->error() == QNetworkReply::NoError)
        body = r->readAll();
    else
        error = UpdateRequests::errorString(r);
    finishReply(r);
    return body;
}

void ReleaseCheck::dropReply()
{
    UpdateRequests::abandon(reply, this);
}

void ReleaseCheck::handleSslErrors(const QList<QSslError> &errors)
{
    // Certificate errors are never ignored: the request ends here.
    const QString message = UpdateRequests::sslErrorText(errors);
    // With no text to report, the reply is left in flight and ends through its finished handler.
    if (message.isEmpty())
        return;
    // Dropping the reply first keeps its index handler from running, so a certificate error does
    // not move on to the next channel as other index errors do.
    dropReply();
    if (phase == 1)
        finalizeCheck(false);
    else
        emit updateCheckFailed(message);
}

void ReleaseCheck::startCheck()
{
    // Set before the reset, which leaves the listing URL alone, because later steps of the check
    // build their URLs on it.
    const QUrl base = QUrl::fromUserInput(Http_singleton::instance()->updateBaseUrl());
    trackListUrl = UpdateServiceFiles::appendToPath(base, state.build.productFolder());

    resetCheckState();
    owner.abortTransfer();
    emit updateCheckStarted(trackListUrl);
    sendCheckRequest(trackListUrl, Handler::TrackList);
}

// Judges one given index by itself. After the reset there is no channel list, so a failed or older
// index has no next channel, and no track list, so the marker is not probed.
void ReleaseCheck::checkIndexUrl(const QUrl &url)
{
    resetCheckState();
    fetchIndexJson(url);
}

void ReleaseCheck::resetCheckState()
{
    ownTrack.clear();
    channels.clear();
    channelIndex = 0;
    allowTesting = false;
    allowDev = false;
    // The release judged or offered keeps its package, version and change
    // log until the next judged index replaces them.
    state.offer.channel.clear();
    tracks.clear();
    phase = 0;
    minorFound = false;
    majorFound = false;
    minor = UpdateOffer();
    major = UpdateOffer();
}

// Runs once for each channel tried, so updateCheckStarted can be emitted several times in one
// check, each time with the index URL being read.
void ReleaseCheck::fetchIndexJson(const QUrl &url)
{
    owner.abortTransfer();
    emit updateCheckStarted(url);
    sendCheckRequest(url, Handler::Index);
}

// Takes the current track if it is listed, else the last one not newer than it. With 1.8, 1.10 and
// 2.0 listed, a program on 1.9 gets 1.8 and one on 1.7 gets 2.0. The list must be in ascending
// order. An empty list gives the current track back, so its index is still tried.
QString ReleaseCheck::chooseOwnTrack(const QStringList &sortedTracks, const QString &currentTrack)
{
    if (sortedTracks.isEmpty() || sortedTracks.contains(currentTrack))
        return currentTrack;
    QString best;
    for (const QString &track : sortedTracks) {
        if (!ReleaseRules::trackLess(currentTrack, track))
            best = track;
    }
    // Older than every listed track: the newest one.
    return best.isEmpty() ? sortedTracks.last() : best;
}

void ReleaseCheck::onTrackListFinished(QNetworkReply *r)
{
    if (!r)
        return;
    QString error;
    const std::optional<QByteArray> body = takeBody(r, error);
    // Without a listing the check ends here. A listing that names no track does not end it: the
    // running build's own track is used.
    if (!body) {
        emit updateCheckFailed(error);
        return;
    }
    tracks = UpdateServiceFiles::parseTrackListing(*body);
    tracks.removeDuplicates();
    // Numeric order, so that 1.10 follows 1.9; chooseOwnTrack depends on it.
    std::sort(tracks.begin(), tracks.end(), &ReleaseRules::trackLess);
    const RunningBuild &build = state.build;
    ownTrack = chooseOwnTrack(tracks, ReleaseRules::trackOf(build.version));

    const QString contextVersion = Http_singleton::instance()->version();
    // A text such as "2.4.1-dev.20240102" carries a stamp and "-dev.", so it opens both TESTING
    // and DEV; one with "-testing." opens TESTING alone, unless the context version opens DEV.
    allowTesting = build.buildStamp > 0 || contextVersion.contains(".DEV") || contextVersion.contains(".patch");
    allowDev = build.versionText.contains("-dev.", Qt::CaseInsensitive) ||
               contextVersion.contains("-dev.", Qt::CaseInsensitive);
    buildChannelList();
    state.offer.channel = channels.first();
    fetchIndexJson(indexUrl(ownTrack, state.offer.channel));
}

void ReleaseCheck::buildChannelList()
{
    // STABLE comes first, and judgeIndex stops at the first channel with an update, so a stable
    // update is preferred to a test one. The list must be built after the two flags are set.
    channels = QStringList{"STABLE"};
    if (allowTesting)
        channels << "TESTING";
    if (allowDev)
        channels << "DEV";
    channelIndex = 0;
}

// True means the next index has been requested and the caller must stop there; false means the
// channels are used up and the caller must end the phase.
bool ReleaseCheck::tryNextChannel()
{
    ++channelIndex;
    if (channelIndex >= channels.size())
        return false;
    state.offer.channel = channels.at(channelIndex);
    fetchIndexJson(indexUrl(ownTrack, state.offer.channel));
    return true;
}

void ReleaseCheck::onMetaJsonFinished(QNetworkReply *r)
{
    if (!r)
        return;
    QString error;
    const std::optional<QByteArray> body = takeBody(r, error);
    if (body)
        judgeIndex(*body);
    else
        failIndex(error);
}

void ReleaseCheck::failIndex(const QString &error)
{
    if (!tryNextChannel())
        failPhase(error);
}

void ReleaseCheck::failPhase(const QString &error)
{
    // A failure on the upgrade target does not fail the check: the error is dropped and the own
    // track's finding is still announced.
    if (phase == 1)
        finalizeCheck(false);
    else
        emit updateCheckFailed(error);
}

void ReleaseCheck::judgeIndex(const QByteArray &body)
{
    UpdateOffer &judged = state.offer;
    judged.changelogUrl = UpdateServiceFiles::parseChangelogUrl(body);
    const QList<UpdateAsset> records = UpdateServiceFiles::parseIndexAssets(body);
    if (records.isEmpty()) {
        if (tryNextChannel())
            return;
        // On the own track, a package judged earlier must not stay in the offer when the last
        // index lists none.
        if (phase == 0)
            judged.asset.reset();
        failPhase(UpdaterTexts::tr("JSON vide ou invalide (aucun asset)."));
        return;
    }

    // The newest release of the index, whatever its platform.
    const UpdateAsset &newest = ReleaseRules::newestOf(records);
    const UpdateAsset chosen = ReleaseRules::selectPlatformAsset(records, state.nameFilter);
    // selectPlatformAsset answers a default asset, whose URL is invalid, when nothing fits this
    // platform.
    if (!chosen.url.isValid()) {
        failIndex(UpdaterTexts::tr("Aucun binaire compatible pour cette plateforme."));
        return;
    }
    judged.asset = chosen;
    judged.version = newest.version;

    // The first channel with an update ends the phase without reading the later ones. When the
    // last channel has none, the phase ends as "not found", which is not a failure.
    if (isUpdate(newest))
        finalizeCheck(true);
    else if (!tryNextChannel())
        finalizeCheck(false);
}

// For a build open to TESTING, the stable channel is judged by version alone: a stamped 2.4.1 is
// replaced by stable 2.4.1, an unstamped one is not. In the other cases the full key decides, so
// the same version released later counts as an update.
bool ReleaseCheck::isUpdate(const UpdateAsset &newest) const
{
    const RunningBuild &build = state.build;
    // A test build is replaced by the stable release of its own version,
    // whatever the release times.
    if (allowTesting && state.offer.channel == QLatin1String("STABLE"))
        return newest.version > build.version || (newest.version == build.version && build.buildStamp > 0);
    return ReleaseRules::compareVersionKey(ReleaseRules::versionKeyOf(newest), build.key()) > 0;
}

void ReleaseCheck::finalizeCheck(bool found)
{
    bool &phaseFound = phase == 0 ? minorFound : majorFound;
    phaseFound = found;
    // The finding is copied because the major phase judges into the same shared offer and would
    // overwrite it.
    if (found)
        (phase == 0 ? minor : major) = state.offer;
    if (phase == 0)
        probeUpgradeMarker();
    else
        emitCheckResult();
}

void ReleaseCheck::probeUpgradeMarker()
{
    // The marker is asked for even when the own track gave nothing, so a major update can be the
    // sole finding. The empty track list is what stops the probe after checkIndexUrl.
    if (!markerProbeEnabled || !state.network || trackListUrl.isEmpty() || tracks.isEmpty()) {
        emitCheckResult();
        return;
    }
    const QUrl url = serviceUrl(ownTrack + "/upgrade.json");
    logMessage("[INFO] Auto Update :: sonde marqueur :: GET " + url.toString());
    // The index request before it has finished: nothing to abandon.
    sendCheckRequest(url, Handler::Marker, ownTrack);
}

void ReleaseCheck::onUpgradeMarkerFinished(QNetworkReply *r, const QString &fromTrack)
{
    if (!r)
        return;
    // A failed reply, whatever the reason, names no target.
    QString error;
    const std::optional<QByteArray> body = takeBody(r, error);
    const QString target = body ? UpdateServiceFiles::parseUpgradeTarget(*body, tracks, fromTrack) : QString();
    if (target.isEmpty()) {
        emitCheckResult();
        return;
    }
    logMessage("[INFO] Auto Update :: montée majeure autorisée :: " + fromTrack + " -> " + target);
    // The phase changes before the index is requested, because the handlers read it to decide
    // where a finding goes and whether an error fails the check. The channel list starts again at
    // STABLE for the new track.
    phase = 1;
    ownTrack = target;
    buildChannelList();
    state.offer.channel = channels.first();
    fetchIndexJson(indexUrl(ownTrack, state.offer.channel));
}

void ReleaseCheck::emitCheckResult()
{
    // The own track's update comes first; the major one is then the second
    // option.
    if (minorFound)
        state.offer = minor;
    else if (majorFound)
        state.offer = major;
    const UpdateOffer &offer = state.offer;
    // A finding without a package counts as no update, since the announcement needs its URL and
    // hash.
    if ((!minorFound && !majorFound) || !offer.asset) {
        emit noUpdateAvailable(state.build.version);
        return;
    }
    emit updateAvailable(state.build.version, offer.version, QString(), offer.asset->url, offer.asset->sha256);
}

bool ReleaseCheck::hasMajorOption() const
{
    // A major update found alone is already the main offer, so it is an option only beside a minor
    // one.
    return minorFound && majorFound && major.installable();
}
