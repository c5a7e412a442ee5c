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
#include <QUrlQuery>

#include <utility>

#include <algorithm>

namespace {

constexpr int kCatalogueUpdateTimeoutMs = 2000;
constexpr int kBlockingGetTimeoutMs = 15000;

// The deployment setting that holds the catalogue constant shared with the
// service (64 lower-case hexadecimal characters).
const char kCatalogueConstantKey[] = "update/catalogue_constant";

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
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The first package with the greatest version key.
static const UpdateAsset &newestOf(const QList<UpdateAsset> &packages)
{
    const UpdateAsset *newest = &packages.first();
    for (const UpdateAsset &asset : packages)
        if (DownloadBinary::compareVersionKey(DownloadBinary::versionKeyOf(asset),
                                              DownloadBinary::versionKeyOf(*newest)) > 0)
            newest = &asset;
    return *newest;
}

QString DownloadBinary::maskToken(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("(token=[0-9a-fA-F]{8})[0-9a-fA-F]+"));
    QString out = text;
    return out.replace(re, QStringLiteral("\\1…"));
}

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

QString DownloadBinary::majorAssetName() const
{
    if (!majorAsset)
        return {};
    return majorAsset->name.isEmpty() ? majorAsset->url.fileName() : majorAsset->name;
}

void DownloadBinary::setCurrentVersion(const QString &text)
{
    currentVersionText = text;
    currentVersion = parseLeadingVersion(text);
    currentBuildStamp = parseBuildStamp(text);
}

QString DownloadBinary::catalogueToken(const QString &constant, const QString &appId, const QString &appVersion,
                                       const QString &stage)
{
    const QByteArray input = (constant + appId + appVersion + stage).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString DownloadBinary::appsListQuery(const QString &appId, const QString &appVersion, const QString &stage,
                                      const QString &token)
{
    const std::pair<const char *, const QString *> items[] = {
        {"app_id", &appId}, {"app_version", &appVersion}, {"app_stage", &stage}, {"token", &token}};
    // Fully percent-encoded: a "+" or "&" in a value stays data.
    QString text;
    for (const auto &[key, value] : items) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        text += QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(*value));
    }
    return text;
}

DownloadBinary::AppsListRead DownloadBinary::parseAppsList(const QByteArray &body, const QString &platform,
                                                           AppsList &out)
{
    out = AppsList();
    if (body.isEmpty())
        return AppsListRead::Empty;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return AppsListRead::InvalidJson;
    const QJsonObject object = doc.object();
    if (object.value(QLatin1String("ztreturncode")).toInt(0) != 0)
        return AppsListRead::Refused;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // QJsonObject keeps its keys sorted as text: "10" comes before "2".
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!digits.match(it.key()).hasMatch() || !it.value().isObject())
            continue;
        const QJsonObject package = it.value().toObject();
        const UpdateAsset asset = packageOfObject(package);
        if (!platform.isEmpty() && platform.compare(asset.arch, Qt::CaseInsensitive) != 0)
            continue;
        out.packages << asset;
        out.links << package.value(QLatin1String("download_link")).toString();
        out.urls << asset.url;
    }
    return AppsListRead::Accepted;
}

QUrl DownloadBinary::packageUrl(const QUrl &listUrl, const QString &link, const QUrl &url)
{
    QUrl result;
    if (!link.isEmpty()) {
        QUrl base = listUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
        result = base.resolved(QUrl(link, QUrl::TolerantMode));
    }
    if (!result.isValid())
        result = url;
    if (!result.isValid() || result.scheme().isEmpty())
        return QUrl();
    return result;
}

QString DownloadBinary::catalogueAppId() const
{
    const QString id = appId.isEmpty() ? Http_singleton::instance()->displayProductName() : appId;
    return productFolder(id).chopped(1);
}

QString DownloadBinary::catalogueTrack() const
{
    return trackOf(currentVersion);
}

bool DownloadBinary::postAppsList(const QUrl &listUrl, int timeoutMs, bool platformFilter, const QString &stage,
                                  AppsList &out, QString &token)
{
    out = AppsList();
    token.clear();
    const QString constant = catalogueConstant();
    if (constant.isEmpty()) {
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: no catalogue constant (%2)")
                       .arg(stage, QLatin1String(kCatalogueConstantKey)));
        return false;
    }
    const QString id = catalogueAppId();
    const QString track = catalogueTrack();
    token = catalogueToken(constant, id, track, stage);
    const QString form = appsListQuery(id, track, stage, token);
    QUrl url = listUrl;
    url.setQuery(form, QUrl::StrictMode);

    QNetworkRequest request = updateRequest(url, timeoutMs, currentVersionText);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    logMessage(QStringLiteral("[INFO] Download Binary :: ztapps list :: send POST %1 :: %2 -- %3")
                   .arg(stage, maskToken(url.toString(QUrl::FullyEncoded)), maskToken(form)));
    QNetworkReply *r = network->post(request, form.toUtf8());
    waitForReply(r);
    const QByteArray body = r->isOpen() ? r->readAll() : QByteArray();
    const QNetworkReply::NetworkError error = r->error();
    const QString errorText = maskToken(replyErrorString(r));
    r->deleteLater();
    logMessage(QStringLiteral("[INFO] Download Binary :: ztapps list :: POST %1 :: body %2")
                   .arg(stage, maskToken(QString::fromUtf8(body))));

    if (error != QNetworkReply::NoError) {
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: error %2").arg(stage, errorText));
        return false;
    }
    switch (parseAppsList(body, platformFilter ? hostPlatformTag() : QString(), out)) {
    case AppsListRead::Empty:
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: empty body").arg(stage));
        return false;
    case AppsListRead::InvalidJson:
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: invalid JSON").arg(stage));
        return false;
    case AppsListRead::Refused:
        logMessage(QStringLiteral("[WARN] Download Binary :: ztapps list :: POST %1 :: ztreturncode != 0").arg(stage));
        return false;
    case AppsListRead::Accepted:
        break;
    }
    return !out.packages.isEmpty();
}

std::optional<QList<QUrl>> DownloadBinary::fetchAppsList(const QString &listUrl, QList<UpdateAsset> &packages,
                                                         bool platformFilter, bool appendToken,
                                                         bool fallbackToStable, int timeoutMs)
{
    return fetchAppsList(QUrl::fromUserInput(listUrl), packages, platformFilter, appendToken, fallbackToStable,
                         timeoutMs);
}

std::optional<QList<QUrl>> DownloadBinary::fetchAppsList(const QUrl &listUrl, QList<UpdateAsset> &packages,
                                                         bool platformFilter, bool appendToken,
                                                         bool fallbackToStable, int timeoutMs)
{
    const QString stage = currentBuildStamp > 0 ? QStringLiteral("TESTING") : QStringLiteral("STABLE");
    AppsList list;
    QString token;
    bool ok = postAppsList(listUrl, timeoutMs, platformFilter, stage, list, token);
    if (!ok && stage == QLatin1String("TESTING") && fallbackToStable)
        ok = postAppsList(listUrl, timeoutMs, platformFilter, QStringLiteral("STABLE"), list, token);
    if (!ok)
        return std::nullopt;

    QList<QUrl> urls;
    QList<UpdateAsset> taken;
    QStringList seen;
    for (qsizetype i = 0; i < list.packages.size(); ++i) {
        QUrl url = packageUrl(listUrl, list.links.at(i), list.urls.at(i));
        if (!url.isValid())
            continue;
        if (appendToken) {
            QUrlQuery query(url);
            if (!query.hasQueryItem(QStringLiteral("token"))) {
                query.addQueryItem(QStringLiteral("token"), token);
                url.setQuery(query);
            }
        }
        const QString text = url.toString(QUrl::FullyEncoded);
        if (seen.contains(text))
            continue;
        seen << text;
        urls << url;
        taken << list.packages.at(i);
    }
    packages = taken;
    if (urls.isEmpty())
        return std::nullopt;
    return urls;
}

bool DownloadBinary::askCatalogueUpdate(const UpdateAsset &newest)
{
    QString text = tr("Version actuelle : %1\nVersion disponible : %2").arg(currentVersionLabel(), newest.version.toString());
    if (selectedAsset->buildStamp > 0)
        text += " (" + tr(" %1").arg(formatBuildStamp(selectedAsset->buildStamp)) + ")";
    const QString name = assetName();
    if (!name.isEmpty())
        text += tr("\nFichier : %1").arg(name);
    text += tr("\nTaille : %1").arg(selectedAsset->size > 0 ? formatByteSize(selectedAsset->size) : tr("inconnue"));
    if (!selectedAsset->arch.isEmpty())
        text += tr("\nPlateforme : %1").arg(selectedAsset->arch);

    QMessageBox box(QMessageBox::Question, tr("Mise à jour disponible"), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent);
    box.setObjectName(QStringLiteral("catalogueUpdateQuestion"));
    box.setInformativeText(tr("Télécharger et installer maintenant ?"));
    if (!selectedAsset->sha256.isEmpty())
        box.setDetailedText(tr("SHA-256 : %1").arg(selectedAsset->sha256));
    if (box.layout())
        box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    return box.exec() == QMessageBox::Yes;
}

bool DownloadBinary::waitForCatalogueDownload(const QUrl &url, const QString &sha256)
{
    bool result = true;
    bool ended = false;
    QEventLoop loop;
    const auto finish = [&](bool value) {
        result = value;
        ended = true;
        loop.quit();
    };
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
    disconnect(done);
    disconnect(failedDownload);
    disconnect(failedDigest);
    return result;
}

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
    if (compareVersionKey(versionKeyOf(*newest), ownVersionKey()) <= 0) {
        logMessage(QStringLiteral("[INFO] Auto Update :: ztapps :: remote <= current → skip"));
        return true;
    }

    QList<UpdateAsset> candidates;
    for (const UpdateAsset &asset : packages)
        if (sameVersionKey(versionKeyOf(asset), versionKeyOf(*newest)))
            candidates << asset;
    const UpdateAsset chosen = selectPlatformAsset(candidates.isEmpty() ? packages : candidates);

    QUrl url = urls->first();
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

    selectedAsset = chosen;
    remoteVersion = newest->version;
    remoteChannel.clear();
    changelogUrl.clear();
    if (askUser && !askCatalogueUpdate(*newest))
        return true;
    return waitForCatalogueDownload(url, chosen.sha256);
}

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
