// The update check against a local HTTPS update service: Python's folder
// index as the track listing, the channel indexes, the upgrade marker, and
// what the checker announces.
#include "tests/update/UpdateService.h"

#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "update/DownloadBinary.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using updatetest::metadata;
using updatetest::packageObject;
using updatetest::UpdateService;

namespace {

// Release times around the build date of this program (2026-11-27T13:22:52Z).
const char kAfterBuild[] = "2026-12-01T09:30:00Z";
// The same-version test needs this time to lie before the program's build time and kAfterBuild
// after it. A release time on the wrong side turns "none" into "update" or the reverse, so both
// constants depend on the build date named above.
const char kBeforeBuild[] = "2026-11-01T08:00:00Z";

// A copy of the signal arguments, so that a test can compare values after the spies of runCheck
// are gone. Fields that the reported end does not carry keep their defaults: "none" leaves remote
// null and packageUrl empty.
struct Outcome
{
    QString kind; // "update", "none", "failed" or "" when nothing came
    QVersionNumber current, remote;
    QUrl packageUrl;
    QString sha256;
    QString error;
    // In the order in which the checker announced them, which lets the tests prove which channels
    // were read and when the reading stopped.
    QList<QUrl> started;
};

// Runs one check from start to end and folds its signals into an Outcome. The spies live only for
// this call, so ends announced by an earlier check of the same checker are not counted. The
// timeout must exceed the longest wait a test provokes, or kind stays empty.
Outcome runCheck(DownloadBinary &checker, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    // All spies are connected before startCheck, so a signal sent from within that call would be
    // recorded too.
    QSignalSpy started(&checker, &DownloadBinary::updateCheckStarted);
    QSignalSpy available(&checker, &DownloadBinary::updateAvailable);
    QSignalSpy none(&checker, &DownloadBinary::noUpdateAvailable);
    QSignalSpy failed(&checker, &DownloadBinary::updateCheckFailed);
    checker.startCheck();
    // The result of the wait is not looked at: on a timeout no spy has an entry, kind stays "" and
    // the caller's comparison of kind fails.
    testsupport::waitUntil([&] { return available.size() + none.size() + failed.size() > 0; }, timeout);
    // Nothing more may follow the end of a check: once every reply of the
    // checker is gone, nothing is left that could announce another end.
    EXPECT_TRUE(updatetest::waitForNoReply(checker)) << "a reply outlives the end of the check";
    Outcome out;
    // At most one, not exactly one: no end at all is left to the caller, who sees an empty kind.
    // The count is taken after the replies are gone, so a late second end is included.
    EXPECT_LE(available.size() + none.size() + failed.size(), 1) << "one end of the check";
    for (const QList<QVariant> &args : started)
        out.started << args.at(0).toUrl();
    if (!available.isEmpty()) {
        out.kind = "update";
        // The arguments of updateAvailable are, in order, running version, offered version, notes,
        // package address and digest.
        out.current = available[0][0].value<QVersionNumber>();
        out.remote = available[0][1].value<QVersionNumber>();
        EXPECT_EQ(available[0][2].toString(), QString()) << "notes are always empty";
        out.packageUrl = available[0][3].toUrl();
        out.sha256 = available[0][4].toString();
    } else if (!none.isEmpty()) {
        out.kind = "none";
        out.current = none[0][0].value<QVersionNumber>();
    } else if (!failed.isEmpty()) {
        out.kind = "failed";
        out.error = failed[0][0].toString();
    }
    return out;
}

// gtest builds a new fixture for each test, so published files, request log and behaviour rules
// start anew. Loops inside a test share one service, and files written in one round remain for the
// next unless overwritten or removed.
class UpdateCheck : public ::testing::Test
{
protected:
    // A fatal failure here keeps gtest from running the test body, which would otherwise wait on a
    // service that is not there.
    void SetUp() override { ASSERT_TRUE(service.isRunning()); }

    // The result has no leading slash, as writeFile and url take it. Request paths and behaviour
    // keys do have one, so those places put "/" in front.
    QString product(const QString &path = {}) const { return UpdateService::product() + path; }
    // The tests of this fixture publish no file at these addresses: a check only reads and reports
    // the address, and does not fetch the package.
    QString packageUrl(const QString &name) const { return service.url("files/" + name); }
    // Writing the same trackChannel again replaces the index, which is how tests change the offer
    // between two checks.
    void writeIndex(const QString &trackChannel, const QJsonArray &index) const
    {
        service.writeJson(product(trackChannel + "/index.json"), index);
    }
    // The listing shows folders that exist on disk, so an empty file is put into each one. Such a
    // track is listed but has no index yet, and asking for its index gives a 404.
    void makeTracks(const QStringList &folders) const
    {
        for (const QString &folder : folders)
            service.writeFile(product(folder + "/.keep"), {});
    }
    QStringList requestedPaths() const
    {
        QStringList paths;
        // A request line reads "GET /path AutoUpdate/3.5.2"; split at blanks, field 1 is the path.
        for (const QString &line : service.requests())
            paths << line.section(' ', 1, 1);
        return paths;
    }

    UpdateService service;
    // Packages carrying this tag fit the machine the test runs on, so the same test holds on each
    // platform; "Other/64" stands for one that does not fit.
    const QString host = DownloadBinary::hostPlatformTag();
};

} // namespace

// Offered version and offered package come from different entries here: 3.6.0 from a package for
// another platform, the address, digest and size from the 3.5.3 package for this one.
TEST_F(UpdateCheck, FolderIndexListingAndStableIndex)
{
    // The running 3.5.2 belongs to track 3.5. The other two folders must not be chosen: one is an
    // older track, and "latest" is no version number.
    makeTracks({"3.4", "3.5", "latest"});
    // Versions from the names: the newest package is for another platform.
    writeIndex("3.5/STABLE", {packageObject("VEDavaza-3.6.0.pkg", packageUrl("a"), "Other/64"),
                              packageObject("VEDavaza-3.5.3.zip", packageUrl("b"), host, "aa11", 42),
                              QJsonObject{{"type", "changelog"}, {"url", service.url("notes.md")}}});
    // The first argument plays the installed version, so a test can pretend to be any build.
    DownloadBinary checker("3.5.2", nullptr);
    const Outcome out = runCheck(checker);

    ASSERT_EQ(out.kind, "update") << out.error.toStdString();
    EXPECT_EQ(out.current, QVersionNumber(3, 5, 2));
    EXPECT_EQ(out.remote, QVersionNumber(3, 6, 0)) << "newest of the index, whatever its platform";
    EXPECT_EQ(out.packageUrl, QUrl(packageUrl("b"))) << "the package for this platform";
    EXPECT_EQ(out.sha256, "aa11");
    EXPECT_EQ(out.started, (QList<QUrl>{QUrl(service.url(product())), QUrl(service.url(product("3.5/STABLE/index.json")))}));
    // Comparing the whole log also proves that nothing else was fetched, neither the package nor
    // the changelog.
    EXPECT_EQ(service.requests(),
              (QStringList{"GET /" + product() + " AutoUpdate/3.5.2",
                           "GET /" + product("3.5/STABLE/index.json") + " AutoUpdate/3.5.2"}))
        << "no marker without the probe";

    // The checker keeps the result after the signal, and the dialog and the download work from
    // these accessors.
    EXPECT_TRUE(checker.hasInstallableAsset());
    EXPECT_FALSE(checker.hasMajorOption());
    EXPECT_EQ(checker.remoteVersionText(), "3.6.0");
    EXPECT_EQ(checker.remoteChannelText(), "STABLE");
    EXPECT_EQ(checker.assetName(), "VEDavaza-3.5.3.zip");
    EXPECT_EQ(checker.assetSize(), 42);
    EXPECT_EQ(checker.updateLabelText(), "version 3.6.0 stable");
    EXPECT_EQ(checker.currentVersionLabel(), "3.5.2");
}

// With equal version numbers the release time decides: only a time later than the build makes the
// release an update. A missing time does not count as later.
TEST_F(UpdateCheck, SameVersionIsAnUpdateOnlyWhenReleasedAfterTheBuild)
{
    struct Row { const char *label, *releasedAt, *kind; };
    const Row rows[] = {
        {"released after the build", kAfterBuild, "update"},
        {"released before the build", kBeforeBuild, "none"},
        {"no release time", "", "none"},
    };
    for (const Row &row : rows) {
        // Writing this index also creates folder 3.5, so the listing has the track without
        // makeTracks. "v.zip" holds no version, which leaves the metadata entry as its source.
        writeIndex("3.5/STABLE", {metadata("3.5.2", row.releasedAt), packageObject("v.zip", packageUrl("v"), host)});
        DownloadBinary checker("3.5.2", nullptr);
        const Outcome out = runCheck(checker);
        EXPECT_EQ(out.kind, row.kind) << row.label;
        EXPECT_EQ(out.current, QVersionNumber(3, 5, 2)) << row.label;
        // Two addresses are the listing and STABLE. A release build goes to no other channel, even
        // when STABLE has nothing new.
        EXPECT_EQ(out.started.size(), 2) << row.label << ": only STABLE is read";
    }
}

// The blocks build on each other's files and must keep their order: STABLE is missing in the
// first, added in the second, made older in the third, and TESTING is removed in the fourth.
TEST_F(UpdateCheck, TestBuildTakesTestingAndIsReplacedByItsStableRelease)
{
    makeTracks({"3.5"});
    // The stamp has a day but no time of day, which currentVersionLabel shows as 00:00.
    const QString testBuild = "3.5.2-testing.20261201";
    {
        // STABLE missing: TESTING is read; same version released after the build.
        writeIndex("3.5/TESTING", {metadata("3.5.2-testing.20261205.1010", kAfterBuild),
                                   packageObject("t.zip", packageUrl("t"), host)});
        DownloadBinary checker(testBuild, nullptr);
        const Outcome out = runCheck(checker);
        ASSERT_EQ(out.kind, "update") << out.error.toStdString();
        EXPECT_EQ(out.started.last(), QUrl(service.url(product("3.5/TESTING/index.json"))));
        EXPECT_EQ(checker.remoteChannelText(), "TESTING");
        // Day and time come from the stamp in the version, 20261205.1010, and not from the release
        // time kAfterBuild, which is a different moment.
        EXPECT_EQ(checker.updateLabelText(), "version 3.5.2 testing (2026-12-05 10:10)");
        EXPECT_EQ(checker.remoteReleaseDate(), "2026-12-05 10:10");
        EXPECT_EQ(checker.currentVersionLabel(), "3.5.2 (TESTING, 2026-12-01 00:00)");
    }
    {
        // The stable release of the same version, whatever its time.
        writeIndex("3.5/STABLE", {metadata("3.5.2", kBeforeBuild), packageObject("s.zip", packageUrl("s"), host)});
        // The release time lies before the build and would rule out an equal version, but a
        // testing build counts as older than the stable release of its number.
        DownloadBinary checker(testBuild, nullptr);
        const Outcome out = runCheck(checker);
        ASSERT_EQ(out.kind, "update");
        EXPECT_EQ(out.packageUrl, QUrl(packageUrl("s")));
        EXPECT_EQ(out.started.size(), 2) << "TESTING is not read once STABLE has an update";
    }
    {
        // STABLE older, TESTING released before the build: no update.
        writeIndex("3.5/STABLE", {metadata("3.5.1"), packageObject("s.zip", packageUrl("s"), host)});
        // This replaces the newer TESTING index of the first block. With that one still in place
        // the check would find an update.
        writeIndex("3.5/TESTING", {metadata("3.5.2-testing.20261101", kBeforeBuild),
                                   packageObject("t.zip", packageUrl("t"), host)});
        DownloadBinary checker(testBuild, nullptr);
        EXPECT_EQ(runCheck(checker).kind, "none");
    }
    {
        // STABLE without update and TESTING missing: the 404 fails the check.
        QFile::remove(service.root() + "/" + product("3.5/TESTING/index.json"));
        DownloadBinary checker(testBuild, nullptr);
        const Outcome out = runCheck(checker);
        ASSERT_EQ(out.kind, "failed");
        EXPECT_TRUE(out.error.contains("3.5/TESTING/index.json")) << out.error.toStdString();
        // Compared without case, since the wording around "not found" is not the checker's own
        // text alone.
        EXPECT_TRUE(out.error.contains("not found", Qt::CaseInsensitive)) << out.error.toStdString();
    }
}

// With every index missing, the checker has to walk through its whole list of channels, so the
// started addresses show that list in full.
TEST_F(UpdateCheck, ChannelsOfDevBuilds)
{
    // No track in the listing: the running track's indexes, all missing.
    makeTracks({"latest"});
    struct Row { const char *version; QStringList channels; };
    // The stamped dev build reads three channels, the one without a stamp skips TESTING, and the
    // release build reads STABLE alone.
    const Row rows[] = {
        {"3.6.0-dev.20261201.0930", {"STABLE", "TESTING", "DEV"}},
        {"3.6.0-DEV.nightly", {"STABLE", "DEV"}},
        {"3.6.0", {"STABLE"}},
    };
    for (const Row &row : rows) {
        DownloadBinary checker(row.version, nullptr);
        const Outcome out = runCheck(checker);
        // The last channel's 404 ends the check as failed; those before it only move the check on
        // to the next channel.
        EXPECT_EQ(out.kind, "failed") << row.version;
        // The listing comes first. As it names no version track, 3.6 is taken from the running
        // version.
        QList<QUrl> expected{QUrl(service.url(product()))};
        for (const QString &channel : row.channels)
            expected << QUrl(service.url(product("3.6/" + channel + "/index.json")));
        EXPECT_EQ(out.started, expected) << row.version;
    }
}

// Two failures are told apart: an index with no package in it, and one with packages of which none
// fits this platform. A newer version number alone, as in the 3.6.0 rows, does not make an update.
TEST_F(UpdateCheck, IndexesWithoutAPackageForThisPlatform)
{
    struct Row { const char *label; QByteArray index; const char *error; };
    // Metadata does not count as a package, so the third row gives the first message. A single
    // object instead of an array is read as one package, so the fourth row gets as far as the
    // platform test.
    const Row rows[] = {
        {"empty array", "[]", "JSON vide ou invalide (aucun asset)."},
        {"empty file", "", "JSON vide ou invalide (aucun asset)."},
        {"metadata only", R"([{"type": "metadata", "version": "3.6.0"}])", "JSON vide ou invalide (aucun asset)."},
        {"object form has no platform",
         R"({"name": "a.zip", "url": "https://127.0.0.1/a.zip", "version": "3.6.0"})",
         "Aucun binaire compatible pour cette plateforme."},
        {"other platforms only", R"([{"name": "a-3.6.0.zip", "url": "https://127.0.0.1/a.zip", "arch": "Other/64"}])",
         "Aucun binaire compatible pour cette plateforme."},
    };
    for (const Row &row : rows) {
        // Written as raw bytes, because writeIndex can only produce arrays and some rows are no
        // array or no JSON at all.
        service.writeFile(product("3.5/STABLE/index.json"), row.index);
        DownloadBinary checker("3.5.2", nullptr);
        const Outcome out = runCheck(checker);
        EXPECT_EQ(out.kind, "failed") << row.label;
        EXPECT_EQ(out.error, row.error) << row.label;
        EXPECT_FALSE(checker.hasInstallableAsset()) << row.label;
    }
}

TEST_F(UpdateCheck, UpgradeMarkerToANewerTrack)
{
    makeTracks({"3.5", "4.0"});
    // The blanks around 4.0 are part of the test: the marker still names the track, and the log
    // line below shows it trimmed.
    service.writeFile(product("3.5/upgrade.json"), R"({"upgrade_to": " 4.0 "})");
    // Both blocks use this index. Size 900 against 100 for the minor package shows which of the
    // two an accessor describes.
    writeIndex("4.0/STABLE", {metadata("4.0.1", {}, service.url("notes-4.md")),
                              packageObject("major.zip", packageUrl("major"), host, "bb", 900)});
    {
        // Both tracks have an update: the own track's is offered, the other is the second option.
        writeIndex("3.5/STABLE", {metadata("3.5.3"), packageObject("minor.zip", packageUrl("minor"), host, "aa", 100)});
        testsupport::LogCapture log;
        DownloadBinary checker("3.5.2", nullptr);
        // The probe has to be switched on before the check starts; without it the marker is not
        // asked for, as the first test shows.
        checker.setMarkerProbeEnabled(true);
        const Outcome out = runCheck(checker);
        ASSERT_EQ(out.kind, "update") << out.error.toStdString();
        EXPECT_EQ(out.remote, QVersionNumber(3, 5, 3));
        EXPECT_EQ(out.packageUrl, QUrl(packageUrl("minor")));
        EXPECT_TRUE(checker.hasMajorOption());
        EXPECT_EQ(checker.remoteChannelText(), "STABLE");
        EXPECT_EQ(checker.majorVersionText(), "4.0.1");
        EXPECT_EQ(checker.majorChannelText(), "STABLE");
        EXPECT_EQ(checker.majorAssetSize(), 900);
        EXPECT_EQ(checker.assetSize(), 100);
        EXPECT_TRUE(log.has("[INFO] Auto Update :: sonde marqueur :: GET " + service.url(product("3.5/upgrade.json"))));
        EXPECT_TRUE(log.has("[INFO] Auto Update :: montée majeure autorisée :: 3.5 -> 4.0"));
        EXPECT_EQ(out.started.last(), QUrl(service.url(product("4.0/STABLE/index.json"))));
    }
    {
        // Only the newer track has an update: it is announced, with no second option.
        writeIndex("3.5/STABLE", {metadata("3.5.2"), packageObject("minor.zip", packageUrl("minor"), host)});
        DownloadBinary checker("3.5.2", nullptr);
        checker.setMarkerProbeEnabled(true);
        const Outcome out = runCheck(checker);
        ASSERT_EQ(out.kind, "update");
        EXPECT_EQ(out.remote, QVersionNumber(4, 0, 1));
        EXPECT_EQ(out.packageUrl, QUrl(packageUrl("major")));
        // The 4.0 release now fills the ordinary result, so remote version, package and label
        // describe it and the second option stays empty.
        EXPECT_FALSE(checker.hasMajorOption());
        EXPECT_EQ(checker.updateLabelText(), "version 4.0.1 stable");
    }
}

// Each marker fails for its own reason: 5.0 is not in the listing, 3.5 is the running track
// itself, the third is no JSON, and the last gives a number where a string is needed. None of them
// disturbs the minor result.
TEST_F(UpdateCheck, MarkersThatAllowNoMajorPhase)
{
    makeTracks({"3.5", "4.0"});
    writeIndex("3.5/STABLE", {metadata("3.5.3"), packageObject("minor.zip", packageUrl("minor"), host)});
    // A valid update waits in 4.0, so a phase started by mistake would show up as a second option.
    writeIndex("4.0/STABLE", {metadata("4.0.1"), packageObject("major.zip", packageUrl("major"), host)});
    const QByteArray markers[] = {R"({"upgrade_to": "5.0"})", R"({"upgrade_to": "3.5"})", "not json",
                                  R"({"upgrade_to": 4})"};
    for (const QByteArray &marker : markers) {
        service.writeFile(product("3.5/upgrade.json"), marker);
        DownloadBinary checker("3.5.2", nullptr);
        checker.setMarkerProbeEnabled(true);
        const Outcome out = runCheck(checker);
        EXPECT_EQ(out.kind, "update") << marker.constData();
        EXPECT_EQ(out.remote, QVersionNumber(3, 5, 3)) << marker.constData();
        EXPECT_FALSE(checker.hasMajorOption()) << marker.constData();
        // The request log grows over all rounds, so each pass also covers the markers before it.
        EXPECT_FALSE(requestedPaths().contains("/" + product("4.0/STABLE/index.json"))) << marker.constData();
    }
}

// A missing index fails the check when it belongs to the own track, but not in the major phase:
// there the result already found stands, here "none".
TEST_F(UpdateCheck, MajorPhaseFailuresAnnounceTheMinorResult)
{
    makeTracks({"3.5", "4.0"});
    service.writeFile(product("3.5/upgrade.json"), R"({"upgrade_to": "4.0"})");
    writeIndex("3.5/STABLE", {metadata("3.5.2"), packageObject("minor.zip", packageUrl("minor"), host)});
    // The newer track's index is missing: the phase ends without a result.
    DownloadBinary checker("3.5.2", nullptr);
    checker.setMarkerProbeEnabled(true);
    const Outcome out = runCheck(checker);
    EXPECT_EQ(out.kind, "none");
    // Proves that the phase did run; "none" alone would also come from a marker that was ignored.
    EXPECT_EQ(out.started.last(), QUrl(service.url(product("4.0/STABLE/index.json"))));
}

TEST_F(UpdateCheck, NewCheckAbandonsTheOneInFlight)
{
    makeTracks({"3.5"});
    writeIndex("3.5/STABLE", {metadata("3.5.3"), packageObject("a.zip", packageUrl("a"), host)});
    DownloadBinary checker("3.5.2", nullptr);
    // No event loop runs between this call and the second start, so the first check is still
    // waiting for its listing. Were it not abandoned, both could end and the count in runCheck
    // would exceed one.
    checker.startCheck();
    const Outcome out = runCheck(checker);
    EXPECT_EQ(out.kind, "update");
}

TEST(UpdateCheckTls, CertificateOfAnUnknownAuthorityIsReported)
{
    // No fixture here, because its service is built with the default argument, whose certificate
    // the other tests accept.
    UpdateService service(false);
    ASSERT_TRUE(service.isRunning());
    // An update is published all the same, so only the refused certificate can keep the check from
    // finding it.
    service.writeJson(UpdateService::product() + "3.5/STABLE/index.json",
                      {metadata("3.5.3"), packageObject("a.zip", service.url("a"), DownloadBinary::hostPlatformTag())});
    DownloadBinary checker("3.5.2", nullptr);
    const Outcome out = runCheck(checker);
    ASSERT_EQ(out.kind, "failed");
    EXPECT_TRUE(out.error.startsWith("Erreur SSL: ")) << out.error.toStdString();
    // The prefix must be followed by the actual reason.
    EXPECT_GT(out.error.size(), QString("Erreur SSL: ").size());
    EXPECT_FALSE(checker.hasInstallableAsset());
    EXPECT_EQ(out.started.size(), 1) << "no index is asked for";
}

TEST_F(UpdateCheck, StalledListingTimesOut)
{
    // Rules are keyed by request path with its leading slash; this one holds back the listing
    // itself, the first request of a check.
    service.setBehaviour({{"/" + product(), QJsonObject{{"stall", true}}}});
    DownloadBinary checker("3.5.2", nullptr);
    QElapsedTimer clock;
    clock.start();
    // Longer than the 15 s under test, so that the checker's own timeout ends the check and not
    // the wait in runCheck.
    const Outcome out = runCheck(checker, std::chrono::seconds(40));
    ASSERT_EQ(out.kind, "failed");
    EXPECT_FALSE(out.error.isEmpty());
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 14000) << "the listing waits 15 s for data";
}

TEST_F(UpdateCheck, StalledMarkerTimesOutAndTheMinorResultStands)
{
    makeTracks({"3.5", "4.0"});
    writeIndex("3.5/STABLE", {metadata("3.5.3"), packageObject("minor.zip", packageUrl("minor"), host)});
    writeIndex("4.0/STABLE", {metadata("4.0.1"), packageObject("major.zip", packageUrl("major"), host)});
    service.writeFile(product("3.5/upgrade.json"), R"({"upgrade_to": "4.0"})");
    // The marker is valid and 4.0 has an update, so only the stall keeps the major option away.
    service.setBehaviour({{"/" + product("3.5/upgrade.json"), QJsonObject{{"stall", true}}}});
    DownloadBinary checker("3.5.2", nullptr);
    checker.setMarkerProbeEnabled(true);
    QElapsedTimer clock;
    clock.start();
    const Outcome out = runCheck(checker, std::chrono::seconds(40));
    ASSERT_EQ(out.kind, "update");
    EXPECT_EQ(out.remote, QVersionNumber(3, 5, 3));
    EXPECT_FALSE(checker.hasMajorOption());
    // 5 % off 8 s is 7.6 s, hence the lower bound of 7.4 s. The upper bound excludes a second wait
    // of the same length, which would take at least 15.2 s.
    EXPECT_GE(clock.elapsed(), 7400) << "the marker waits 8 s for data";
    EXPECT_LT(clock.elapsed(), 14500);
}
