/*
 * Checks how camera service addresses are built and rewritten, how the media and PTZ services are
 * picked from a dictionary, and when a driver counts as ready. DomParser turns captured replies
 * into dictionaries, which replace() loads into OnvifServices; a media flavour is then chosen and
 * set before the media address is read. The last two tests cover the state kept during
 * initialisation: command labels, readiness and the cached video source token.
 */
#include "OnvifTestData.h"
#include "ptz/onvif/DomParser.h"
#include "ptz/onvif/OnvifInitProgress.h"
#include "ptz/onvif/OnvifNamespaces.h"
#include "ptz/onvif/OnvifProbeState.h"
#include "ptz/onvif/OnvifServices.h"
#include "tests/common/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(OnvifServiceUrls, RelativePathsTable)
{
    struct Case
    {
        const char *name;
        const char *path;
        const char *expected;
    };
    const Case cases[] = {
        {"leading slash and onvif/ removed", "/onvif/ptz_service", "http://cam.local:8080/onvif/ptz_service"},
        {"bare name", "device_service", "http://cam.local:8080/onvif/device_service"},
        {"onvif/ in capitals removed once", "ONVIF/onvif/x", "http://cam.local:8080/onvif/onvif/x"},
        {"http in capitals kept", "HTTP://other/onvif/Media", "HTTP://other/onvif/Media"},
        {"blanks alone", "  \t ", ""},
        {"trimmed", "  /Media  ", "http://cam.local:8080/onvif/Media"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OnvifServices::buildServiceUrl(QStringLiteral("http"), QStringLiteral("cam.local"),
                                                 QStringLiteral("8080"), QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.expected))
            << c.name;
}

// A rewrite swaps scheme, host and port for the configured ones and keeps path, query and
// fragment. An https address without a port counts as 443, so it already matches that
// configuration and comes back without a port added.
TEST(OnvifServiceUrls, AnnouncedAddressesRewrittenToTheConfiguredOne)
{
    struct Case
    {
        const char *name;
        const char *proto;
        const char *port;
        const char *announced;
        const char *expected;
        // Tells whether a rewrite is logged, not whether the text changes: the relative address
        // "/onvif/imaging" is completed to a full one, yet expects false.
        bool rewritten;
    };
    const Case cases[] = {
        {"private address without port", "http", "8081", "http://10.0.0.5/onvif/ptz_service?a=1&b=2#frag",
         "http://203.0.113.7:8081/onvif/ptz_service?a=1&b=2#frag", true},
        {"other scheme", "https", "443", "http://203.0.113.7/onvif/Media", "https://203.0.113.7:443/onvif/Media", true},
        {"https on the configured host and port 443", "https", "443", "https://203.0.113.7/onvif/PTZ",
         "https://203.0.113.7/onvif/PTZ", false},
        {"host compared without case", "http", "80", "http://203.0.113.7:80/onvif/x", "http://203.0.113.7:80/onvif/x",
         false},
        {"relative address", "http", "80", "/onvif/imaging", "http://203.0.113.7:80/onvif/imaging", false},
        {"blanks", "http", "80", "   ", "", false},
    };
    for (const Case &c : cases) {
        OnvifServices services(QString::fromUtf8(c.proto), QStringLiteral("203.0.113.7"), QString::fromUtf8(c.port), true);
        // Created anew for each case and before the call, so a rewrite logged by an earlier row
        // cannot count for this one.
        testsupport::LogCapture log;
        EXPECT_EQ(services.normalizeServiceUrl(QString::fromUtf8(c.announced)), QString::fromUtf8(c.expected)) << c.name;
        const bool logged = !log.lines().filter(QStringLiteral("[INFO] ONVIF :: normalizeServiceUrl :: rewrite ")).isEmpty();
        EXPECT_EQ(logged, c.rewritten) << c.name;
    }
}

TEST(OnvifServiceUrls, NeedsRewriteRules)
{
    // The capitals in the configured host matter: the addresses below spell it in lower case and
    // must still match.
    OnvifServices services(QStringLiteral("http"), QStringLiteral("Cam.Local"), QStringLiteral("80"), false);
    EXPECT_FALSE(services.needsRewrite(QUrl(QStringLiteral("http://cam.local/onvif/x"))));
    EXPECT_FALSE(services.needsRewrite(QUrl(QStringLiteral("HTTP://cam.local:0/onvif/x")))) << "port 0 counts as 80";
    EXPECT_TRUE(services.needsRewrite(QUrl(QStringLiteral("http://cam.local:8000/onvif/x"))));
    // Host and port agree here, so the scheme alone is enough to ask for a rewrite.
    EXPECT_TRUE(services.needsRewrite(QUrl(QStringLiteral("https://cam.local:80/onvif/x"))));
    EXPECT_FALSE(services.needsRewrite(QUrl(QStringLiteral("/onvif/x")))) << "no scheme, no host";
    // With a blank in the host and a port that is not a number there is no valid address to
    // rewrite to, so even a foreign host is left alone.
    OnvifServices broken(QStringLiteral("http"), QStringLiteral("bad host"), QStringLiteral("x"), false);
    EXPECT_FALSE(broken.needsRewrite(QUrl(QStringLiteral("http://cam/onvif/x")))) << "the device address is invalid";
}

TEST(OnvifServiceDictionary, CapturedServicesTableRewrittenToTheCamera)
{
    DomParser parser;
    OnvifServices services(QStringLiteral("https"), QStringLiteral("cam.example"), QStringLiteral("8443"), false);
    services.replace(parser.getServices(onviftest::reply(QStringLiteral("GetServices.withcaps.ipdh4k8m05.xml"))));
    EXPECT_TRUE(services.hasMedia1());
    EXPECT_FALSE(services.hasMedia2());
    EXPECT_TRUE(services.hasPtz());
    EXPECT_EQ(services.chooseMediaFlavor(), 1);
    // Choosing returns a number and setting stores it; mediaServiceUrl() follows the stored
    // flavour, so this step comes before the address is read.
    services.setMediaFlavor(services.chooseMediaFlavor());
    EXPECT_EQ(services.mediaServiceUrl(), QStringLiteral("https://cam.example:8443/onvif/media_service"));
    EXPECT_EQ(services.ptzServiceUrl(), QStringLiteral("https://cam.example:8443/onvif/ptz_service"));

    services.replace(parser.getServices(onviftest::reply(QStringLiteral("GetServices.nocaps.enp1a14.xml"))));
    EXPECT_EQ(services.chooseMediaFlavor(), 2) << "Media2 before Media1";
    // The flavour set for the previous dictionary was 1, so it is set again before the Media2
    // address is expected.
    services.setMediaFlavor(2);
    EXPECT_EQ(services.mediaServiceUrl(), QStringLiteral("https://cam.example:8443/onvif/Media2"));

    services.replace(parser.getCapabilities(onviftest::reply(QStringLiteral("GetCapabilities.hikvision-ds2df7276.xml"))));
    EXPECT_EQ(services.imagingServiceUrl(), QStringLiteral("https://cam.example:8443/onvif/Imaging"));
    // The Bosch-style order of loading matters: the dictionary before this one had an entry ending
    // in "Imaging". Getting the default "imaging_service" shows that replace() drops old entries
    // instead of merging.
    services.replace(parser.getCapabilities(onviftest::reply(QStringLiteral("GetCapabilities.axis-q6045e.xml"))));
    EXPECT_EQ(services.imagingServiceUrl(), QStringLiteral("https://cam.example:8443/onvif/imaging_service"))
        << "no imaging entry";
}

TEST(OnvifServiceDictionary, PtzAndMediaFlavours)
{
    // Starts with an empty dictionary: no PTZ, flavour 0 and an empty media address. The inserts
    // below build on each other, so their order is part of the test.
    OnvifServices services(QStringLiteral("http"), QStringLiteral("h"), QStringLiteral("80"), false);
    EXPECT_FALSE(services.hasPtz());
    EXPECT_EQ(services.chooseMediaFlavor(), 0);
    EXPECT_EQ(services.mediaServiceUrl(), QString());
    services.insert(onvifns::ptz10, QStringLiteral("/onvif/ptz10"));
    EXPECT_TRUE(services.hasPtz()) << "PTZ 1.0 counts";
    EXPECT_EQ(services.ptzServiceUrl(), QStringLiteral("http://h:80/onvif/ptz10"));
    // Presence and usability differ: an empty PTZ 2.0 address must not hide the 1.0 entry inserted
    // above, whereas an empty Media1 entry still counts as present.
    services.insert(onvifns::ptz20, QString());
    EXPECT_EQ(services.ptzServiceUrl(), QStringLiteral("http://h:80/onvif/ptz10")) << "an empty 2.0 address falls back";
    services.insert(onvifns::media1, QString());
    EXPECT_TRUE(services.hasMedia1()) << "present whatever its value";

    // Keys are read without regard to case. The "unknown" row follows "media2" on the same object,
    // so it also shows that an unrecognised key resets the flavour to 0 rather than keeping 2.
    const struct
    {
        const char *key;
        int flavor;
        const char *name;
        const char *ns;
    } keys[] = {{"MEDIA1", 1, "Media1", "http://www.onvif.org/ver10/media/wsdl"},
                {"media2", 2, "Media2", "http://www.onvif.org/ver20/media/wsdl"},
                {"unknown", 0, "Unknown", ""},
                {"", 0, "Unknown", ""}};
    for (const auto &k : keys) {
        services.setMediaFlavorFromKey(QString::fromUtf8(k.key));
        EXPECT_EQ(services.mediaFlavor(), k.flavor) << k.key;
        EXPECT_EQ(services.mediaFlavorName(), QString::fromUtf8(k.name)) << k.key;
        EXPECT_EQ(services.mediaNamespace(), QString::fromUtf8(k.ns)) << k.key;
    }
    services.setMediaFlavor(2);
    EXPECT_EQ(services.mediaFlavorKey(), QStringLiteral("media2"));
}

// A probing driver is ready once it is both initialised and has its credentials confirmed; without
// autoProbe, initialisation is enough. The "Probe:" prefix marks commands of a probing driver
// until the user has sent one.
TEST(OnvifDriverState, ReadinessAndProbeLabel)
{
    OnvifInitProgress progress;
    progress.autoProbe = true;
    EXPECT_EQ(progress.commandLabel(QStringLiteral("GetServices")), QStringLiteral("Probe:GetServices"));
    progress.initialized = true;
    EXPECT_FALSE(progress.isReady()) << "probing drivers wait for the credentials";
    progress.authConfirmed = true;
    EXPECT_TRUE(progress.isReady());
    // From here the same driver labels its commands plainly, although autoProbe is still set.
    progress.userCommandSent = true;
    EXPECT_EQ(progress.commandLabel(QStringLiteral("GetStatus")), QStringLiteral("GetStatus"));
    OnvifInitProgress manual;
    manual.initialized = true;
    EXPECT_TRUE(manual.isReady());
    EXPECT_EQ(manual.commandLabel(QStringLiteral("GetNodes")), QStringLiteral("GetNodes"));
    EXPECT_EQ(OnvifInitProgress::withoutLabel(QStringLiteral("Probe:GetNodes")), QStringLiteral("GetNodes"));
}

TEST(OnvifDriverState, VideoSourceTokenOfTheDefaultProfile)
{
    OnvifProbeState state(QStringLiteral("http"), QStringLiteral("h"), QStringLiteral("80"), false);
    DomParser parser;
    EXPECT_EQ(state.videoSourceTokenFor(nullptr, parser.sourceTokens()), QString());
    // Both cached tokens are set, yet the profile token found below comes from the reply, not from
    // "cached".
    state.profileToken = QStringLiteral("cached");
    state.videoSourceToken = QStringLiteral("vs-cached");
    EXPECT_EQ(state.videoSourceTokenFor(nullptr, parser.sourceTokens()), QStringLiteral("vs-cached"));
    // Parsing comes before sourceTokens() is read again, because the parser fills that lookup from
    // the reply: media_profile1 leads to video_source, which wins over the cached token.
    const Onvif_ptz *ptz = parser.getProfiles(onviftest::reply(QStringLiteral("GetProfiles.media1.sunba-performance.xml")));
    EXPECT_EQ(state.defaultProfileToken(ptz), QStringLiteral("media_profile1"));
    EXPECT_EQ(state.videoSourceTokenFor(ptz, parser.sourceTokens()), QStringLiteral("video_source"));
    ptz = parser.getProfiles(onviftest::reply(QStringLiteral("GetProfiles.media2.sunba-performance.xml")));
    EXPECT_EQ(state.videoSourceTokenFor(ptz, parser.sourceTokens()), QStringLiteral("vs-cached"))
        << "Media2 profiles name no source: the cached one stands in";
}

} // namespace
