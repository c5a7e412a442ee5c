#pragma once

#include "update/UpdateAsset.h"
#include "update/UpdateVersionKey.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVersionNumber>

// The rules of releases: version texts and build stamps, release times and
// the order of version keys, platform tags, tracks, and the choice of the
// package to install among those of an index. Pure functions of their
// arguments (the package choice also reads the portable-build flag and the
// program's folder); the regular expressions are compiled once and kept.
class ReleaseRules
{
public:
    static QVersionNumber parseLeadingVersion(const QString &text);
    static qint64 parseBuildStamp(const QString &text);
    static qint64 releaseKey(const QDateTime &releasedAt, qint64 buildStamp);
    static UpdateVersionKey versionKeyOf(const UpdateAsset &asset);
    static int compareVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b);
    static bool sameVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b);
    // The first package with the greatest version key; packages is not empty.
    static const UpdateAsset &newestOf(const QList<UpdateAsset> &packages);
    static QString hostPlatformTag();
    static QString platformFromSlug(const QString &slug);
    static int ubuntuReleaseFromSlug(const QString &slug);
    static bool isTrackName(const QString &text);
    static QString trackOf(const QVersionNumber &version);
    static bool trackLess(const QString &a, const QString &b);
    static int packageKindRank(const UpdateAsset &asset, bool portable, bool binFolder);
    // nameFilter: kept are the packages whose name or id it matches, unless
    // none does or its pattern is empty.
    static UpdateAsset selectPlatformAsset(const QList<UpdateAsset> &assets, const QRegularExpression &nameFilter);
    static QString formatBuildStamp(qint64 stamp);
    // Decimal digits read as a build stamp; -1 when they are no number.
    static qint64 stampFromDigits(const QString &digits);
};
