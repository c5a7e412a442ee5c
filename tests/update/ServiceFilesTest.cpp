// Readers of the update service's files: track listings, both index forms,
// the change-log address and the upgrade marker.
#include "update/DownloadBinary.h"

#include <gtest/gtest.h>

namespace {

// The raw literals below arrive with their line breaks and indentation, which JSON ignores between
// values.
QByteArray json(const char *text)
{
    return QByteArray(text);
}

} // namespace

// Matches from link attributes come first, then those from the texts, so one folder appears twice:
// 3.4, 3.5, 3.4, 3.5. Duplicates are kept, and callers cannot rely on unique entries. For
// object-store keys the first path segment counts, so "3.5/STABLE/index.json" gives 3.5.
TEST(ServiceFiles, TrackListings)
{
    struct Row { const char *label; QByteArray listing; QStringList tracks; };
    const Row rows[] = {
        {"folder index: links then their texts",
         "<ul><li><a href=\"3.4/\">3.4/</a></li><li><a href='3.5/'>3.5/</a></li>"
         "<li><a href=\"latest/\">latest/</a></li></ul>",
         {"3.4", "3.5", "3.4", "3.5"}},
        {"object-store keys",
         "<ListBucketResult><Contents><Key>3.5/</Key></Contents>"
         "<Contents><Key>3.5/STABLE/index.json</Key></Contents></ListBucketResult>",
         {"3.5", "3.5"}},
        {"upper-case attribute", "<A HREF=\"4.0/\">four</A>", {"4.0"}},
        {"three segments are no track", "<a href=\"3.5.2/\">x</a>", {}},
        {"nothing", "", {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::parseTrackListing(row.listing), row.tracks) << row.label;
}

// Metadata entries describe the whole release: version and time are copied to each package. The
// first one wins, so 9.9.9 is ignored. Of the eight entries, two survive; metadata, change-log
// entries, non-objects and packages with a missing or malformed address are dropped.
TEST(ServiceFiles, ArrayIndexWithMetadata)
{
    const QList<UpdateAsset> assets = DownloadBinary::parseIndexAssets(json(R"([
        {"type": "metadata", "version": "3.6.0", "released_at": "2026-12-01T09:30:00Z",
         "changelog_url": "https://127.0.0.1/notes.md"},
        {"type": "metadata", "version": "9.9.9"},
        {"name": "VEDavaza-Setup.EXE", "url": "https://127.0.0.1/a.exe", "size": 1234, "arch": "Windows/64",
         "sha256": "ab", "id": "win", "id_sha256": "cd"},
        {"name": "VEDavaza-22LTS.deb", "url": "https://127.0.0.1/b.deb", "size": "5678", "slug": "linux-ubuntu22"},
        {"name": "no-url.zip"},
        {"name": "bad-url.zip", "url": "http://[::1"},
        {"type": "Changelog", "url": "https://127.0.0.1/c.md"},
        "not an object"
    ])"));
    // ASSERT stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(assets.size(), 2);
    const UpdateAsset &win = assets[0];
    EXPECT_EQ(win.name, "VEDavaza-Setup.EXE");
    EXPECT_EQ(win.suffix, "exe");
    EXPECT_EQ(win.size, 1234);
    EXPECT_EQ(win.arch, "Windows/64");
    EXPECT_EQ(win.sha256, "ab");
    EXPECT_EQ(win.id, "win");
    EXPECT_EQ(win.idSha256, "cd");
    EXPECT_EQ(win.version, QVersionNumber(3, 6, 0));
    EXPECT_EQ(win.versionText, "3.6.0");
    EXPECT_EQ(win.releasedAt, QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC));

    const UpdateAsset &linux = assets[1];
    EXPECT_EQ(linux.size, 5678) << "size written as text";
    EXPECT_EQ(linux.arch, "linux/64");
    // This entry has no id of its own, so its slug serves as one, and the slug also supplies the
    // platform.
    EXPECT_EQ(linux.id, "linux-ubuntu22");
    EXPECT_EQ(linux.ltsNumber, 22) << "from the slug when the index states a version";
    EXPECT_EQ(linux.releasedAt, win.releasedAt);
}

// With no stated version, each package goes through the versionFromName rules: its name first,
// then its id.
TEST(ServiceFiles, ArrayIndexWithoutMetadata)
{
    const QList<UpdateAsset> assets = DownloadBinary::parseIndexAssets(json(R"([
        {"name": "app-3.6.1.DEV202612010930.exe", "url": "https://127.0.0.1/a.exe", "size": "12x"},
        {"name": "setup.exe", "id": "app-3.7.0", "url": "https://127.0.0.1/b.exe"},
        {"name": "app-ubuntu.deb", "url": "https://127.0.0.1/c.deb", "slug": "linux-ubuntu22"},
        {"name": "changelog.md", "url": "https://127.0.0.1/notes.md"}
    ])"));
    ASSERT_EQ(assets.size(), 4);
    EXPECT_EQ(assets[0].version, QVersionNumber(3, 6, 1));
    EXPECT_EQ(assets[0].buildStamp, 202612010930);
    // "12x" must not be read as 12; text that is not entirely a number counts as no size.
    EXPECT_EQ(assets[0].size, 0) << "size that is no number";
    // A stamp in the name does not fill in the release time. The two stay separate, and releaseKey
    // falls back to the stamp.
    EXPECT_FALSE(assets[0].releasedAt.isValid());
    EXPECT_EQ(assets[1].version, QVersionNumber(3, 7, 0)) << "version from the id";
    // The slug yields 22 first, then the name is read, finds no LTS number in "app-ubuntu.deb" and
    // resets it to -1. The order of those two steps decides the result.
    EXPECT_EQ(assets[2].ltsNumber, -1) << "the name rule replaces the slug's number";
    EXPECT_EQ(assets[3].name, "changelog.md") << "a change-log entry without a type is also a package";
}

// A top-level object describes one package. Its version text may carry a stamp, here 20261201
// padded to 202612010000.
TEST(ServiceFiles, ObjectIndexAndUnreadableOnes)
{
    const QList<UpdateAsset> one = DownloadBinary::parseIndexAssets(json(
        R"({"name": "", "url": "https://127.0.0.1/pkg/Setup.MSI", "sha256": "ff", "version": "3.6.0-testing.20261201",
            "arch": "Windows/64", "size": 99})"));
    ASSERT_EQ(one.size(), 1);
    // The name is empty, so the suffix comes from "Setup.MSI" in the address and is lower-cased.
    EXPECT_EQ(one[0].suffix, "msi") << "suffix of the address's path";
    EXPECT_EQ(one[0].versionText, "3.6.0-testing.20261201");
    EXPECT_EQ(one[0].version, QVersionNumber(3, 6, 0));
    EXPECT_EQ(one[0].buildStamp, 202612010000);
    EXPECT_TRUE(one[0].arch.isEmpty()) << "the object form carries no platform";
    // The size of 99 in the input is not taken over in this form, and neither is the platform.
    EXPECT_EQ(one[0].size, 0);

    // The array form drops an entry without an address, this form does not, so the caller has to
    // check the url before using it.
    EXPECT_EQ(DownloadBinary::parseIndexAssets(json(R"({"url": ""})")).size(), 1) << "kept whatever its address";
    EXPECT_TRUE(DownloadBinary::parseIndexAssets(json("[]")).isEmpty());
    EXPECT_TRUE(DownloadBinary::parseIndexAssets(json("")).isEmpty());
    // Truncated JSON and a bare string give an empty list, the same result as an index with no
    // packages.
    EXPECT_TRUE(DownloadBinary::parseIndexAssets(json("{\"name\": ")).isEmpty());
    EXPECT_TRUE(DownloadBinary::parseIndexAssets(json("\"text\"")).isEmpty());
}

// The metadata address comes first even when a change-log entry stands before it in the array.
// Next come entries of type changelog, then one named changelog.md, both in any case. Empty
// addresses are passed over, so the second row ends at two.md.
TEST(ServiceFiles, ChangelogAddress)
{
    struct Row { const char *label; QByteArray index; const char *url; };
    const Row rows[] = {
        {"metadata address", R"([{"type": "changelog", "url": "https://h/one.md"},
                                 {"type": "metadata", "changelog_url": "https://h/meta.md"}])",
         "https://h/meta.md"},
        {"empty metadata address falls back", R"([{"type": "metadata", "changelog_url": ""},
                                                  {"type": "CHANGELOG", "url": ""},
                                                  {"type": "changelog", "url": "https://h/two.md"}])",
         "https://h/two.md"},
        {"named entry", R"([{"name": "x.exe", "url": "https://h/x.exe"},
                            {"name": "Changelog.MD", "url": "https://h/c.md"}])",
         "https://h/c.md"},
        {"object form has none", R"({"name": "CHANGELOG.md", "url": "https://h/c.md"})", ""},
        {"no entry", R"([{"type": "metadata"}])", ""},
    };
    // Where no address is found, the expected value is an empty QUrl.
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::parseChangelogUrl(row.index), QUrl(row.url)) << row.label;
}

// A target must be a JSON string, a valid track name once trimmed, in the listed tracks, and newer
// than the current track. Any failure gives an empty text, which means no upgrade. A number is
// refused; as a JSON number 3.10 would equal 3.1.
TEST(ServiceFiles, UpgradeMarker)
{
    // Shared by all rows: 5.0 is newer than 3.5 but fails because it is missing here, while 4.0
    // fails for current 4.1 although it is listed.
    const QStringList tracks = {"3.5", "4.0", "4.1"};
    struct Row { const char *label; QByteArray marker; const char *current, *target; };
    const Row rows[] = {
        {"newer listed track", R"({"upgrade_to": " 4.0 "})", "3.5", "4.0"},
        {"own track", R"({"upgrade_to": "4.0"})", "4.0", ""},
        {"older track", R"({"upgrade_to": "4.0"})", "4.1", ""},
        {"not listed", R"({"upgrade_to": "5.0"})", "3.5", ""},
        {"no track name", R"({"upgrade_to": "4.0.1"})", "3.5", ""},
        {"a number", R"({"upgrade_to": 4.0})", "3.5", ""},
        {"not JSON", "upgrade_to=4.0", "3.5", ""},
        {"an array", R"(["4.0"])", "3.5", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DownloadBinary::parseUpgradeTarget(row.marker, tracks, row.current), row.target) << row.label;
}
