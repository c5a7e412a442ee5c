// Release records and version keys: version texts, build stamps, release
// times, platform tags, tracks and the choice of the package to install.
#include "update/ReleaseRules.h"

#include "app/base/Http_singleton.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace {

// Each pattern is compiled once and kept for the life of the process.
const QRegularExpression &leadingVersionPattern()
{
    // One to three numbers at the start: "2.4.1.DEV202401021530" gives 2.4.1, and a fourth number
    // is left out.
    static const QRegularExpression re(R"(^(\d+(?:\.\d+){0,2}))");
    return re;
}

const QRegularExpression &upperDevStampPattern()
{
    // Found anywhere in the text, in upper case only, with exactly twelve digits read.
    static const QRegularExpression re(R"(DEV(\d{12}))");
    return re;
}

const QRegularExpression &channelStampPattern()
{
    // The clock part is optional: "-dev.20240102.1530" gives a day and a time, "-testing.20240102"
    // only a day.
    static const QRegularExpression re(R"(-(?:dev|testing|proto)\.(\d{8})(?:\.(\d{4}))?)",
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &ubuntuPattern()
{
    static const QRegularExpression re(R"(ubuntu(\d{2}))", QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &trackPattern()
{
    // Exactly two numbers: "2.4" is a track, "2.4.1" and "v2.4" are not.
    static const QRegularExpression re(R"(^\d+\.\d+$)");
    return re;
}

// The stamp's twelve digits as a UTC wall-clock time; invalid when they are
// no date and time.
QDateTime stampDateTime(qint64 stamp)
{
    const QString digits = QString::number(stamp);
    // The number is not padded, so -1 or a stamp with fewer digits has another length and is
    // refused here.
    if (digits.size() != 12)
        return {};
    const QDate date = QDate::fromString(digits.left(8), "yyyyMMdd");
    const QTime time = QTime::fromString(digits.mid(8), "hhmm");
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

bool binFolder()
{
    // Looks at the executable's own folder and not at the working directory.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).dirName();
    return folder.compare("bin", Qt::CaseInsensitive) == 0;
}

} // namespace

qint64 ReleaseRules::stampFromDigits(const QString &digits)
{
    bool ok = false;
    const qint64 stamp = digits.toLongLong(&ok, 10);
    // Only the number is checked here, not the calendar: 202413010000 passes, and releaseKey later
    // gives -1 for it because there is no month 13.
    return ok ? stamp : -1;
}

QVersionNumber ReleaseRules::parseLeadingVersion(const QString &text)
{
    const QRegularExpressionMatch m = leadingVersionPattern().match(text);
    // Without a leading number the whole text goes to Qt's parser, which gives a null version for
    // it.
    return QVersionNumber::fromString(m.hasMatch() ? m.captured(1) : text);
}

// The upper-case DEV form is tried first, then the channel form, where a missing clock counts as
// midnight: "-testing.20240102" gives 202401020000 and "-testing.20240102.1530" gives
// 202401021530.
qint64 ReleaseRules::parseBuildStamp(const QString &text)
{
    const QRegularExpressionMatch upper = upperDevStampPattern().match(text);
    if (upper.hasMatch())
        return stampFromDigits(upper.captured(1));
    const QRegularExpressionMatch channel = channelStampPattern().match(text);
    if (!channel.hasMatch())
        return -1;
    const QString clock = channel.captured(2);
    return stampFromDigits(channel.captured(1) + (clock.isEmpty() ? QStringLiteral("0000") : clock));
}

// Seconds since 1970 in UTC, from the release date if valid, else from the stamp: 197001020000
// gives 86400. When neither can be read the key is -1, which sorts before a release dated after
// 1970.
qint64 ReleaseRules::releaseKey(const QDateTime &releasedAt, qint64 buildStamp)
{
    if (releasedAt.isValid())
        return releasedAt.toUTC().toSecsSinceEpoch();
    if (buildStamp <= 0)
        return -1;
    const QDateTime stamped = stampDateTime(buildStamp);
    return stamped.isValid() ? stamped.toSecsSinceEpoch() : -1;
}

const UpdateAsset &ReleaseRules::newestOf(const QList<UpdateAsset> &packages)
{
    // The strict comparison keeps the earlier of two equal packages. The result refers into the
    // list, so the list must outlive it.
    const UpdateAsset *newest = &packages.first();
    for (const UpdateAsset &asset : packages)
        if (compareVersionKey(versionKeyOf(asset), versionKeyOf(*newest)) > 0)
            newest = &asset;
    return *newest;
}

UpdateVersionKey ReleaseRules::versionKeyOf(const UpdateAsset &asset)
{
    return UpdateVersionKey{releaseKey(asset.releasedAt, asset.buildStamp), asset.version};
}

int ReleaseRules::compareVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b)
{
    // The version decides first: 2.10.0 is newer than 2.9.0 even if it was released earlier. The
    // release time only separates equal versions, such as two test builds of 2.4.1.
    const int byVersion = QVersionNumber::compare(a.version, b.version);
    if (byVersion != 0)
        return byVersion < 0 ? -1 : 1;
    if (a.releaseKey == b.releaseKey)
        return 0;
    return a.releaseKey < b.releaseKey ? -1 : 1;
}

bool ReleaseRules::sameVersionKey(const UpdateVersionKey &a, const UpdateVersionKey &b)
{
    // Used to gather the packages of one release, so version, number of segments and release time
    // must all agree.
    return a.version.segmentCount() == b.version.segmentCount() && a.version == b.version &&
           a.releaseKey == b.releaseKey;
}

// Fixed when the program is built; a system that is neither Windows nor macOS counts as Linux.
QString ReleaseRules::hostPlatformTag()
{
    // The running program's own platform, so that a build for one system is
    // never offered another system's package.
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows/64");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Macos/64");
#else
    return QStringLiteral("linux/64");
#endif
}

QString ReleaseRules::platformFromSlug(const QString &slug)
{
    const QString lower = slug.toLower();
    if (lower.startsWith("windows-"))
        return QStringLiteral("Windows/64");
    if (lower.startsWith("macos-"))
        return QStringLiteral("Macos/64");
    if (lower.startsWith("linux-"))
        return QStringLiteral("linux/64");
    // An unknown slug gives an empty tag, which selectPlatformAsset matches to no host.
    return {};
}

int ReleaseRules::ubuntuReleaseFromSlug(const QString &slug)
{
    // "linux-ubuntu22.04" gives 22: only the two digits right after the word are read.
    const QRegularExpressionMatch m = ubuntuPattern().match(slug);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool ReleaseRules::isTrackName(const QString &text)
{
    return trackPattern().match(text).hasMatch();
}

QString ReleaseRules::trackOf(const QVersionNumber &version)
{
    // A missing segment reads as 0, so version 3 belongs to track "3.0" and a null version to
    // "0.0".
    return QString("%1.%2").arg(version.segmentAt(0)).arg(version.segmentAt(1));
}

bool ReleaseRules::trackLess(const QString &a, const QString &b)
{
    // Compared as numbers, since as plain text "1.10" would come before "1.9".
    return QVersionNumber::fromString(a + ".0") < QVersionNumber::fromString(b + ".0");
}

// The greater rank wins. Not portable: exe 2, plain zip 1, launcher zip 0. Portable: plain zip 2,
// exe 1, and a launcher zip 3 when the program runs from a bin folder, else 0. Other suffixes rank
// 0.
int ReleaseRules::packageKindRank(const UpdateAsset &asset, bool portable, bool binFolder)
{
    const bool launcher =
        asset.name.contains("launcher", Qt::CaseInsensitive) || asset.id.contains("launcher", Qt::CaseInsensitive);
    if (asset.suffix == QLatin1String("zip")) {
        if (!portable)
            return launcher ? 0 : 1;
        if (launcher)
            return binFolder ? 3 : 0;
        return 2;
    }
    if (asset.suffix == QLatin1String("exe"))
        return portable ? 1 : 2;
    return 0;
}

UpdateAsset ReleaseRules::selectPlatformAsset(const QList<UpdateAsset> &assets, const QRegularExpression &nameFilter)
{
    QList<UpdateAsset> kept;
    for (const UpdateAsset &asset : assets) {
        if (asset.arch.compare(hostPlatformTag(), Qt::CaseInsensitive) == 0)
            kept << asset;
    }
    // The default asset has an invalid URL, which is how judgeIndex recognises that nothing fits.
    if (kept.isEmpty())
        return {};

    if (nameFilter.isValid() && !nameFilter.pattern().isEmpty()) {
        QList<UpdateAsset> matching;
        for (const UpdateAsset &asset : kept) {
            if (nameFilter.match(asset.name).hasMatch() || nameFilter.match(asset.id).hasMatch())
                matching << asset;
        }
        if (!matching.isEmpty())
            kept = matching;
    }

    const bool portable = Http_singleton::instance()->isPortableBuild();
    const bool inBin = binFolder();
    const UpdateAsset *best = &kept.first();
    int bestRank = packageKindRank(*best, portable, inBin);
    for (const UpdateAsset &asset : kept) {
        const int rank = packageKindRank(asset, portable, inBin);
        // The kind comes before the version: for a build that is not portable, an exe (2) beats a
        // newer zip (1). The version key decides only between equal ranks, and on a full tie the
        // first listed stays.
        if (rank > bestRank || (rank == bestRank && compareVersionKey(versionKeyOf(asset), versionKeyOf(*best)) > 0)) {
            best = &asset;
            bestRank = rank;
        }
    }
    return *best;
}

QString ReleaseRules::formatBuildStamp(qint64 stamp)
{
    const QDateTime stamped = stampDateTime(stamp);
    // A stamp that is no date is shown as its digits. A valid one, such as 202401021530, is shown
    // as 2024-01-02 15:30, with no shift to local time.
    if (!stamped.isValid())
        return QString::number(stamp);
    return QLocale().toString(stamped, "yyyy-MM-dd HH:mm");
}
