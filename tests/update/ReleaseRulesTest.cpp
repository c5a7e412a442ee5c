// Version texts, build stamps, release keys and their order, platform tags,
// tracks, package ranks and the choice of the package for this platform.
#include "update/DownloadBinary.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Text with no leading number gives a null QVersionNumber, so an empty expected version in a table
// stands for "no version found".
QVersionNumber v(const char *text)
{
    return QVersionNumber::fromString(QString::fromLatin1(text));
}

// Qt::ISODate honours a trailing Z or an offset such as +01:00. Text with neither would be read as
// local time and make the expected keys depend on the machine.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Sets just the fields that ranking and selection are tested on. Build stamp and release time keep
// their defaults, so two packages made here differ in age by version alone.
UpdateAsset package(const QString &name, const QString &arch, const char *version, const QString &id = {})
{
    UpdateAsset a;
    a.name = name;
    a.id = id;
    a.arch = arch;
    // The address has to be valid, because the selection test recognises "nothing chosen" by an
    // invalid url.
    a.url = QUrl("https://127.0.0.1/" + name);
    // Takes the text after the last dot, so "app.tar.gz" has the suffix "gz" and "app.MSI" would
    // have "msi".
    a.suffix = name.section('.', -1).toLower();
    a.version = v(version);
    return a;
}

} // namespace

TEST(ReleaseRules, LeadingVersion)
{
    struct Row { const char *label, *text, *version; };
    const Row rows[] = {
        {"two segments", "3.5", "3.5"},
        {"at most three segments", "3.5.2.7-beta", "3.5.2"},
        {"suffix after three segments", "3.6.0-testing.20261201", "3.6.0"},
        {"starts with a letter", "v3.5.2", ""},
        {"empty", "", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::parseLeadingVersion(row.text), v(row.version)) << row.label;
}

// A stamp is the digits yyyyMMddHHmm held as one number, which needs 64 bits. When the text has a
// day but no clock, the clock becomes 0000: 20261201 turns into 202612010000. Channel words match
// in any case, the joined DEV form in capitals with all twelve digits; -1 means no stamp.
TEST(ReleaseRules, BuildStamp)
{
    struct Row { const char *label, *text; qint64 stamp; };
    const Row rows[] = {
        {"testing day only", "3.6.0-testing.20261201", 202612010000},
        {"dev with clock and hash", "3.6.0-dev.20261201.0930.ab12", 202612010930},
        {"upper-case DEV form", "3.6.0.DEV202612010930", 202612010930},
        {"channel word in any case", "3.6.0-TESTING.20261201", 202612010000},
        {"proto channel", "3.6.0-proto.20261201.2359", 202612012359},
        {"lower-case DEV form is none", "3.6.0.dev202612010930", -1},
        {"DEV with too few digits", "3.6.0.DEV2026120109", -1},
        {"plain release", "3.5.2", -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::parseBuildStamp(row.text), row.stamp) << row.label;
}

TEST(ReleaseRules, VersionFromName)
{
    UpdateAsset dev;
    dev.name = "app-3.6.0.DEV202612010930.exe";
    dev.versionFromName();
    // The text keeps the DEV part while the parsed version stops after three segments, so the
    // build time survives just in the text and the stamp.
    EXPECT_EQ(dev.versionText, "3.6.0.DEV202612010930");
    EXPECT_EQ(dev.version, v("3.6.0"));
    EXPECT_EQ(dev.buildStamp, 202612010930);
    EXPECT_TRUE(dev.isDevBuild);

    UpdateAsset fromId;
    // "setup.exe" holds no version, which sends the search on to the id.
    fromId.name = "setup.exe";
    fromId.id = "vedavaza-3.7.1.DEV202701020304";
    fromId.versionFromName();
    EXPECT_EQ(fromId.versionText, "3.7.1.DEV202701020304");
    EXPECT_EQ(fromId.version, v("3.7.1"));
    EXPECT_EQ(fromId.buildStamp, 202701020304);

    // The name's version wins; the stamp comes from the id when the name has none.
    UpdateAsset both;
    both.name = "app-3.6.0.zip";
    both.id = "app-3.6.0.DEV202612010930";
    both.versionFromName();
    EXPECT_EQ(both.versionText, "3.6.0");
    EXPECT_EQ(both.buildStamp, 202612010930);

    UpdateAsset none;
    none.name = "app-22LTS.zip";
    // Every field starts with a leftover value, so the checks below can tell a field that was
    // reset from one that was not touched.
    none.versionText = "stale";
    none.version = v("1.0.0");
    none.buildStamp = 5;
    none.isDevBuild = true;
    none.ltsNumber = 7;
    none.versionFromName();
    EXPECT_TRUE(none.versionText.isEmpty());
    EXPECT_TRUE(none.version.isNull());
    EXPECT_EQ(none.buildStamp, -1);
    EXPECT_TRUE(none.isDevBuild) << "kept when the name gives no version";
    // The digits before LTS are read even though "22LTS" is no version; 22 replaces the earlier 7.
    EXPECT_EQ(none.ltsNumber, 22);
}

// Unlike parseLeadingVersion, this reader wants three segments, so "3.6" yields a null version.
// The given text is stored in full even then, and finding a stamp is what marks a row as a dev
// build.
TEST(ReleaseRules, VersionFromIndexText)
{
    struct Row { const char *label, *text, *version; qint64 stamp; bool dev; };
    const Row rows[] = {
        {"plain", "3.6.0", "3.6.0", -1, false},
        {"testing stamp", "3.6.0-testing.20261201", "3.6.0", 202612010000, true},
        {"dev stamp with clock and tag", "3.6.0-dev.20261201.0930.ab12", "3.6.0", 202612010930, true},
        {"upper DEV form", "3.6.0.DEV202612010930", "3.6.0", 202612010930, true},
        {"two segments do not match", "3.6", "", -1, false},
    };
    for (const Row &row : rows) {
        UpdateAsset a;
        // Set beforehand to show that reading a version text leaves the number alone, whereas
        // versionFromName overwrites it.
        a.ltsNumber = 22;
        a.versionFromText(row.text);
        EXPECT_EQ(a.versionText, row.text) << row.label;
        EXPECT_EQ(a.version, v(row.version)) << row.label;
        EXPECT_EQ(a.buildStamp, row.stamp) << row.label;
        EXPECT_EQ(a.isDevBuild, row.dev) << row.label;
        EXPECT_EQ(a.ltsNumber, 22) << row.label;
    }
}

// The key is in seconds since 1970 in UTC. A valid release time beats the stamp, even one from
// another year. The stamp has no seconds, so 202611271322 gives 1795785720, which is 52 less than
// the key for 13:22:52. An impossible date or a stamp of 0 gives -1.
TEST(ReleaseRules, ReleaseKey)
{
    struct Row { const char *label; QDateTime time; qint64 stamp; qint64 key; };
    const Row rows[] = {
        {"release time wins", utc("2026-11-27T13:22:52Z"), 202001010000, 1795785772},
        {"time with offset counts in UTC", utc("2026-11-27T14:22:52+01:00"), -1, 1795785772},
        {"stamp read as UTC", QDateTime(), 202611271322, 1795785720},
        {"month 13 is no date", QDateTime(), 202613011200, -1},
        {"stamp 0 does not count", QDateTime(), 0, -1},
        {"nothing", QDateTime(), -1, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::releaseKey(row.time, row.stamp), row.key) << row.label;
}

// Version decides first and release time second: 3.6.0 with unknown time -1 still beats 3.5.9 with
// time 1000. Segments compare as numbers, so 3.5.10 is newer than 3.5.2. With equal versions, -1
// sorts below any known time without special handling.
TEST(ReleaseRules, KeyOrder)
{
    struct Row { const char *label; UpdateVersionKey a, b; int order; bool same; };
    const Row rows[] = {
        {"newer version", {-1, v("3.6.0")}, {1000, v("3.5.9")}, 1, false},
        {"older version", {5000, v("3.5.2")}, {-1, v("3.5.10")}, -1, false},
        {"prefix is older", {1000, v("3.5")}, {1000, v("3.5.0")}, -1, false},
        {"unknown release time is older", {-1, v("3.5.2")}, {1, v("3.5.2")}, -1, false},
        {"later release time", {2000, v("3.5.2")}, {1000, v("3.5.2")}, 1, false},
        {"equal", {1000, v("3.5.2")}, {1000, v("3.5.2")}, 0, true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(DownloadBinary::compareVersionKey(row.a, row.b), row.order) << row.label;
        // Swapping the operands must flip the sign exactly. A comparison that broke this would
        // make the chosen package depend on list order.
        EXPECT_EQ(DownloadBinary::compareVersionKey(row.b, row.a), -row.order) << row.label;
        EXPECT_EQ(DownloadBinary::sameVersionKey(row.a, row.b), row.same) << row.label;
    }
}

// Slugs match in any case, but the returned tag has one fixed spelling per system. The Ubuntu
// number needs two digits, so "ubuntu2" gives -1, and without "linux" in the slug there is no
// platform tag either.
TEST(ReleaseRules, PlatformTags)
{
    struct Row { const char *slug, *tag; int ubuntu; };
    const Row rows[] = {
        {"Windows-x64-setup", "Windows/64", -1},
        {"macos-arm64", "Macos/64", -1},
        {"linux-ubuntu22", "linux/64", 22},
        {"LINUX-Ubuntu24-lts", "linux/64", 24},
        {"win64", "", -1},
        {"ubuntu2", "", -1},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(DownloadBinary::platformFromSlug(row.slug), row.tag) << row.slug;
        EXPECT_EQ(DownloadBinary::ubuntuReleaseFromSlug(row.slug), row.ubuntu) << row.slug;
    }
#if defined(Q_OS_WIN)
    // The host tag must be spelled like the tags made from slugs, since packages are matched
    // against it. The last branch takes in every system that is neither Windows nor macOS.
    EXPECT_EQ(DownloadBinary::hostPlatformTag(), "Windows/64");
#elif defined(Q_OS_MACOS)
    EXPECT_EQ(DownloadBinary::hostPlatformTag(), "Macos/64");
#else
    EXPECT_EQ(DownloadBinary::hostPlatformTag(), "linux/64");
#endif
}

// A track name is exactly two numeric segments with no surrounding space.
TEST(ReleaseRules, Tracks)
{
    struct Name { const char *text; bool track; };
    const Name names[] = {{"3.5", true}, {"10.12", true}, {"3.5.2", false}, {"latest", false}, {"3.", false},
                          {" 3.5", false}};
    for (const Name &n : names)
        EXPECT_EQ(DownloadBinary::isTrackName(n.text), n.track) << n.text;

    EXPECT_EQ(DownloadBinary::trackOf(v("3.5.2")), "3.5");
    // Missing segments count as zero, so the result is a well-formed track name even for a null
    // version.
    EXPECT_EQ(DownloadBinary::trackOf(v("4")), "4.0");
    EXPECT_EQ(DownloadBinary::trackOf(QVersionNumber()), "0.0");

    // Compared as plain text, "3.10" would sort before "3.9"; the segments have to be compared as
    // numbers. The order is strict, so equal tracks are not less.
    EXPECT_TRUE(DownloadBinary::trackLess("3.9", "3.10"));
    EXPECT_FALSE(DownloadBinary::trackLess("3.10", "3.9"));
    EXPECT_FALSE(DownloadBinary::trackLess("3.5", "3.5"));
    EXPECT_TRUE(DownloadBinary::trackLess("3.5", "4.0"));
}

// An exact match wins, otherwise the highest track below the current one: 3.5 among 3.4, 3.6 and
// 4.0 gives 3.4. If all tracks are newer, the highest is taken, 4.0 and not the nearer 3.6. An
// empty list returns the current track.
TEST(ReleaseRules, OwnTrack)
{
    struct Row { const char *label; QStringList tracks; const char *current, *own; };
    const Row rows[] = {
        {"no tracks", {}, "3.5", "3.5"},
        {"own track listed", {"3.4", "3.5", "4.0"}, "3.5", "3.5"},
        {"highest not newer", {"3.4", "3.6", "4.0"}, "3.5", "3.4"},
        {"older than every track", {"3.6", "4.0"}, "3.5", "4.0"},
        {"numeric order", {"3.9", "3.10", "3.11"}, "3.10", "3.10"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::chooseOwnTrack(row.tracks, row.current), row.own) << row.label;
}

// A higher rank is preferred. With portable set, a plain zip (2) beats an exe (1); without it the
// exe scores 2 and the zip 1. The launcher zip reaches 3 when both flags are set and drops to 0
// when bin is off. Other suffixes, such as msi and gz, score 0.
TEST(ReleaseRules, PackageKindRank)
{
    struct Row { const char *name; bool portable, bin; int rank; };
    const Row rows[] = {
        {"app-launcher.zip", false, false, 0}, {"app.zip", false, false, 1}, {"app.exe", false, true, 2},
        {"app.msi", false, false, 0},          {"app-Launcher.zip", true, true, 3}, {"app.zip", true, true, 2},
        {"app.exe", true, true, 1},            {"app-launcher.zip", true, false, 0}, {"app.zip", true, false, 2},
        {"app.exe", true, false, 1},           {"app.tar.gz", true, true, 0},
    };
    for (const Row &row : rows) {
        const UpdateAsset a = package(row.name, "Windows/64", "1.0.0");
        EXPECT_EQ(DownloadBinary::packageKindRank(a, row.portable, row.bin), row.rank)
            << row.name << " portable " << row.portable << " bin " << row.bin;
    }
    // The name alone would score 2, so the 3 shows that the id is searched too, and in any case.
    UpdateAsset byId = package("app.zip", "Windows/64", "1.0.0", "LAUNCHER-x64");
    EXPECT_EQ(DownloadBinary::packageKindRank(byId, true, true), 3) << "launcher named in the id";
}

// Choice goes in steps: platform first, then package kind, then version key, then list position.
// That is why the 9.0.0 package for another platform loses to 3.6.0.
TEST(ReleaseRules, SelectPlatformAsset)
{
    const QString host = DownloadBinary::hostPlatformTag();
    DownloadBinary checker("3.5.2", nullptr);

    EXPECT_FALSE(checker.selectPlatformAsset({package("a.exe", "Other/64", "9.0.0")}).url.isValid())
        << "no package for this platform";

    // Not portable: the exe before a zip that lists first.
    const UpdateAsset exe = checker.selectPlatformAsset(
        {package("a.zip", host, "3.6.0"), package("a.exe", host.toUpper(), "3.6.0"),
         package("b.exe", "Other/64", "9.0.0")});
    // The winner's platform tag was upper-cased, so this also pins that tags match regardless of
    // case.
    EXPECT_EQ(exe.name, "a.exe");

    // Equal rank: the newer key; a full tie keeps the first.
    EXPECT_EQ(checker.selectPlatformAsset({package("old.exe", host, "3.5.9"), package("new.exe", host, "3.6.0")}).name,
              "new.exe");
    EXPECT_EQ(checker.selectPlatformAsset({package("one.exe", host, "3.6.0"), package("two.exe", host, "3.6.0")}).name,
              "one.exe");
}

// A stamp that is no real date, such as month 13, comes back as its bare digits.
TEST(ReleaseRules, FormatBuildStamp)
{
    // The output must stay the same under a locale with other date and number forms. The default
    // locale is process-wide, so it remains French for tests run later in this process.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(DownloadBinary::formatBuildStamp(202611271322), "2026-11-27 13:22");
    EXPECT_EQ(DownloadBinary::formatBuildStamp(202613271322), "202613271322");
    EXPECT_EQ(DownloadBinary::formatBuildStamp(-1), "-1");
}
