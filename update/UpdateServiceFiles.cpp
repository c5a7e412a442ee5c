// Readers of the update service's files: the track listing, the index of a
// track and channel, its change-log address and the upgrade marker. Pure
// functions of the bytes: what they cannot read gives an empty result.
#include "update/UpdateServiceFiles.h"

#include "update/ReleaseRules.h"

#include <QCryptographicHash>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace {

// The three ways a listing names a track: a link to a sub-folder, the
// visible text of such a link, an object key of an object-store listing.
const QList<QRegularExpression> &listingPatterns()
{
    // Compiled once, on the first call. Group 1 of each pattern is the track without its slash,
    // and parseTrackListing reads that group whichever pattern matched.
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(R"(href=['"](\d+\.\d+)/['"])", QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(R"(>(\d+\.\d+)/<)", QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(R"(<Key>(\d+\.\d+)/</Key>)", QRegularExpression::CaseInsensitiveOption),
    };
    return patterns;
}

QString typeOf(const QJsonObject &object)
{
    return object.value("type").toString();
}

// An object whose type is missing or not a string compares as empty text, so it matches none of
// the types asked for here.
bool typeIs(const QJsonObject &object, const char *type)
{
    return typeOf(object).compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
}

// Takes what follows the last dot, in lower case: "tool.tar.GZ" gives "gz". A name without a dot,
// or ending in one, gives an empty suffix.
QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Accepts the size as a JSON number or as decimal text, so 2048 and "2048" give the same result.
// Text with anything more, such as "12 MB", counts as 0, the same as a missing size.
qint64 sizeOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toInteger();
    if (!value.isString())
        return 0;
    bool ok = false;
    const qint64 size = value.toString().toLongLong(&ok, 10);
    return ok ? size : 0;
}

// Tolerant mode repairs small slips such as an unencoded space. Empty text still gives an invalid
// URL, which is how the callers recognise a missing address.
QUrl lenientUrl(const QString &text)
{
    return QUrl(text, QUrl::TolerantMode);
}

// Shared by the array index and packageOfObject. An empty indexVersion makes the package's own
// name the source of its version, and an invalid releasedAt leaves the asset's default in place.
UpdateAsset packageFromObject(const QJsonObject &object, const QString &indexVersion, const QDateTime &releasedAt)
{
    UpdateAsset asset;
    asset.name = object.value("name").toString();
    asset.url = lenientUrl(object.value("url").toString());
    asset.size = sizeOf(object.value("size"));
    asset.arch = object.value("arch").toString();
    asset.sha256 = object.value("sha256").toString();
    asset.id = object.value("id").toString();
    asset.idSha256 = object.value("id_sha256").toString();
    asset.suffix = suffixOf(asset.name);

    const QString slug = object.value("slug").toString();
    // The slug only fills gaps: an explicit arch or id wins over it, and a negative ltsNumber is
    // taken as not yet set.
    if (!slug.isEmpty()) {
        if (asset.arch.isEmpty())
            asset.arch = ReleaseRules::platformFromSlug(slug);
        if (asset.ltsNumber < 0)
            asset.ltsNumber = ReleaseRules::ubuntuReleaseFromSlug(slug);
        if (asset.id.isEmpty())
            asset.id = slug;
    }

    // Runs after the name is filled in, since versionFromName() has only the asset itself to read
    // from.
    if (indexVersion.isEmpty())
        asset.versionFromName();
    else
        asset.versionFromText(indexVersion);
    if (releasedAt.isValid())
        asset.releasedAt = releasedAt;
    return asset;
}

std::optional<QJsonObject> firstMetadata(const QJsonArray &array)
{
    for (const QJsonValue &value : array) {
        if (value.isObject() && typeIs(value.toObject(), "metadata"))
            return value.toObject();
    }
    return std::nullopt;
}

// Works in two passes: the metadata is looked up first, so its version and release time reach
// packages listed before it as well as after it.
QList<UpdateAsset> assetsOfArray(const QJsonArray &array)
{
    // Only the first metadata object counts.
    const std::optional<QJsonObject> metadata = firstMetadata(array);
    const QString indexVersion = metadata ? metadata->value("version").toString() : QString();
    const QDateTime releasedAt =
        metadata ? QDateTime::fromString(metadata->value("released_at").toString(), Qt::ISODateWithMs) : QDateTime();

    QList<UpdateAsset> assets;
    assets.reserve(array.size());
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        // toObject() gives an empty object for a value of another kind, so the conversion above is
        // harmless before this test. Metadata and changelog entries describe the release and are
        // not packages.
        if (!value.isObject() || typeIs(object, "metadata") || typeIs(object, "changelog"))
            continue;
        UpdateAsset asset = packageFromObject(object, indexVersion, releasedAt);
        if (asset.url.isValid())
            assets << std::move(asset);
    }
    return assets;
}

// The single-object form: one package with a name, an address, a digest
// and a version, and no platform tag.
UpdateAsset assetOfObject(const QJsonObject &object)
{
    UpdateAsset asset;
    asset.name = object.value("name").toString();
    asset.url = lenientUrl(object.value("url").toString());
    asset.sha256 = object.value("sha256").toString();
    asset.versionText = object.value("version").toString();
    // Uses the path rather than the whole address, so a query is not taken for part of the suffix:
    // "/a/tool.deb?x=1" gives "deb".
    asset.suffix = suffixOf(asset.name.isEmpty() ? asset.url.path() : asset.name);
    asset.version = ReleaseRules::parseLeadingVersion(asset.versionText);
    asset.buildStamp = ReleaseRules::parseBuildStamp(asset.versionText);
    return asset;
}

} // namespace

// Results come pattern by pattern, not in track order, and are not made unique: a link whose
// target and visible text both name 1.2 adds "1.2" twice.
QStringList UpdateServiceFiles::parseTrackListing(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QStringList found;
    for (const QRegularExpression &pattern : listingPatterns()) {
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QString track = it.next().captured(1);
            if (ReleaseRules::isTrackName(track))
                found << track;
        }
    }
    return found;
}

UpdateAsset UpdateServiceFiles::packageOfObject(const QJsonObject &object)
{
    UpdateAsset asset = packageFromObject(object, QString(), QDateTime());
    // packageFromObject takes the suffix from the name alone, so a package without a name gets it
    // from its address here.
    if (asset.name.isEmpty())
        asset.suffix = suffixOf(asset.url.path());
    return asset;
}

QList<UpdateAsset> UpdateServiceFiles::parseIndexAssets(const QByteArray &bytes)
{
    // Bytes that are not valid JSON give a null document, which is neither array nor object and so
    // ends in the empty list.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isArray())
        return assetsOfArray(doc.array());
    if (doc.isObject())
        return {assetOfObject(doc.object())};
    return {};
}

QUrl UpdateServiceFiles::parseChangelogUrl(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isArray())
        return {};
    const QJsonArray array = doc.array();
    // The search of the metadata ends at its first object, valid address
    // or not.
    if (const std::optional<QJsonObject> metadata = firstMetadata(array)) {
        const QUrl url = lenientUrl(metadata->value("changelog_url").toString());
        if (url.isValid())
            return url;
    }
    // Reached when there is no metadata object or its address is invalid. An entry that matches
    // but has no valid address is passed over, and the search goes on to the next one.
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        if (!value.isObject())
            continue;
        const bool entry = typeIs(object, "changelog") ||
                           object.value("name").toString().compare("CHANGELOG.md", Qt::CaseInsensitive) == 0;
        const QUrl url = lenientUrl(object.value("url").toString());
        if (entry && url.isValid())
            return url;
    }
    return {};
}

QString UpdateServiceFiles::parseUpgradeTarget(const QByteArray &bytes, const QStringList &knownTracks,
                                               const QString &currentTrack)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QString target = doc.object().value("upgrade_to").toString().trimmed();
    // The target must be a well-formed track, be among the known ones and rank after the current
    // track. With "1.2" current and "1.2" and "1.4" known, "1.4" is accepted, while "1.6" is
    // refused as unknown.
    if (target.isEmpty() || !ReleaseRules::isTrackName(target) || !knownTracks.contains(target) ||
        !ReleaseRules::trackLess(currentTrack, target))
        return {};
    return target;
}

QString UpdateServiceFiles::productFolder(QString id)
{
    // Spaces go before hashing, so the digest and the visible part of the folder name come from
    // the same text: "My App" is hashed and written as "MyApp". Letter case is kept and changes
    // the digest.
    id.remove(QLatin1Char(' '));
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(digest.left(5)) + "_" + id + "/";
}

QUrl UpdateServiceFiles::appendToPath(QUrl base, const QString &relative)
{
    // Read and written back decoded, so a "%" or "?" in either part stays a literal path character
    // and is encoded once. "/repo" with "1.2/" becomes "/repo/1.2/"; the slash is added only when
    // base lacks it.
    QString path = base.path(QUrl::FullyDecoded);
    if (!path.endsWith('/'))
        path += '/';
    base.setPath(path + relative, QUrl::DecodedMode);
    return base;
}
