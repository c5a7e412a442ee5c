// The application catalogue (apps list and the update flow built on it) and
// the online list of the newest stable packages. Every request here is the
// catalogue's own and answers through a callback.
#include "update/UpdateCatalogue.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "update/CatalogueRules.h"
#include "update/DownloadBinary.h"
#include "update/PackageDownload.h"
#include "update/ReleaseCheck.h"
#include "update/ReleaseRules.h"
#include "update/UpdateRequests.h"
#include "update/UpdateServiceFiles.h"
#include "update/UpdaterState.h"
#include "update/UpdaterTexts.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

namespace {

// The limit applies to each request, so a fallback from TESTING to STABLE can double the wait.
constexpr int kCatalogueUpdateTimeoutMs = 2000;
constexpr int kOnlineListTimeoutMs = 15000;
// How much of an apps-list answer reaches the log.
constexpr qsizetype kLoggedBodyBytes = 4096;
// Name of the property that limitReply sets and readAppsListReply reads: after an abort, the
// reply's own error does not tell that the size was the cause.
const char kTooLarge[] = "tooLarge";

// The deployment setting that holds the catalogue constant shared with the
// service (64 lower-case hexadecimal characters).
const char kCatalogueConstantKey[] = "update/catalogue_constant";

// A value that is missing or not in the exact form gives an empty string, and postAppsList then
// sends nothing. The setting is read on each call, so a changed value counts from the next
// request.
QString catalogueConstant()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    const QString value = DeploymentSettings::value(QLatin1String(kCatalogueConstantKey)).trimmed();
    return form.match(value).hasMatch() ? value : QString();
}

// Ends the reply as soon as its announced or received size passes maxBytes,
// so that an endless or huge answer never fills the memory.
void limitReply(QNetworkReply *reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        // Qt reports a total of -1 when the size is not announced; that passes this test, and only
        // the received count can then stop the reply. Once the flag is set, later progress signals
        // are ignored.
        if (reply->property(kTooLarge).toBool() || (received <= maxBytes && total <= maxBytes))
            return;
        // The flag is set before the abort because abort emits finished at once, and the handler
        // of that signal reads the flag.
        reply->setProperty(kTooLarge, true);
        reply->abort();
    });
}

// Runs then once the reply has finished, now when it already has.
void whenFinished(QNetworkReply *reply, QObject *receiver, const std::function<void()> &then)
{
    // A finished reply emits no further signal, so waiting for one would never end. In that case
    // the callback runs before the caller gets control back.
    if (reply->isFinished())
        then();
    else
        QObject::connect(reply, &QNetworkReply::finished, receiver, then);
}

// The callback, dropped once its context object is gone.
template <typename... Args> std::function<void(Args...)> guarded(QObject *context, std::function<void(Args...)> done)
{
    // Without a context object the callback is passed on as it is, and what it captures must
    // outlive the request.
    if (!context)
        return done;
    // The pointer is tested at the time of the answer, since the context may be destroyed while
    // the request is under way.
    return [alive = QPointer<QObject>(context), done = std::move(done)](Args... args) {
        if (alive)
            done(args...);
    };
}

// The answer as the log shows it: its beginning, and its length when cut.
QString loggedBody(const QByteArray &body)
{
    // The cut is made in bytes, so a character split at the limit shows as a replacement character
    // in the log.
    if (body.size() <= kLoggedBodyBytes)
        return QString::fromUtf8(body);
    return QString::fromUtf8(body.left(kLoggedBodyBytes)) + QStringLiteral("… (%1 bytes)").arg(body.size());
}

} // namespace

UpdateCatalogue::UpdateCatalogue(UpdaterState &state, DownloadBinary &owner, PackageDownload &download)
    : state(state), owner(owner), download(download)
{
}

// Records the message and gives back a result that is not ok, so an error path can do both in one
// return. The message stays until a later answer succeeds or a new fetch begins.
UpdateCatalogue::Posted UpdateCatalogue::failCatalogue(const QString &what)
{
    catalogueFailure =
        what + UpdaterTexts::tr(" : aucune mise à jour n'est proposée, la version installée est conservée.");
    return Posted();
}

// Sends one POST for one stage and hands the parsed result to done. When the constant is missing,
// done runs before this returns; if the catalogue is destroyed first, the pending answer is
// dropped with it.
void UpdateCatalogue::postAppsList(const QUrl &listUrl, int timeoutMs, bool platformFilter, const QString &stage,
                                   PostDone done)
{
    const QString constant = catalogueConstant();
    if (constant.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: no catalogue constant (%2)")
                       .arg(stage, QLatin1String(kCatalogueConstantKey)));
        done(failCatalogue(UpdaterTexts::tr("Catalogue des applications non configuré")));
        return;
    }
    // The folder ends with a slash, which is not part of the id sent to the service.
    const QString id = state.build.productFolder().chopped(1);
    const QString track = ReleaseRules::trackOf(state.build.version);
    // The token is computed from the stage as well as the id and track, so each stage needs its
    // own and a retry cannot reuse the first.
    const QString token = CatalogueRules::catalogueToken(constant, id, track, stage);
    const QString form = CatalogueRules::appsListQuery(id, track, stage, token);
    QUrl url = listUrl;
    // The same form goes into the query and the body. Strict mode takes it as already encoded and
    // repairs nothing.
    url.setQuery(form, QUrl::StrictMode);

    QNetworkRequest request = UpdateRequests::request(url, timeoutMs, state.build.versionText);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The URL and the form both carry the token, so each is masked before it reaches the log.
    logMessage(
        QStringLiteral("[INFO] Download Binary :: ztapps list :: send POST %1 :: %2 -- %3")
            .arg(stage, CatalogueRules::maskToken(url.toString(QUrl::FullyEncoded)), CatalogueRules::maskToken(form)));
    QNetworkReply *r = state.network->post(request, form.toUtf8());
    limitReply(r, CatalogueRules::maxAppsListBytes);
    whenFinished(r, this, [this, r, stage, platformFilter, token, done] {
        done(readAppsListReply(r, stage, platformFilter, token));
    });
}

UpdateCatalogue::Posted UpdateCatalogue::readAppsListReply(QNetworkReply *r, const QString &stage, bool platformFilter,
                                                           const QString &token)
{
    const bool tooLarge = r->property(kTooLarge).toBool();
    // An aborted reply is closed and cannot be read, so its body counts as empty.
    const QByteArray body = r->isOpen() && !tooLarge ? r->readAll() : QByteArray();
    const QNetworkReply::NetworkError error = r->error();
    // An error text can quote the requested URL, so the token is masked here too; this text
    // reaches both the log and the user.
    const QString errorText = CatalogueRules::maskToken(UpdateRequests::errorString(r));
    r->deleteLater();
    logMessage(QStringLiteral("[INFO] Download Binary :: ztapps list :: POST %1 :: body %2")
                   .arg(stage, CatalogueRules::maskToken(loggedBody(body))));

    const QString line = QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: ").arg(stage);
    // Tested before the network error, because the abort also sets one and the catalogue would
    // then be reported as unreachable.
    if (tooLarge) {
        logMessage(line + QStringLiteral("reply larger than %1 bytes").arg(CatalogueRules::maxAppsListBytes));
        return failCatalogue(UpdaterTexts::tr("Réponse du catalogue des applications trop volumineuse (plus de %1 Mo)")
                                 .arg(CatalogueRules::maxAppsListBytes / (1024 * 1024)));
    }
    if (error != QNetworkReply::NoError) {
        logMessage(line + QStringLiteral("error %1").arg(errorText));
        return failCatalogue(UpdaterTexts::tr("Catalogue des applications injoignable (%1)").arg(errorText));
    }
    Posted posted;
    switch (CatalogueRules::parseAppsList(body, platformFilter ? ReleaseRules::hostPlatformTag() : QString(),
                                          posted.list)) {
    case CatalogueRules::AppsListRead::Empty:
        logMessage(line + QStringLiteral("empty body"));
        return failCatalogue(UpdaterTexts::tr("Réponse vide du catalogue des applications"));
    case CatalogueRules::AppsListRead::InvalidJson:
        logMessage(line + QStringLiteral("invalid JSON"));
        return failCatalogue(UpdaterTexts::tr("Réponse illisible du catalogue des applications"));
    case CatalogueRules::AppsListRead::Refused:
        logMessage(line + QStringLiteral("ztreturncode != 0"));
        return failCatalogue(UpdaterTexts::tr("Demande refusée par le catalogue des applications"));
    case CatalogueRules::AppsListRead::Accepted:
        break;
    }
    // A valid list with no package left counts as a failure, so a test build can still fall back
    // to STABLE.
    if (posted.list.packages.isEmpty())
        return failCatalogue(UpdaterTexts::tr("Aucun paquet du catalogue des applications pour cette plateforme"));
    posted.ok = true;
    // The token goes with the list because takeAnswer may have to append it to the download links.
    posted.token = token;
    return posted;
}

// Asks for the list of the build's own stage and, if that fails for a test build and the caller
// allows it, once more for STABLE. The callback gets one answer, after the last attempt.
void UpdateCatalogue::fetchAppsList(const QUrl &listUrl, bool platformFilter, bool appendToken, bool fallbackToStable,
                                    int timeoutMs, QObject *context, AppsListDone done)
{
    // Cleared at the start so that the failure text of an earlier fetch is not taken for this
    // one's.
    catalogueFailure.clear();
    const QString stage = state.build.stage();
    const AppsListDone answer = guarded(context, std::move(done));
    postAppsList(listUrl, timeoutMs, platformFilter, stage, [=, this](const Posted &posted) {
        // Only a failed request leads to the second attempt. A good list whose links prove
        // unusable is answered as it stands.
        if (posted.ok || stage != QLatin1String("TESTING") || !fallbackToStable) {
            answer(takeAnswer(listUrl, appendToken, posted));
            return;
        }
        postAppsList(listUrl, timeoutMs, platformFilter, QStringLiteral("STABLE"),
                     [=, this](const Posted &retried) { answer(takeAnswer(listUrl, appendToken, retried)); });
    });
}

// Three outcomes: a failed request sets neither field, a list without a usable link sets the
// packages alone, and a good one sets both. Callers must therefore test urls before using it.
AppsListAnswer UpdateCatalogue::takeAnswer(const QUrl &listUrl, bool appendToken, const Posted &posted)
{
    AppsListAnswer answer;
    if (!posted.ok)
        return answer;
    QList<UpdateAsset> taken;
    // The packages taken and their links come back as two lists paired by position, which offerOf
    // relies on.
    const QList<QUrl> urls = CatalogueRules::takeDownloadUrls(listUrl, posted.list, posted.token, appendToken, taken);
    answer.packages = taken;
    if (urls.isEmpty()) {
        failCatalogue(UpdaterTexts::tr("Aucun lien de téléchargement valable dans le catalogue des applications"));
        return answer;
    }
    // After a fallback this removes the message left by the failed TESTING attempt.
    catalogueFailure.clear();
    answer.urls = urls;
    return answer;
}

// Decides whether the answer holds an update and which link to download. An invalid URL means
// nothing to install; the shared offer is written only on success, so a skipped answer leaves the
// earlier offer as it was.
QUrl UpdateCatalogue::offerOf(const AppsListAnswer &answer)
{
    if (!answer.urls || answer.urls->isEmpty() || !answer.packages || answer.packages->isEmpty()) {
        logMessage(QStringLiteral("[INFO] Auto Update :: no update available (ztapps)"));
        return {};
    }
    const QList<UpdateAsset> &packages = *answer.packages;
    const QList<QUrl> &urls = *answer.urls;
    const UpdateAsset &newest = ReleaseRules::newestOf(packages);
    const UpdateVersionKey newestKey = ReleaseRules::versionKeyOf(newest);
    // Here the full key decides for test builds too: the same version with the same release time
    // gives 0 and is skipped, and with a later release time it is offered.
    if (ReleaseRules::compareVersionKey(newestKey, state.build.key()) <= 0) {
        logMessage(QStringLiteral("[INFO] Auto Update :: ztapps :: remote <= current → skip"));
        return {};
    }

    QList<UpdateAsset> candidates;
    // Narrowed to the newest release first, because selectPlatformAsset puts the kind of package
    // before its version and could otherwise pick an older release.
    for (const UpdateAsset &asset : packages)
        if (ReleaseRules::sameVersionKey(ReleaseRules::versionKeyOf(asset), newestKey))
            candidates << asset;
    const UpdateAsset chosen =
        ReleaseRules::selectPlatformAsset(candidates.isEmpty() ? packages : candidates, state.nameFilter);

    QUrl url = urls.first();
    for (qsizetype i = 0; i < packages.size(); ++i) {
        const UpdateAsset &p = packages.at(i);
        // The chosen package is a copy, so its position is found again by id, by the hash of the
        // id, or by link, hash and name together. Empty ids are left out, since two packages
        // without one would look the same.
        if ((!chosen.id.isEmpty() && p.id == chosen.id) ||
            (!chosen.idSha256.isEmpty() && p.idSha256 == chosen.idSha256) ||
            (p.url == chosen.url && p.sha256 == chosen.sha256 && p.name == chosen.name)) {
            url = urls.at(i);
            break;
        }
    }
    if (!url.isValid()) {
        logMessage(QStringLiteral("[WARN] Auto Update :: ztapps returned invalid URL"));
        return {};
    }
    // A catalogue offer has no channel and no change log. Its version is that of the newest
    // release.
    state.offer = UpdateOffer{chosen, newest.version, QString(), QUrl()};
    return url;
}

// Runs the whole flow: fetch, compare, ask if wanted, download. done receives false only when a
// download has finished; no update, a refusal and a failure all give true.
void UpdateCatalogue::runCatalogueUpdate(const QUrl &listUrl, bool askUser, bool platformFilter, bool appendToken,
                                         bool fallbackToStable, QObject *context, UpdateDone done)
{
    Http_singleton::instance()->setUpdateCheckStarted(true);
    // The caller's callback is guarded by its own context, while the steps in between depend on
    // this object. Destroying either one stops the answer.
    const UpdateDone finish = guarded(context, std::move(done));
    const auto answered = [=, this](const AppsListAnswer &answer) {
        const QUrl url = offerOf(answer);
        if (!url.isValid()) {
            finish(true);
            return;
        }
        // The hash is copied now, because the shared offer may be replaced by another check while
        // the question is open, and it must stay the one that goes with this link.
        const QString sha256 = state.offer.asset->sha256;
        if (!askUser) {
            downloadCatalogueOffer(url, sha256, finish);
            return;
        }
        askCatalogueUpdate([=, this](bool yes) {
            if (yes)
                downloadCatalogueOffer(url, sha256, finish);
            else
                finish(true);
        });
    };
    fetchAppsList(listUrl, platformFilter, appendToken, fallbackToStable, kCatalogueUpdateTimeoutMs, this, answered);
}

// Shows the question for the current offer and returns before it is answered. The offer must hold
// a package, which offerOf has just made sure of.
void UpdateCatalogue::askCatalogueUpdate(std::function<void(bool)> answered)
{
    const UpdateOffer &offer = state.offer;
    const UpdateAsset &asset = *offer.asset;
    QString text = UpdaterTexts::tr("Version actuelle : %1\nVersion disponible : %2")
                       .arg(state.build.label(), offer.version.toString());
    // The stamp is shown for a test package only, since several of them can share one version
    // number.
    if (asset.buildStamp > 0)
        text += " (" + UpdaterTexts::tr(" %1").arg(ReleaseRules::formatBuildStamp(asset.buildStamp)) + ")";
    const QString name = offer.assetName();
    if (!name.isEmpty())
        text += UpdaterTexts::tr("\nFichier : %1").arg(name);
    text +=
        UpdaterTexts::tr("\nTaille : %1")
            .arg(asset.size > 0 ? DownloadProgressWindow::formatByteSize(asset.size) : UpdaterTexts::tr("inconnue"));
    if (!asset.arch.isEmpty())
        text += UpdaterTexts::tr("\nPlateforme : %1").arg(asset.arch);

    auto *box = new QMessageBox(QMessageBox::Question, UpdaterTexts::tr("Mise à jour disponible"), text,
                                QMessageBox::Yes | QMessageBox::No, state.dialogParent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setObjectName(QStringLiteral("catalogueUpdateQuestion"));
    box->setInformativeText(UpdaterTexts::tr("Télécharger et installer maintenant ?"));
    if (!asset.sha256.isEmpty())
        box->setDetailedText(UpdaterTexts::tr("SHA-256 : %1").arg(asset.sha256));
    if (box->layout())
        box->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // One answer: Yes from its button; No, Escape, or the box going with its
    // parent before an answer, say no.
    auto replied = std::make_shared<bool>(false);
    connect(box, &QDialog::finished, this, [replied, answered](int result) {
        if (!std::exchange(*replied, true))
            answered(result == QMessageBox::Yes);
    });
    connect(box, &QObject::destroyed, this, [replied, answered] {
        if (!std::exchange(*replied, true))
            answered(false);
    });
    // No nested event loop runs here: the box is modal, but the code goes on and the answer
    // arrives through the handlers above.
    box->show();
}

// Starts the download and turns its several possible endings into one call of done: false when it
// finished, true for the other endings.
void UpdateCatalogue::downloadCatalogueOffer(const QUrl &url, const QString &sha256, UpdateDone done)
{
    // The wait's connections have their own context, so that its end drops
    // them all at once.
    auto *wait = new QObject(this);
    // The copies of finish held by the connections share this flag, so the first ending wins and
    // later ones are ignored.
    auto ended = std::make_shared<bool>(false);
    const auto finish = [wait, ended, done](bool result) {
        if (std::exchange(*ended, true))
            return;
        // Deleted later because finish can be running inside one of the connections that belong to
        // wait.
        wait->deleteLater();
        done(result);
    };
    // Connected before the start, because a download can fail while startDownload is still running
    // and its signal would be missed.
    connect(&download, &PackageDownload::downloadFinished, wait, [finish] { finish(false); });
    connect(&download, &PackageDownload::downloadFailed, wait, [finish] { finish(true); });
    connect(&download, &PackageDownload::verificationFailed, wait, [finish] { finish(true); });
    owner.startDownload(url, QString(), sha256, true, true, true);
    // A target dialog cancelled or a destination not opened has ended it
    // already; anything else that stopped the start ends it here.
    if (!download.hasSaveFile()) {
        finish(true);
        return;
    }
    // Abandoned later by a new check or download: no end signal follows.
    connect(&download, &PackageDownload::abandoned, wait, [finish] { finish(true); });
}

// Hands over either the body or an error text. A successful but empty answer leaves both empty, so
// callers test the body and use the error for the log only.
void UpdateCatalogue::get(const QUrl &url, BodyDone done)
{
    QNetworkReply *r =
        state.network->get(UpdateRequests::request(url, kOnlineListTimeoutMs, QCoreApplication::applicationVersion()));
    whenFinished(r, this, [r, done] {
        QByteArray body;
        QString error;
        if (r->error() == QNetworkReply::NoError)
            body = r->readAll();
        else
            error = UpdateRequests::errorString(r);
        // Released before the callback runs, which may itself start the next request.
        r->deleteLater();
        done(body, error);
    });
}

// Two requests in a row: the product folder's listing, then the STABLE index of the chosen track.
// A failure at either step answers nullopt. The list is not compared with the running build, so it
// may show the version already installed.
void UpdateCatalogue::fetchOnlineList(QObject *context, OnlineListDone done)
{
    const OnlineListDone answer = guarded(context, std::move(done));
    const QUrl folder = UpdateServiceFiles::appendToPath(
        QUrl::fromUserInput(Http_singleton::instance()->updateBaseUrl()), state.build.productFolder());
    logMessage(QStringLiteral("[INFO] Download Binary :: online list :: GET %1").arg(folder.toString()));
    get(folder, [=, this](const QByteArray &listing, const QString &error) {
        // Covers a failed request as well as an empty listing; in the second case the logged error
        // is empty.
        if (listing.isEmpty()) {
            logMessage(QStringLiteral("[WARN] Download Binary :: online list :: listing vide :: %1").arg(error));
            answer(std::nullopt);
            return;
        }
        readOnlineIndex(folder, listing, answer);
    });
}

void UpdateCatalogue::readOnlineIndex(const QUrl &folder, const QByteArray &listing, OnlineListDone done)
{
    QStringList trackNames = UpdateServiceFiles::parseTrackListing(listing);
    trackNames.removeDuplicates();
    std::sort(trackNames.begin(), trackNames.end(), &ReleaseRules::trackLess);
    // The same choice as in the update check, so both read the same track when they see the same
    // listing.
    const QString track = ReleaseCheck::chooseOwnTrack(trackNames, ReleaseRules::trackOf(state.build.version));
    if (track.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: online list :: aucun track utilisable"));
        done(std::nullopt);
        return;
    }
    get(UpdateServiceFiles::appendToPath(folder, track + "/STABLE/index.json"), [track, done](const QByteArray &index,
                                                                                              const QString &error) {
        if (index.isEmpty()) {
            logMessage(QStringLiteral("[WARN] Download Binary :: online list :: index STABLE vide :: %1").arg(error));
            done(std::nullopt);
            return;
        }
        done(newestRelease(index, track));
    });
}

// Keeps the packages of the newest release for all platforms, in the order of the index. nullopt
// stands for nothing to show, so a returned list holds at least one package.
std::optional<QList<UpdateAsset>> UpdateCatalogue::newestRelease(const QByteArray &index, const QString &track)
{
    const QList<UpdateAsset> packages = UpdateServiceFiles::parseIndexAssets(index);
    if (packages.isEmpty()) {
        logMessage(
            QStringLiteral("[WARN] Download Binary :: online list :: pas d'assets STABLE pour track %1").arg(track));
        return std::nullopt;
    }
    const UpdateVersionKey newestKey = ReleaseRules::versionKeyOf(ReleaseRules::newestOf(packages));
    QList<UpdateAsset> result;
    for (const UpdateAsset &asset : packages)
        if (asset.name.compare(QLatin1String("CHANGELOG.md"), Qt::CaseInsensitive) != 0 &&
            ReleaseRules::sameVersionKey(ReleaseRules::versionKeyOf(asset), newestKey) && asset.url.isValid())
            result << asset;
    if (result.isEmpty()) {
        logMessage(
            QStringLiteral("[WARN] Download Binary :: online list :: aucune URL valide pour la dernière version"));
        return std::nullopt;
    }
    // The packages kept share one version key, so the first can name the release in the log. Its
    // text is preferred because it keeps a suffix that the parsed number has lost.
    const UpdateAsset &first = result.first();
    logMessage(QStringLiteral("[INFO] Download Binary :: online list :: %1 asset(s) version %2 (track %3)")
                   .arg(result.size())
                   .arg(first.versionText.isEmpty() ? first.version.toString() : first.versionText, track));
    return result;
}
