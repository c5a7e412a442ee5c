/*
 * Builds the form and token for an apps-list query and turns the answer into download addresses.
 * parseAppsList() fills an AppsList whose three lists share one index. takeDownloadUrls() walks
 * them by that index, asks packageUrl() for each address, adds the token where allowed and drops
 * repeats. No state is kept between calls, apart from constant regular expressions compiled on
 * first use.
 */
#include "update/CatalogueRules.h"

#include "app/base/Logging.h"
#include "update/UpdateServiceFiles.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <utility>

namespace {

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
    // An address without a port takes its scheme's default, so an https address with :443 and one
    // with no port count as the same origin.
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The catalogue's token goes only where the list itself was asked.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

} // namespace

QString CatalogueRules::maskToken(const QString &text)
{
    // The first group is put back by \1 and the digits after it become "…": token=0123456789ab
    // reads token=01234567….
    static const QRegularExpression re(QStringLiteral("(token=[0-9a-fA-F]{8})[0-9a-fA-F]+"));
    QString out = text;
    return out.replace(re, QStringLiteral("\\1…"));
}

int CatalogueRules::ltsNumberOf(const QString &text)
{
    // Takes the first two digits that stand directly before LTS, in either case: "22LTS" gives 22.
    // No match gives -1, as 0 is a possible result for "00LTS".
    static const QRegularExpression re(QStringLiteral("(\\d{2})LTS"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString CatalogueRules::catalogueToken(const QString &constant, const QString &appId, const QString &appVersion,
                                       const QString &stage)
{
    // The four texts are joined without separators, so their order is part of the token: swapping
    // two that differ generally gives another hash.
    const QByteArray input = (constant + appId + appVersion + stage).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString CatalogueRules::appsListQuery(const QString &appId, const QString &appVersion, const QString &stage,
                                      const QString &token)
{
    const std::pair<const char *, const QString *> items[] = {
        {"app_id", &appId}, {"app_version", &appVersion}, {"app_stage", &stage}, {"token", &token}};
    // Fully percent-encoded: a "+" or "&" in a value stays data.
    QString text;
    // The fields go out in the order of the array. A stage of "a b" is written as app_stage=a%20b.
    for (const auto &[key, value] : items) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        text += QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(*value));
    }
    return text;
}

CatalogueRules::AppsListRead CatalogueRules::parseAppsList(const QByteArray &body, const QString &platform,
                                                           AppsList &out)
{
    // Cleared before the first return, so a caller that reuses the object finds no packages of an
    // earlier answer when this one is empty, invalid or refused.
    out = AppsList();
    if (body.isEmpty())
        return AppsListRead::Empty;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return AppsListRead::InvalidJson;
    const QJsonObject object = doc.object();
    if (!returnCodeIsSuccess(object.value(QLatin1String("ztreturncode"))))
        return AppsListRead::Refused;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // QJsonObject keeps its keys sorted as text: "10" comes before "2".
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Packages sit under keys made of digits only. Other keys, such as the return code, and
        // digit keys whose value is not an object are passed over without failing the answer.
        if (!digits.match(it.key()).hasMatch() || !it.value().isObject())
            continue;
        const QJsonObject package = it.value().toObject();
        const UpdateAsset asset = UpdateServiceFiles::packageOfObject(package);
        if (!platform.isEmpty() && platform.compare(asset.arch, Qt::CaseInsensitive) != 0)
            continue;
        // The three lists grow together, one entry each per package. Adding to just one would pair
        // a package with another's link in takeDownloadUrls().
        out.packages << asset;
        out.links << package.value(QLatin1String("download_link")).toString();
        out.urls << asset.url;
    }
    // Accepted says that the answer was read, not that it held packages: the lists are empty when
    // no entry passed the platform filter.
    return AppsListRead::Accepted;
}

QUrl CatalogueRules::packageUrl(const QUrl &listUrl, const QString &link, const QUrl &url)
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
    // The link has priority. The base keeps only scheme, host and port, so "/pkg/a.deb" lands at
    // the root of the list's server whatever the list's own path was, while an absolute link
    // replaces the base altogether.
    if (!link.isEmpty()) {
        const QUrl base =
            listUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        result = offered(base.resolved(QUrl(link, QUrl::TolerantMode)));
    }
    // Reached with an empty result when there is no link and also when the link was refused, so a
    // link of another scheme still leaves the package its url.
    if (!result.isValid())
        result = offered(url);
    return result;
}

QList<QUrl> CatalogueRules::takeDownloadUrls(const QUrl &listUrl, const AppsList &list, const QString &token,
                                             bool appendToken, QList<UpdateAsset> &packages)
{
    QList<QUrl> urls;
    packages.clear();
    // A hashed set: a list of many packages must not cost its square here.
    QSet<QString> seen;
    seen.reserve(list.packages.size());
    for (qsizetype i = 0; i < list.packages.size(); ++i) {
        QUrl url = packageUrl(listUrl, list.links.at(i), list.urls.at(i));
        if (!url.isValid())
            continue;
        // The token is added before the comparison with seen, so repeats are judged on the final
        // address. An address that already has a token item keeps its own.
        if (appendToken && sameOrigin(url, listUrl)) {
            QUrlQuery query(url);
            if (!query.hasQueryItem(QStringLiteral("token"))) {
                query.addQueryItem(QStringLiteral("token"), token);
                url.setQuery(query);
            }
        }
        const QString text = url.toString(QUrl::FullyEncoded);
        // The first package with an address wins. Skipping both appends together keeps urls and
        // packages the same length, with entry i of one belonging to entry i of the other.
        if (seen.contains(text))
            continue;
        seen.insert(text);
        urls << url;
        packages << list.packages.at(i);
    }
    return urls;
}
