// The application catalogue (apps list and the update flow built on it) and
// the online list of the newest stable packages. Every request here blocks
// its caller in a local event loop on the GUI thread and uses its own reply,
// never the check's or the download's.
#include "update/DownloadBinary.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLayout>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrlQuery>

#include <utility>

#include <algorithm>

namespace {

// The catalogue update waits at most briefly: this limit goes to each POST, and Qt counts it as
// time without any transferred byte. A test build whose TESTING request stalls asks again for
// STABLE, so a silent service costs about 4 seconds, not 2.
constexpr int kCatalogueUpdateTimeoutMs = 2000;
// Used by getBlocking for the two plain downloads of the online list, each with its own limit.
constexpr int kBlockingGetTimeoutMs = 15000;
// How much of an apps-list answer reaches the log.
constexpr qsizetype kLoggedBodyBytes = 4096;

// The deployment setting that holds the catalogue constant shared with the
// service (64 lower-case hexadecimal characters).
const char kCatalogueConstantKey[] = "update/catalogue_constant";

// Yields an empty string for a missing or malformed setting, which postAppsList takes as "not
// configured" and sends nothing. Surrounding blanks are tolerated; upper-case digits or a length
// other than 64 are not.
QString catalogueConstant()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    const QString value = DeploymentSettings::value(QLatin1String(kCatalogueConstantKey)).trimmed();
    return form.match(value).hasMatch() ? value : QString();
}

// Waits in a local event loop for the reply's end; user input and other
// replies go on meanwhile. The reply's transfer time-out bounds the wait.
void waitForReply(QNetworkReply *reply)
{
    // The finished signal of a completed reply is not repeated, so without this test the loop
    // below would wait for it forever.
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// Ends the reply as soon as its announced or received size passes maxBytes,
// so that an endless or huge answer never fills the memory.
void limitReply(QNetworkReply *reply, qint64 maxBytes, bool &tooLarge)
{
    // total is -1 while the length is unknown, so then only the received count can trip the limit.
    // The flag is held by reference: the caller's variable must live until the reply has ended,
    // which postAppsList ensures by waiting.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, &tooLarge](qint64 received, qint64 total) {
        if (tooLarge || (received <= maxBytes && total <= maxBytes))
            return;
        // Set before abort(), which emits signals from within the call: a nested progress signal
        // then returns at once, and the waiting caller finds the flag already raised.
        tooLarge = true;
        reply->abort();
    });
}

// The answer as the log shows it: its beginning, and its length when cut.
QString loggedBody(const QByteArray &body)
{
    if (body.size() <= kLoggedBodyBytes)
        return QString::fromUtf8(body);
    // A body of 5000 bytes is logged as its first 4096 followed by "… (5000 bytes)". The cut
    // counts bytes, so a multi-byte character at the edge may show as a replacement mark in the
    // log.
    return QString::fromUtf8(body.left(kLoggedBodyBytes)) + QStringLiteral("… (%1 bytes)").arg(body.size());
}

// Only a number that is exactly 0 (or no code at all) is the success of the
// apps list; a text, a fraction, null or true is a refusal like any other.
bool returnCodeIsSuccess(const QJsonValue &code)
{
    return code.isUndefined() || (code.isDouble() && code.toDouble() == 0.0);
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The catalogue's token goes only where the list itself was asked.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

} // namespace

// The first package with the greatest version key.
static const UpdateAsset &newestOf(const QList<UpdateAsset> &packages)
{
    // The list must not be empty. The result refers into it, so the caller has to keep the list
    // alive and unchanged while using the reference.
    const UpdateAsset *newest = &packages.first();
    // The strict comparison keeps the earlier package when two keys are equal.
    for (const UpdateAsset &asset : packages)
        if (DownloadBinary::compareVersionKey(DownloadBinary::versionKeyOf(asset),
                                              DownloadBinary::versionKeyOf(*newest)) > 0)
            newest = &asset;
    return *newest;
}

// Shortens each token in a text meant for the log: "token=0123456789abcdef" becomes
// "token=01234567…". At least nine hexadecimal digits are needed for a match, so a shorter value
// stays as it is.
QString DownloadBinary::maskToken(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("(token=[0-9a-fA-F]{8})[0-9a-fA-F]+"));
    QString out = text;
    return out.replace(re, QStringLiteral("\\1…"));
}

// Takes the two digits directly before the first "LTS", in any letter case: "24lts" gives 24, and
// so does "2024LTS" because the pattern is not anchored. Without a match the result is -1, which
// no captured number can equal.
int DownloadBinary::ltsNumberOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("(\\d{2})LTS"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString DownloadBinary::assetArch() const
{
    return selectedAsset ? selectedAsset->arch : QString();
}

// Reads the asset kept by finalizeCheck for the major phase, not selectedAsset, so the name stays
// available when a minor update is the one announced. A nameless asset takes the last part of its
// address.
QString DownloadBinary::majorAssetName() const
{
    if (!majorAsset)
        return {};
    return majorAsset->name.isEmpty() ? majorAsset->url.fileName() : majorAsset->name;
}

// The three fields describe one version text and must change together: the build stamp decides
// between TESTING and STABLE, the parsed version gives the track, and the text goes into the
// request headers.
void DownloadBinary::setCurrentVersion(const QString &text)
{
    currentVersionText = text;
    currentVersion = parseLeadingVersion(text);
    currentBuildStamp = parseBuildStamp(text);
}

// Hashes the four values joined without separators, in this order, into 64 lower-case hexadecimal
// digits. The stage is part of the input, so a token made for TESTING differs from the one for
// STABLE and has to be computed anew for each request.
QString DownloadBinary::catalogueToken(const QString &constant, const QString &appId, const QString &appVersion,
                                       const QString &stage)
{
    const QByteArray input = (constant + appId + appVersion + stage).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString DownloadBinary::appsListQuery(const QString &appId, const QString &appVersion, const QString &stage,
                                      const QString &token)
{
    // Holds pointers to the parameters, not copies; they are valid for the length of this call.
    const std::pair<const char *, const QString *> items[] = {
        {"app_id", &appId}, {"app_version", &appVersion}, {"app_stage", &stage}, {"token", &token}};
    // Fully percent-encoded: a "+" or "&" in a value stays data.
    QString text;
    for (const auto &[key, value] : items) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        // The value "1+2" for app_version becomes "app_version=1%2B2", whereas a bare "+" would be
        // read as a blank in a form.
        text += QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(*value));
    }
    return text;
}

// Turns the answer into three lists of equal length: the packages, their raw links and their own
// addresses. An empty platform switches the filter off.
DownloadBinary::AppsListRead DownloadBinary::parseAppsList(const QByteArray &body, const QString &platform,
                                                           AppsList &out)
{
    // Cleared first, so that every outcome other than Accepted leaves the caller with empty lists.
    out = AppsList();
    if (body.isEmpty())
        return AppsListRead::Empty;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Valid JSON whose top level is an array or a plain value counts as invalid too, since
    // packages are looked up by member name.
    if (!doc.isObject())
        return AppsListRead::InvalidJson;
    const QJsonObject object = doc.object();
    if (!returnCodeIsSuccess(object.value(QLatin1String("ztreturncode"))))
        return AppsListRead::Refused;
    // Packages are the members with purely numeric names; this is what separates them from members
    // such as "ztreturncode".
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // QJsonObject keeps its keys sorted as text: "10" comes before "2".
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!digits.match(it.key()).hasMatch() || !it.value().isObject())
            continue;
        const QJsonObject package = it.value().toObject();
        const UpdateAsset asset = packageOfObject(package);
        // With a filter set, a package that names no platform is dropped as well, because its
        // empty text does not equal the wanted one.
        if (!platform.isEmpty() && platform.compare(asset.arch, Qt::CaseInsensitive) != 0)
            continue;
        // The three appends belong together: takeDownloadUrls reads the lists at the same index,
        // so skipping one of them would pair a package with another's address.
        out.packages << asset;
        out.links << package.value(QLatin1String("download_link")).toString();
        out.urls << asset.url;
    }
    // Accepted says nothing about the number of packages; postAppsList deals with an empty list
    // itself.
    return AppsListRead::Accepted;
}

// Tries the package's link first and falls back to its own address when the link is empty or not
// acceptable. An invalid result means that the package has no usable address.
QUrl DownloadBinary::packageUrl(const QUrl &listUrl, const QString &link, const QUrl &url)
{
    // Only web addresses are offered, and never with a user name or password
    // in them, whether the list's address or the package's carried one.
    const auto offered = [](QUrl candidate) {
        if (!candidate.isValid() || candidate.scheme().isEmpty())
            return QUrl();
        if (!isWebScheme(candidate)) {
            logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: lien refusé :: %1")
                           .arg(maskToken(candidate.toString(QUrl::RemoveUserInfo))));
            return QUrl();
        }
        candidate.setUserInfo(QString());
        return candidate;
    };
    QUrl result;
    if (!link.isEmpty()) {
        const QUrl base = listUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                           QUrl::RemoveUserInfo);
        result = offered(base.resolved(QUrl(link, QUrl::TolerantMode)));
    }
    if (!result.isValid())
        result = offered(url);
    return result;
}

// Fills packages in step with the returned addresses: entry i of one belongs to entry i of the
// other. Packages without a usable address or with a repeated one drop out of both.
QList<QUrl> DownloadBinary::takeDownloadUrls(const QUrl &listUrl, const AppsList &list, const QString &token,
                                             bool appendToken, QList<UpdateAsset> &packages)
{
    QList<QUrl> urls;
    // The output must therefore be a different list from list.packages, which is still to be read
    // below.
    packages.clear();
    // A hashed set: a list of many packages must not cost its square here.
    QSet<QString> seen;
    seen.reserve(list.packages.size());
    for (qsizetype i = 0; i < list.packages.size(); ++i) {
        QUrl url = packageUrl(listUrl, list.links.at(i), list.urls.at(i));
        if (!url.isValid())
            continue;
        if (appendToken && sameOrigin(url, listUrl)) {
            QUrlQuery query(url);
            // A link that already carries a token keeps it; a second item of the same name would
            // leave the choice to the server.
            if (!query.hasQueryItem(QStringLiteral("token"))) {
                query.addQueryItem(QStringLiteral("token"), token);
                url.setQuery(query);
            }
        }
        // The comparison text is taken after the token was added, so two links that differ only by
        // the missing token count as one. The first package with an address wins.
        const QString text = url.toString(QUrl::FullyEncoded);
        if (seen.contains(text))
            continue;
        seen.insert(text);
        urls << url;
        packages << list.packages.at(i);
    }
    return urls;
}

// Returns false on every call, so that a failing step can record its message and leave in one
// statement.
bool DownloadBinary::failCatalogue(const QString &what)
{
    catalogueFailure = what + tr(" : aucune mise à jour n'est proposée, la version installée est conservée.");
    return false;
}

QString DownloadBinary::catalogueAppId() const
{
    const QString id = appId.isEmpty() ? Http_singleton::instance()->displayProductName() : appId;
    // productFolder ends its result with "/", which is cut here; the identifier is otherwise the
    // folder name that the online check uses. It must follow any change to that format.
    return productFolder(id).chopped(1);
}

QString DownloadBinary::catalogueTrack() const
{
    return trackOf(currentVersion);
}

// Sends one request for one stage and returns true only with at least one package. On false,
// catalogueFailure holds the message for the user. The token comes back to the caller because the
// download links may need the same one.
bool DownloadBinary::postAppsList(const QUrl &listUrl, int timeoutMs, bool platformFilter, const QString &stage,
                                  AppsList &out, QString &token)
{
    // Both outputs are cleared because fetchAppsList may call this twice with the same variables.
    out = AppsList();
    token.clear();
    const QString constant = catalogueConstant();
    if (constant.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: no catalogue constant (%2)")
                       .arg(stage, QLatin1String(kCatalogueConstantKey)));
        return failCatalogue(tr("Catalogue des applications non configuré"));
    }
    const QString id = catalogueAppId();
    const QString track = catalogueTrack();
    token = catalogueToken(constant, id, track, stage);
    const QString form = appsListQuery(id, track, stage, token);
    QUrl url = listUrl;
    // Replaces any query that the list address already had. The same text is also posted as the
    // body, so both places carry identical values.
    url.setQuery(form, QUrl::StrictMode);

    QNetworkRequest request = updateRequest(url, timeoutMs, currentVersionText);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    logMessage(QStringLiteral("[INFO] Download Binary :: ztapps list :: send POST %1 :: %2 -- %3")
                   .arg(stage, maskToken(url.toString(QUrl::FullyEncoded)), maskToken(form)));
    QNetworkReply *r = network->post(request, form.toUtf8());
    bool tooLarge = false;
    limitReply(r, maxAppsListBytes, tooLarge);
    waitForReply(r);
    // An aborted reply is closed and can't be read, and a part of an oversized answer must not be
    // parsed as if it were whole.
    const QByteArray body = r->isOpen() && !tooLarge ? r->readAll() : QByteArray();
    const QNetworkReply::NetworkError error = r->error();
    const QString errorText = maskToken(replyErrorString(r));
    r->deleteLater();
    logMessage(QStringLiteral("[INFO] Download Binary :: ztapps list :: POST %1 :: body %2")
                   .arg(stage, maskToken(loggedBody(body))));

    // Tested before the network error: abort() also sets an error on the reply, and the user would
    // otherwise be told that the catalogue cannot be reached.
    if (tooLarge) {
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: reply larger than %2 bytes")
                       .arg(stage)
                       .arg(maxAppsListBytes));
        return failCatalogue(tr("Réponse du catalogue des applications trop volumineuse (plus de %1 Mo)")
                                 .arg(maxAppsListBytes / (1024 * 1024)));
    }
    if (error != QNetworkReply::NoError) {
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: error %2").arg(stage, errorText));
        return failCatalogue(tr("Catalogue des applications injoignable (%1)").arg(errorText));
    }
    switch (parseAppsList(body, platformFilter ? hostPlatformTag() : QString(), out)) {
    case AppsListRead::Empty:
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: empty body").arg(stage));
        return failCatalogue(tr("Réponse vide du catalogue des applications"));
    case AppsListRead::InvalidJson:
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: invalid JSON").arg(stage));
        return failCatalogue(tr("Réponse illisible du catalogue des applications"));
    case AppsListRead::Refused:
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: ztreturncode != 0").arg(stage));
        return failCatalogue(tr("Demande refusée par le catalogue des applications"));
    case AppsListRead::Accepted:
        break;
    }
    // An accepted answer without packages for this platform counts as a failure, which lets
    // fetchAppsList go on to the STABLE stage.
    if (out.packages.isEmpty())
        return failCatalogue(tr("Aucun paquet du catalogue des applications pour cette plateforme"));
    return true;
}

std::optional<QList<QUrl>> DownloadBinary::fetchAppsList(const QString &listUrl, QList<UpdateAsset> &packages,
                                                         bool platformFilter, bool appendToken,
                                                         bool fallbackToStable, int timeoutMs)
{
    // Completes an address given without a scheme, as in "host/list", before handing over to the
    // overload below.
    return fetchAppsList(QUrl::fromUserInput(listUrl), packages, platformFilter, appendToken, fallbackToStable,
                         timeoutMs);
}

// Returns no value on failure, with the reason in catalogueFailure; packages stays untouched when
// no request succeeds. On success packages and the returned addresses match index by index.
std::optional<QList<QUrl>> DownloadBinary::fetchAppsList(const QUrl &listUrl, QList<UpdateAsset> &packages,
                                                         bool platformFilter, bool appendToken,
                                                         bool fallbackToStable, int timeoutMs)
{
    catalogueFailure.clear();
    // A positive build stamp marks a test build.
    const QString stage = currentBuildStamp > 0 ? QStringLiteral("TESTING") : QStringLiteral("STABLE");
    AppsList list;
    QString token;
    bool ok = postAppsList(listUrl, timeoutMs, platformFilter, stage, list, token);
    // Runs for any failure of the first request, a network error included. It replaces list and
    // token together, so the links get the token of the stage that answered, and a second failure
    // overwrites the first message.
    if (!ok && stage == QLatin1String("TESTING") && fallbackToStable)
        ok = postAppsList(listUrl, timeoutMs, platformFilter, QStringLiteral("STABLE"), list, token);
    if (!ok)
        return std::nullopt;

    QList<UpdateAsset> taken;
    const QList<QUrl> urls = takeDownloadUrls(listUrl, list, token, appendToken, taken);
    packages = taken;
    if (urls.isEmpty()) {
        failCatalogue(tr("Aucun lien de téléchargement valable dans le catalogue des applications"));
        return std::nullopt;
    }
    // Removes the message that a failed TESTING request left behind before STABLE succeeded.
    catalogueFailure.clear();
    return urls;
}

// selectedAsset must be set beforehand, as it is read without a check; runCatalogueUpdate does so
// just before the call.
bool DownloadBinary::askCatalogueUpdate(const UpdateAsset &newest)
{
    // Both values go into one arg() call, so a "%2" inside the version label would not be taken
    // for a placeholder.
    QString text = tr("Version actuelle : %1\nVersion disponible : %2").arg(currentVersionLabel(), newest.version.toString());
    if (selectedAsset->buildStamp > 0)
        text += " (" + tr(" %1").arg(formatBuildStamp(selectedAsset->buildStamp)) + ")";
    const QString name = assetName();
    if (!name.isEmpty())
        text += tr("\nFichier : %1").arg(name);
    // A size of 0 or less means that the list gave none.
    text += tr("\nTaille : %1").arg(selectedAsset->size > 0 ? formatByteSize(selectedAsset->size) : tr("inconnue"));
    if (!selectedAsset->arch.isEmpty())
        text += tr("\nPlateforme : %1").arg(selectedAsset->arch);

    QMessageBox box(QMessageBox::Question, tr("Mise à jour disponible"), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent);
    box.setObjectName(QStringLiteral("catalogueUpdateQuestion"));
    box.setInformativeText(tr("Télécharger et installer maintenant ?"));
    if (!selectedAsset->sha256.isEmpty())
        box.setDetailedText(tr("SHA-256 : %1").arg(selectedAsset->sha256));
    // Ties the box to the size its content asks for, so it follows the text when the details are
    // opened or closed.
    if (box.layout())
        box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Closing the box or pressing Escape counts as No, the only rejecting button.
    return box.exec() == QMessageBox::Yes;
}

// Returns false once the download has finished, and true when it failed, its digest did not match
// or it never began. The sense matches runCatalogueUpdate, where true stands for "no update was
// downloaded".
bool DownloadBinary::waitForCatalogueDownload(const QUrl &url, const QString &sha256)
{
    bool result = true;
    // Remembers a signal that arrives while startDownload is still running: quit() has no effect
    // on a loop not yet started, and exec() would then never return.
    bool ended = false;
    QEventLoop loop;
    const auto finish = [&](bool value) {
        result = value;
        ended = true;
        loop.quit();
    };
    // Connected before the start, so that an immediate end is noticed as well.
    const QMetaObject::Connection done = connect(this, &DownloadBinary::downloadFinished, &loop, [&] { finish(false); });
    const QMetaObject::Connection failedDownload =
        connect(this, &DownloadBinary::downloadFailed, &loop, [&] { finish(true); });
    const QMetaObject::Connection failedDigest =
        connect(this, &DownloadBinary::verificationFailed, &loop, [&] { finish(true); });
    startDownload(url, QString(), sha256, true, true, true);
    // A target dialog cancelled or a destination not opened also ends here.
    if (!ended && !saveFile)
        finish(true);
    if (!ended)
        loop.exec();
    // The handlers refer to local variables of this call and must not outlive it.
    disconnect(done);
    disconnect(failedDownload);
    disconnect(failedDigest);
    return result;
}

// Runs the whole flow: fetch the list, find the newest release, pick the package for this
// platform, ask if wanted, then download. Each exit without a finished download returns true.
bool DownloadBinary::runCatalogueUpdate(const QUrl &listUrl, bool askUser, bool platformFilter, bool appendToken,
                                        bool fallbackToStable)
{
    Http_singleton::instance()->setUpdateCheckStarted(true);
    QList<UpdateAsset> packages;
    const std::optional<QList<QUrl>> urls =
        fetchAppsList(listUrl, packages, platformFilter, appendToken, fallbackToStable, kCatalogueUpdateTimeoutMs);
    if (!urls || urls->isEmpty() || packages.isEmpty()) {
        logMessage(QStringLiteral("[INFO] Auto Update :: no update available (ztapps)"));
        return true;
    }

    const UpdateAsset *newest = &newestOf(packages);
    // An equal key is no update either, so the installed release is not offered again.
    if (compareVersionKey(versionKeyOf(*newest), ownVersionKey()) <= 0) {
        logMessage(QStringLiteral("[INFO] Auto Update :: ztapps :: remote <= current → skip"));
        return true;
    }

    QList<UpdateAsset> candidates;
    // Platform selection sees only packages of the newest version; otherwise an older package that
    // fits this platform could be picked under the newest version's number.
    for (const UpdateAsset &asset : packages)
        if (sameVersionKey(versionKeyOf(asset), versionKeyOf(*newest)))
            candidates << asset;
    const UpdateAsset chosen = selectPlatformAsset(candidates.isEmpty() ? packages : candidates);

    QUrl url = urls->first();
    // chosen is a copy without a position, so its index is searched to get the address prepared by
    // takeDownloadUrls, with resolved link and token, in place of the package's own. Empty
    // identifiers are not compared, since two packages without one would match.
    for (qsizetype i = 0; i < packages.size(); ++i) {
        const UpdateAsset &p = packages.at(i);
        if ((!chosen.id.isEmpty() && p.id == chosen.id) || (!chosen.idSha256.isEmpty() && p.idSha256 == chosen.idSha256) ||
            (p.url == chosen.url && p.sha256 == chosen.sha256 && p.name == chosen.name)) {
            url = urls->at(i);
            break;
        }
    }
    if (!url.isValid()) {
        logMessage(QStringLiteral("[WARN] Auto Update :: ztapps returned invalid URL"));
        return true;
    }

    // Set before the question, which reads selectedAsset. Channel and changelog are cleared
    // because they could stem from an earlier online check and would not belong to this package.
    selectedAsset = chosen;
    remoteVersion = newest->version;
    remoteChannel.clear();
    changelogUrl.clear();
    if (askUser && !askCatalogueUpdate(*newest))
        return true;
    return waitForCatalogueDownload(url, chosen.sha256);
}

// Writes errorOut only on a network error. An empty body with no error text thus means that the
// server answered with nothing.
QByteArray DownloadBinary::getBlocking(QNetworkAccessManager *manager, const QUrl &url, QString *errorOut)
{
    QNetworkReply *r =
        manager->get(updateRequest(url, kBlockingGetTimeoutMs, QCoreApplication::applicationVersion()));
    waitForReply(r);
    QByteArray body;
    if (r->error() == QNetworkReply::NoError)
        body = r->readAll();
    else if (errorOut)
        *errorOut = replyErrorString(r);
    r->deleteLater();
    return body;
}

// Makes two requests, first the folder listing and then the STABLE index of the chosen track,
// whatever the build's own stage. The result holds the newest release for all platforms, or no
// value if any step fails.
std::optional<QList<UpdateAsset>> DownloadBinary::fetchOnlineList()
{
    const Http_singleton *context = Http_singleton::instance();
    const QString id = appId.isEmpty() ? context->displayProductName() : appId;
    const QUrl folder = appendToPath(QUrl::fromUserInput(context->updateBaseUrl()), productFolder(id));
    logMessage(QStringLiteral("[INFO] Download Binary :: online list :: GET %1").arg(folder.toString()));

    QString error;
    const QByteArray listing = getBlocking(network, folder, &error);
    if (listing.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: online list :: listing vide :: %1").arg(error));
        return std::nullopt;
    }
    QStringList trackNames = parseTrackListing(listing);
    trackNames.removeDuplicates();
    // chooseOwnTrack relies on ascending order, so the sort has to come first.
    std::sort(trackNames.begin(), trackNames.end(), &DownloadBinary::trackLess);
    const QString track = chooseOwnTrack(trackNames, trackOf(currentVersion));
    if (track.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: online list :: aucun track utilisable"));
        return std::nullopt;
    }
    const QByteArray index = getBlocking(network, appendToPath(folder, track + "/STABLE/index.json"), &error);
    if (index.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: online list :: index STABLE vide :: %1").arg(error));
        return std::nullopt;
    }
    const QList<UpdateAsset> packages = parseIndexAssets(index);
    if (packages.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: online list :: pas d'assets STABLE pour track %1").arg(track));
        return std::nullopt;
    }
    const UpdateAsset *newest = &newestOf(packages);
    QList<UpdateAsset> result;
    // Keeps each downloadable package that shares the newest key. The changelog is listed like a
    // package in the index but is not one.
    for (const UpdateAsset &asset : packages)
        if (asset.name.compare(QLatin1String("CHANGELOG.md"), Qt::CaseInsensitive) != 0 &&
            sameVersionKey(versionKeyOf(asset), versionKeyOf(*newest)) && asset.url.isValid())
            result << asset;
    if (result.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: online list :: aucune URL valide pour la dernière version"));
        return std::nullopt;
    }
    logMessage(QStringLiteral("[INFO] Download Binary :: online list :: %1 asset(s) version %2 (track %3)")
                   .arg(result.size())
                   .arg(result.first().versionText.isEmpty() ? result.first().version.toString() : result.first().versionText,
                        track));
    return result;
}
