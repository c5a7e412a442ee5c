/*
 * Ties the update parts together behind one object. The constructor fills the shared state, builds
 * the four parts on references to it and relays their signals. Most calls are then handed straight
 * to a part or to static rules. The logic kept here is what spans parts: stopping the check and
 * the download together, routing TLS errors to the one in flight, choosing between the offered and
 * the major release, and composing the label. A check leaves its offer in the state, from which
 * the install calls and the change-log fetch read.
 */
#include "update/DownloadBinary.h"

#include "app/base/Logging.h"
#include "update/CatalogueRules.h"
#include "update/ChangelogFetch.h"
#include "update/PackageDownload.h"
#include "update/ReleaseCheck.h"
#include "update/ReleaseRules.h"
#include "update/UpdateCatalogue.h"
#include "update/UpdateRequests.h"
#include "update/UpdateServiceFiles.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// When this build was made; the version key of the running program uses it.
// Set by the build (VZ_BUILD_DATE), ISO 8601 in UTC.
QDateTime buildDateOfProgram()
{
    // The build's text is compiled in as a string literal. A text that is not ISO 8601 would still
    // compile and give an invalid QDateTime.
    return QDateTime::fromString(QStringLiteral(VZ_BUILD_DATE), Qt::ISODate);
}

} // namespace

DownloadBinary::DownloadBinary(const QString &versionText, QWidget *dialogParent, QObject *parent)
    : DownloadBinary(versionText, QString(), dialogParent, parent)
{
}

DownloadBinary::DownloadBinary(const QString &versionText, const QString &appId, QWidget *dialogParent, QObject *parent)
    : QObject(parent)
{
    // The build's version, date and app id are set before any part exists, so a part can already
    // read them in its constructor.
    state.build.setVersion(versionText);
    state.build.buildDate = buildDateOfProgram();
    state.build.appId = appId;
    state.dialogParent = dialogParent;
    // A child of this object, so it is deleted by the QObject base destructor, which runs after
    // the members: the parts are gone before the manager they send through.
    state.network = new QNetworkAccessManager(this);
    check = std::make_unique<ReleaseCheck>(state, *this);
    download = std::make_unique<PackageDownload>(state);
    changelog = std::make_unique<ChangelogFetch>(state);
    // Holds on to the download part as well, so it is built after it. Being declared last in the
    // class, it is also destroyed first, while the download it refers to still exists.
    catalogue = std::make_unique<UpdateCatalogue>(state, *this, *download);
    // Comes last because it connects to the check, download and changelog objects, which must all
    // exist.
    passOnSignals();
}

// The parts go before the state they refer to; an uncommitted save file
// removes its temporary file when destroyed.
DownloadBinary::~DownloadBinary() = default;

// Signal-to-signal connections: listeners connect to this object alone and need not know the
// parts. A new signal in a part reaches them only after a line is added here.
void DownloadBinary::passOnSignals()
{
    connect(check.get(), &ReleaseCheck::updateCheckStarted, this, &DownloadBinary::updateCheckStarted);
    connect(check.get(), &ReleaseCheck::updateAvailable, this, &DownloadBinary::updateAvailable);
    connect(check.get(), &ReleaseCheck::noUpdateAvailable, this, &DownloadBinary::noUpdateAvailable);
    connect(check.get(), &ReleaseCheck::updateCheckFailed, this, &DownloadBinary::updateCheckFailed);
    // The catalogue is given this same download part, so a download it starts there is announced
    // through these signals too, not only through its callback.
    connect(download.get(), &PackageDownload::downloadStarted, this, &DownloadBinary::downloadStarted);
    connect(download.get(), &PackageDownload::downloadProgress, this, &DownloadBinary::downloadProgress);
    connect(download.get(), &PackageDownload::downloadFinished, this, &DownloadBinary::downloadFinished);
    connect(download.get(), &PackageDownload::downloadFailed, this, &DownloadBinary::downloadFailed);
    connect(changelog.get(), &ChangelogFetch::changelogReady, this, &DownloadBinary::changelogReady);
    connect(download.get(), &PackageDownload::verificationFailed, this, &DownloadBinary::verificationFailed);
    connect(download.get(), &PackageDownload::installerLaunched, this, &DownloadBinary::installerLaunched);
    connect(download.get(), &PackageDownload::installerLaunchFailed, this, &DownloadBinary::installerLaunchFailed);
}

void DownloadBinary::setQuitAfterLaunch(bool quit)
{
    download->setQuitAfterLaunch(quit);
}

void DownloadBinary::setMarkerProbeEnabled(bool enabled)
{
    check->setMarkerProbeEnabled(enabled);
}

// Release records, version keys and the service's files.

QVersionNumber DownloadBinary::parseLeadingVersion(const QString &text)
{
    return ReleaseRules::parseLeadingVersion(text);
}

qint64 DownloadBinary::parseBuildStamp(const QString &text)
{
    return ReleaseRules::parseBuildStamp(text);
}

qint64 DownloadBinary::releaseKey(const QDateTime &releasedAt, qint64 buildStamp)
{
    return ReleaseRules::releaseKey(releasedAt, buildStamp);
}

UpdateVersionKey DownloadBinary::versionKeyOf(const UpdateAsset &asset)
{
    return ReleaseRules::versionKeyOf(asset);
}

int DownloadBinary::compareVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b)
{
    return ReleaseRules::compareVersionKey(a, b);
}

bool DownloadBinary::sameVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b)
{
    return ReleaseRules::sameVersionKey(a, b);
}

QString DownloadBinary::hostPlatformTag()
{
    return ReleaseRules::hostPlatformTag();
}

QString DownloadBinary::platformFromSlug(const QString &slug)
{
    return ReleaseRules::platformFromSlug(slug);
}

int DownloadBinary::ubuntuReleaseFromSlug(const QString &slug)
{
    return ReleaseRules::ubuntuReleaseFromSlug(slug);
}

bool DownloadBinary::isTrackName(const QString &text)
{
    return ReleaseRules::isTrackName(text);
}

QString DownloadBinary::trackOf(const QVersionNumber &version)
{
    return ReleaseRules::trackOf(version);
}

bool DownloadBinary::trackLess(const QString &a, const QString &b)
{
    return ReleaseRules::trackLess(a, b);
}

int DownloadBinary::packageKindRank(const UpdateAsset &asset, bool portable, bool binFolder)
{
    return ReleaseRules::packageKindRank(asset, portable, binFolder);
}

// Not static like its neighbours: the choice also depends on the name filter in the state, so the
// same list can give another package after setNameFilter().
UpdateAsset DownloadBinary::selectPlatformAsset(const QList<UpdateAsset> &assets) const
{
    return ReleaseRules::selectPlatformAsset(assets, state.nameFilter);
}

QString DownloadBinary::formatBuildStamp(qint64 stamp)
{
    return ReleaseRules::formatBuildStamp(stamp);
}

QStringList DownloadBinary::parseTrackListing(const QByteArray &bytes)
{
    return UpdateServiceFiles::parseTrackListing(bytes);
}

QList<UpdateAsset> DownloadBinary::parseIndexAssets(const QByteArray &bytes)
{
    return UpdateServiceFiles::parseIndexAssets(bytes);
}

QUrl DownloadBinary::parseChangelogUrl(const QByteArray &bytes)
{
    return UpdateServiceFiles::parseChangelogUrl(bytes);
}

QString DownloadBinary::parseUpgradeTarget(const QByteArray &bytes, const QStringList &knownTracks,
                                           const QString &currentTrack)
{
    return UpdateServiceFiles::parseUpgradeTarget(bytes, knownTracks, currentTrack);
}

// The check.

void DownloadBinary::startCheck()
{
    check->startCheck();
}

void DownloadBinary::checkIndexUrl(const QUrl &indexUrl)
{
    check->checkIndexUrl(indexUrl);
}

void DownloadBinary::resetCheckState()
{
    check->resetCheckState();
}

// Drops the check's reply and the download. The change-log request is left running, so its text
// can still arrive after this call.
void DownloadBinary::abortTransfer()
{
    check->dropReply();
    download->abandon();
}

QString DownloadBinary::chooseOwnTrack(const QStringList &sortedTracks, const QString &currentTrack)
{
    return ReleaseCheck::chooseOwnTrack(sortedTracks, currentTrack);
}

void DownloadBinary::onTrackListFinished(QNetworkReply *r)
{
    check->onTrackListFinished(r);
}

void DownloadBinary::onMetaJsonFinished(QNetworkReply *r)
{
    check->onMetaJsonFinished(r);
}

void DownloadBinary::onUpgradeMarkerFinished(QNetworkReply *r, QString ownTrack)
{
    check->onUpgradeMarkerFinished(r, ownTrack);
}

// The choice below relies on the check and the download not being in flight together, which
// startDownload() keeps by aborting first.
void DownloadBinary::handleSslErrors(QList<QSslError> errors)
{
    // The request in flight is the download's while its target is open,
    // else the check's.
    if (download->hasSaveFile())
        download->handleSslErrors(errors);
    else
        check->handleSslErrors(errors);
    // The part handles the errors before the progress window closes. An empty list leaves the
    // window open.
    if (!errors.isEmpty())
        closeProgressDialog();
}

bool DownloadBinary::hasMajorOption() const
{
    return check->hasMajorOption();
}

// The major release is kept in the check, apart from state.offer, so this getter and those after
// it can describe it while the offer names another release.
QString DownloadBinary::majorVersionText() const
{
    return check->majorFinding().versionText();
}

QString DownloadBinary::majorChannelText() const
{
    return check->majorFinding().channel;
}

QString DownloadBinary::majorReleaseDate() const
{
    return check->majorFinding().releaseDate();
}

qint64 DownloadBinary::majorAssetSize() const
{
    return check->majorFinding().assetSize();
}

QString DownloadBinary::majorAssetName() const
{
    return check->majorFinding().assetName();
}

// The offer may hold no package; the text is then empty.
QString DownloadBinary::assetArch() const
{
    return state.offer.asset ? state.offer.asset->arch : QString();
}

// Builds the label from the parts that are known. Version 3.2.1 on channel "Stable" without a
// build stamp gives "version 3.2.1 stable", and a stamp is added in brackets.
QString DownloadBinary::updateLabelText() const
{
    const UpdateOffer &offer = state.offer;
    // A null version has no segments at all and means that there is no offer; a version 0 would
    // still get a label.
    if (offer.version.isNull())
        return {};
    QString label = tr("version %1").arg(offer.version.toString());
    if (!offer.channel.isEmpty())
        label += " " + offer.channel.toLower();
    // A stamp of 0 or less counts as absent and adds nothing.
    if (offer.asset && offer.asset->buildStamp > 0)
        label += " (" + formatBuildStamp(offer.asset->buildStamp) + ")";
    return label;
}

QString DownloadBinary::replyErrorString(const QNetworkReply *reply)
{
    return UpdateRequests::errorString(reply);
}

// The download and the change log.

bool DownloadBinary::installLastAssetDetached(bool quit)
{
    // Must stay ahead of the call below, which dereferences the offer's package.
    if (!hasInstallableAsset()) {
        logMessage("[INFO] Auto Update :: installLastAssetDetached :: aucun asset valide");
        return false;
    }
    // The arguments after the address are an empty file name, the expected hash, the quit flag, no
    // progress window, and asking for the target. The address is passed by reference into the
    // offer, so the abort that startDownload() does first must not clear the offer.
    startDownload(state.offer.asset->url, QString(), state.offer.asset->sha256, quit, false, true);
    return true;
}

// The same start as installLastAssetDetached(), but from the check's major finding, so it does not
// depend on whether the offer itself has a package.
bool DownloadBinary::installMajorAssetDetached(bool quit)
{
    // A reference, not a copy: it shows the check's finding as it stands at each use.
    const UpdateOffer &major = check->majorFinding();
    if (!major.installable()) {
        logMessage("[INFO] Auto Update :: installMajorAssetDetached :: aucun asset majeur valide");
        return false;
    }
    startDownload(major.asset->url, QString(), major.asset->sha256, quit, false, true);
    return true;
}

// Stops whatever is in flight before the new request. With a check still running beside the
// download, the check's TLS errors would go to the download, since handleSslErrors() decides by
// the open save file.
void DownloadBinary::startDownload(const QUrl &url, const QString &fileName, const QString &expectedSha256,
                                   bool quitAfterLaunch, bool showProgress, bool askForTarget)
{
    abortTransfer();
    download->startDownload(url, fileName, expectedSha256, quitAfterLaunch, showProgress, askForTarget);
}

void DownloadBinary::onDownloadReadyRead()
{
    download->onDownloadReadyRead();
}

void DownloadBinary::onDownloadFinished()
{
    download->onDownloadFinished();
}

// If the chosen release has no valid change-log address, changelogReady comes with empty text
// before this call returns, so connect to the signal first.
void DownloadBinary::fetchChangelog(bool major)
{
    // After the check's result, the offer's is the offered release's.
    changelog->fetch(major ? check->majorFinding().changelogUrl : state.offer.changelogUrl);
}

bool DownloadBinary::sha256Matches(const QString &expected, const QString &actual)
{
    return PackageDownload::sha256Matches(expected, actual);
}

void DownloadBinary::showDownloadProgress(const QString &title, const QString &fileName)
{
    download->showProgress(title, fileName);
}

void DownloadBinary::updateDownloadProgress(qint64 received, qint64 total)
{
    download->progressWindow().update(received, total);
}

void DownloadBinary::closeProgressDialog()
{
    download->progressWindow().close();
}

// Static like formatDuration(), so sizes can be shown in a dialog while no progress window is
// open.
QString DownloadBinary::formatByteSize(qint64 bytes)
{
    return DownloadProgressWindow::formatByteSize(bytes);
}

QString DownloadBinary::formatDuration(qint64 seconds)
{
    return DownloadProgressWindow::formatDuration(seconds);
}

void DownloadBinary::setDownloadTransferTimeout(int ms)
{
    download->setTransferTimeout(ms);
}

// The catalogue.

void DownloadBinary::fetchAppsList(const QUrl &listUrl, bool platformFilter, bool appendToken, bool fallbackToStable,
                                   int timeoutMs, QObject *context, std::function<void(const AppsListAnswer &)> done)
{
    // The callback is moved on, here and in the calls below, so done must not be used after this
    // statement.
    catalogue->fetchAppsList(listUrl, platformFilter, appendToken, fallbackToStable, timeoutMs, context,
                             std::move(done));
}

void DownloadBinary::fetchAppsList(const QString &listUrl, bool platformFilter, bool appendToken, bool fallbackToStable,
                                   int timeoutMs, QObject *context, std::function<void(const AppsListAnswer &)> done)
{
    // The QUrl argument selects the other overload, so this does not call itself. A host typed
    // without a scheme becomes an http address, and a text that cannot be read as an address is
    // passed on as an invalid QUrl.
    fetchAppsList(QUrl::fromUserInput(listUrl), platformFilter, appendToken, fallbackToStable, timeoutMs, context,
                  std::move(done));
}

void DownloadBinary::runCatalogueUpdate(const QUrl &listUrl, bool askUser, bool platformFilter, bool appendToken,
                                        bool fallbackToStable, QObject *context, std::function<void(bool)> done)
{
    catalogue->runCatalogueUpdate(listUrl, askUser, platformFilter, appendToken, fallbackToStable, context,
                                  std::move(done));
}

void DownloadBinary::fetchOnlineList(QObject *context,
                                     std::function<void(const std::optional<QList<UpdateAsset>> &)> done)
{
    catalogue->fetchOnlineList(context, std::move(done));
}

// The same masking that the catalogue's log lines use, for callers that write such addresses
// themselves.
QString DownloadBinary::maskToken(const QString &text)
{
    return CatalogueRules::maskToken(text);
}

int DownloadBinary::ltsNumberOf(const QString &text)
{
    return CatalogueRules::ltsNumberOf(text);
}

// Read from the catalogue at each call, so it tells of the latest query; a caller that needs the
// text later should copy it before starting another.
QString DownloadBinary::catalogueFailureText() const
{
    return catalogue->catalogueFailureText();
}
