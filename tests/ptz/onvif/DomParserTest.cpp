/*
 * Feeds ONVIF replies, captured from cameras or built by hand, to DomParser and checks what it
 * reads from them. Services and capabilities come back as maps from namespace to address, while
 * profiles, nodes, presets and status go into one Onvif_ptz record held by the parser. That record
 * is shared state: node, preset and status replies add to it, and a profiles reply starts a new
 * one, so the tests choose with care between one parser for many replies and a new one for each.
 * The last group uses broken, huge and entity-laden input, which must give empty or bounded
 * results.
 */
#include "OnvifTestData.h"
#include "ptz/onvif/DomParser.h"
#include "ptz/onvif/OnvifNamespaces.h"
#include "tests/common/LogCapture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using onviftest::reply;

QString envelope(const QString &body, const QString &prolog = QString())
{
    // The prolog goes before the root element, the only place where XML allows a DOCTYPE. The root
    // declares the prefixes env, tt, trt and tptz; a body that uses another one has to declare it
    // itself.
    return prolog + QStringLiteral("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                                   "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
                                   "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
                                   "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\"><env:Body>") +
           body + QStringLiteral("</env:Body></env:Envelope>");
}

QString clock(const QString &date, const QString &time)
{
    // A local date of 1999 stands before the UTC part, and in the UTC part the time stands before
    // the date. A parser that took the first Year it met, or relied on the order, would give a
    // wrong clock. Both texts are filled in by one arg call, so a percent sign in the first is not
    // taken for a place marker.
    return envelope(QStringLiteral("<tds:GetSystemDateAndTimeResponse xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
                                   "<tds:SystemDateAndTime><tt:LocalDateTime><tt:Date><tt:Year>1999</tt:Year>"
                                   "<tt:Month>1</tt:Month><tt:Day>1</tt:Day></tt:Date></tt:LocalDateTime>"
                                   "<tt:UTCDateTime><tt:Time>%2</tt:Time><tt:Date>%1</tt:Date></tt:UTCDateTime>"
                                   "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>")
                        .arg(date, time));
}

QStringList presetTokens(const Onvif_ptz *ptz)
{
    // Keeps the order of the record, so the tests can compare the order of presets as well as
    // their tokens.
    QStringList out;
    for (const Onvif_preset_token *preset : ptz->presets())
        out.append(preset->token());
    return out;
}

TEST(DomParserClock, CapturedRepliesGiveTheUtcClock)
{
    const std::pair<const char *, const char *> cases[] = {
        {"GetSystemDateAndTime.axis-q6045e.xml", "2018-02-27T23:09:59Z"},
        {"GetSystemDateAndTime.bosch-flexidome5100i.xml", "2023-05-24T21:25:05Z"},
        {"GetSystemDateAndTime.hikvision-ds2df7276.xml", "2018-02-27T18:28:01Z"},
        {"GetSystemDateAndTime.ipg8150pss.xml", "2024-02-20T13:13:01Z"},
        {"GetSystemDateAndTime.pelco-d6230l.xml", "2018-02-27T18:10:11Z"},
        {"GetSystemDateAndTime.sunba-performance.xml", "2024-04-05T17:16:28Z"},
        {"GetSystemDateAndTime.trendnet-tvip320pi.xml", "2018-02-27T18:36:51Z"},
        {"GetSystemDateAndTime.unnamed-agsh.xml", "2014-12-24T19:14:37Z"},
    };
    // One parser reads all replies, which also shows that no part of an earlier clock leaks into a
    // later one.
    DomParser parser;
    for (const auto &[file, expected] : cases)
        EXPECT_EQ(parser.getSystemDateAndTime(reply(QString::fromUtf8(file))), QString::fromUtf8(expected)) << file;
}

TEST(DomParserClock, PaddingAndMissingParts)
{
    DomParser parser;
    const QString date = QStringLiteral("<tt:Year>2031</tt:Year><tt:Month>3</tt:Month><tt:Day>7</tt:Day>");
    // Single digits are padded to two places: month 3 becomes 03 and hour 5 becomes 05, as the ISO
    // form requires.
    EXPECT_EQ(parser.getSystemDateAndTime(
                  clock(date, QStringLiteral("<tt:Hour>5</tt:Hour><tt:Minute>4</tt:Minute><tt:Second>9</tt:Second>"))),
              QStringLiteral("2031-03-07T05:04:09Z"));
    // One missing part voids the whole clock; the caller gets an empty text and not a time with a
    // guessed second.
    EXPECT_EQ(parser.getSystemDateAndTime(clock(date, QStringLiteral("<tt:Hour>5</tt:Hour><tt:Minute>4</tt:Minute>"))),
              QString())
        << "no Second";
    // Padding only fills up and never cuts: the five-digit year and month 123 pass unchanged,
    // while day 7 becomes 07. The parser does not check ranges, so a caller must be ready for a
    // text that is no valid date.
    EXPECT_EQ(parser.getSystemDateAndTime(clock(
                  QStringLiteral("<Year>12345</Year><Month>123</Month><Day>7</Day>"),
                  QStringLiteral("<Hour> 5 </Hour><Minute>4</Minute><Second>9</Second>"))),
              QStringLiteral("12345-123-07T05:04:09Z"))
        << "unprefixed, longer texts kept, blanks trimmed";
}

TEST(DomParserServices, CapturedGetServicesReplies)
{
    // The count is the size of the whole map, so it also covers services the test does not name.
    // An empty address means that the camera does not list that service.
    struct Case
    {
        const char *file;
        int count;
        const char *media1;
        const char *media2;
        const char *ptz;
    };
    const Case cases[] = {
        {"GetServices.nocaps.enp1a14.xml", 11, "http://127.0.0.1/onvif/Media", "http://127.0.0.1/onvif/Media2",
         "http://127.0.0.1/onvif/PTZ"},
        {"GetServices.nocaps.ipg8150pss.xml", 8, "http://127.0.0.1/onvif/media_service",
         "http://127.0.0.1/onvif/media2_service", "http://127.0.0.1/onvif/ptz_service"},
        {"GetServices.nocaps.unnamed-agsh.xml", 6, "http://127.0.0.1/onvif/services", "",
         "http://127.0.0.1/onvif/services"},
        {"GetServices.withcaps.ipdh4k8m05.xml", 7, "http://127.0.0.1:8999/onvif/media_service", "",
         "http://127.0.0.1:8999/onvif/ptz_service"},
        {"GetServices.withcaps.pelco-d6230l.xml", 22, "http://127.0.0.1/onvif/media_service", "",
         "http://127.0.0.1/onvif/ptz_service"},
        {"GetServices.withcaps.sunba-performance.xml", 13, "http://127.0.0.1:80/onvif/media",
         "http://127.0.0.1:80/onvif/media2", "http://127.0.0.1:80/onvif/ptz"},
        {"GetServices.withcaps.trendnet-tvip320pi.xml", 9, "http://127.0.0.1/onvif/Media", "", ""},
    };
    DomParser parser;
    for (const Case &c : cases) {
        // Each reply must replace the map of the one before. The fourth camera lists 7 services
        // after one with 6, and a map that only grew would break the counts.
        const QHash<QString, QString> map = parser.getServices(reply(QString::fromUtf8(c.file)));
        EXPECT_EQ(map.size(), c.count) << c.file;
        EXPECT_EQ(map.value(onvifns::media1), QString::fromUtf8(c.media1)) << c.file;
        // For a missing key, value() gives a null QString, which compares equal to the empty text
        // in the table.
        EXPECT_EQ(map.value(onvifns::media2), QString::fromUtf8(c.media2)) << c.file;
        EXPECT_EQ(map.value(onvifns::ptz20), QString::fromUtf8(c.ptz)) << c.file;
        // The parser keeps the map it returned last, so later code can ask for it without the
        // reply.
        EXPECT_EQ(parser.services(), map) << c.file;
    }
}

TEST(DomParserServices, LaterServiceOfOneNamespaceWinsAndIncompleteOnesAreSkipped)
{
    // The urn:a service appears twice and urn:b has an empty address. The elements use a default
    // namespace instead of a prefix, which the parser must accept too.
    const QString body = QStringLiteral(
        "<GetServicesResponse xmlns=\"http://www.onvif.org/ver10/device/wsdl\">"
        "<Service><Namespace>urn:a</Namespace><XAddr>http://h/first</XAddr></Service>"
        "<Service><Namespace>urn:b</Namespace><XAddr></XAddr></Service>"
        "<Service><Namespace>urn:a</Namespace><XAddr>http://h/second</XAddr></Service>"
        "</GetServicesResponse>");
    DomParser parser;
    const QHash<QString, QString> map = parser.getServices(envelope(body));
    // Comparing the whole map shows both rules at once: the second address of urn:a replaced the
    // first, and urn:b left no key behind.
    EXPECT_EQ(map, (QHash<QString, QString>{{QStringLiteral("urn:a"), QStringLiteral("http://h/second")}}));
}

TEST(DomParserServices, CapturedGetCapabilitiesReplies)
{
    // The imaging column is checked under two keys, so one imaging address in a reply accounts for
    // two entries of the count.
    struct Case
    {
        const char *file;
        const char *device;
        const char *media1;
        const char *ptz;
        const char *imaging;
        int count;
    };
    const Case cases[] = {
        {"GetCapabilities.axis-q6045e.xml", "http://127.0.0.1/onvif/device_service", "http://127.0.0.1/onvif/services",
         "http://127.0.0.1/onvif/services", "", 4},
        {"GetCapabilities.bosch-flexidome5100i.xml", "http://127.0.0.1/onvif/device_service",
         "http://127.0.0.1/onvif/media_service", "", "http://127.0.0.1/onvif/imaging_service", 6},
        {"GetCapabilities.hikvision-ds2df7276.xml", "http://127.0.0.1/onvif/device_service", "http://127.0.0.1/onvif/Media",
         "http://127.0.0.1/onvif/PTZ", "http://127.0.0.1/onvif/Imaging", 7},
        {"GetCapabilities.pelco-d6230l.xml", "http://127.0.0.1/onvif/device_service",
         "http://127.0.0.1/onvif/media_service", "http://127.0.0.1/onvif/ptz_service",
         "http://127.0.0.1/onvif/imaging_service", 7},
        {"GetCapabilities.trendnet-tvip320pi.xml", "http://127.0.0.1/onvif/device_service",
         "http://127.0.0.1/onvif/Media", "", "http://127.0.0.1/onvif/Imaging", 6},
        {"GetCapabilities.sunba-performance.xml", "http://127.0.0.1:80/onvif/device_service",
         "http://127.0.0.1:80/onvif/media", "http://127.0.0.1:80/onvif/ptz", "http://127.0.0.1:80/onvif/imaging", 7},
    };
    DomParser parser;
    for (const Case &c : cases) {
        const QHash<QString, QString> map = parser.getCapabilities(reply(QString::fromUtf8(c.file)));
        EXPECT_EQ(map.value(onvifns::device), QString::fromUtf8(c.device)) << c.file;
        EXPECT_EQ(map.value(onvifns::media1), QString::fromUtf8(c.media1)) << c.file;
        EXPECT_EQ(map.value(onvifns::ptz20), QString::fromUtf8(c.ptz)) << c.file;
        EXPECT_EQ(map.value(onvifns::imaging20), QString::fromUtf8(c.imaging)) << c.file;
        // A capabilities reply gives one imaging address without a version, so it must be found
        // under either imaging namespace.
        EXPECT_EQ(map.value(onvifns::imaging10), QString::fromUtf8(c.imaging)) << c.file << ": both imaging keys";
        // value() cannot tell a missing key from an empty address, so contains() is asked as well.
        // The expression on the right is true when the table text has at least one character.
        EXPECT_EQ(map.contains(onvifns::ptz20), *c.ptz != 0) << c.file << ": an empty XAddr adds no key";
        EXPECT_EQ(map.size(), c.count) << c.file;
    }
}

// The node list holds distinct tokens, so it can be shorter than the profile list. The last two
// fields belong to the first profile only and are empty where the reply names no source or
// encoder.
struct ProfilesCase
{
    const char *file;
    QStringList profiles;
    QStringList nodes;
    const char *firstSource;
    const char *firstEncoder;
};

TEST(DomParserProfiles, CapturedMedia1AndMedia2Replies)
{
    // The two profiles of the first row share node "1", which is listed once. The media2 rows
    // expect profile tokens alone, with no node, source or encoder.
    const ProfilesCase cases[] = {
        {"GetProfiles.media1.axis-q6045e.xml", {"profile_1_h264", "profile_1_jpeg"}, {"1"}, "0", "default_1_h264"},
        {"GetProfiles.media1.hikvision-ds2df7276.xml", {"Profile_1", "Profile_2", "Profile_3"}, {"PTZNODETOKEN"},
         "VideoSource_1", "VideoEncoderToken_1"},
        {"GetProfiles.media1.hikvision-ds2cd2012.xml", {"Profile_1", "Profile_2"}, {}, "VideoSource_1",
         "VideoEncoderToken_1"},
        {"GetProfiles.media1.ipg8150pss.xml", {"PROFILE_000", "PROFILE_001"}, {"ptz0"}, "VideoSourceToken", "VEToken_1"},
        {"GetProfiles.media1.pelco-d6230l.xml", {"0", "1"}, {"PTZID-0"}, "0", "0"},
        {"GetProfiles.media1.sunba-performance.xml", {"media_profile1", "media_profile2", "media_profile3"},
         {"ptz_node_config1"}, "video_source", "video_encoder_config"},
        {"GetProfiles.media1.unnamed-agsh.xml", {"main"}, {"default"}, "vidsrc0", "main"},
        {"GetProfiles.media2.enp1a14.xml", {"Profile_1", "Profile_2", "Profile_3"}, {}, "", ""},
        {"GetProfiles.media2.gx728mf.xml", {"media_profile1", "media_profile2", "media_profile3"}, {}, "", ""},
        {"GetProfiles.media2.ipg8150pss.xml", {"PROFILE_000", "PROFILE_001"}, {}, "", ""},
    };
    DomParser parser;
    for (const ProfilesCase &c : cases) {
        // The record stays with the parser; the test does not delete it and uses it only until the
        // next profiles reply.
        const Onvif_ptz *ptz = parser.getProfiles(reply(QString::fromUtf8(c.file)));
        ASSERT_NE(ptz, nullptr);
        EXPECT_EQ(ptz->profileTokens(), c.profiles) << c.file;
        EXPECT_EQ(ptz->nodeTokens(), c.nodes) << c.file;
        // Each row lists at least one profile, which first() requires.
        const QString first = c.profiles.first();
        EXPECT_EQ(parser.sourceTokens().value(first), QString::fromUtf8(c.firstSource)) << c.file;
        EXPECT_EQ(parser.encoderTokens().value(first), QString::fromUtf8(c.firstEncoder)) << c.file;
    }
}

TEST(DomParserProfiles, ThirtySixProfilesOfAnNvr)
{
    DomParser parser;
    // The capture has to exist before the call, since the counts are logged while the reply is
    // read.
    testsupport::LogCapture log;
    const Onvif_ptz *ptz = parser.getProfiles(reply(QStringLiteral("GetProfiles.media1.unnamed-nvr-hammeraj.xml")));
    EXPECT_EQ(ptz->profileTokens().size(), 36);
    // The map is keyed by profile token, so 36 entries also show that all 36 tokens differ and
    // each has a source.
    EXPECT_EQ(parser.sourceTokens().size(), 36);
    EXPECT_TRUE(log.has(QStringLiteral("[DEBUG] DomParser::getProfiles :: profiles count = 36")));
    EXPECT_TRUE(log.has(QStringLiteral("[DEBUG] DomParser::getProfiles :: node count = 0")));
    EXPECT_TRUE(log.has(QStringLiteral("[DEBUG] DomParser::getProfiles :: source-token map count = 36")));
}

TEST(DomParserProfiles, TokensFromElementsAttributesAndRepeats)
{
    // Four profiles in different spellings: with prefix trt, with prefix tt and with none, and
    // with the token as attribute or as element. Elements must therefore be found by local name
    // alone.
    const QString body = QStringLiteral(
        "<trt:GetProfilesResponse>"
        // no token at all: skipped
        "<trt:Profiles><tt:Name>ghost</tt:Name><tt:PTZConfiguration token=\"ghostnode\"/></trt:Profiles>"
        // token as an element, source only as a VideoSource attribute, node as attribute
        "<Profile><ProfileToken>p2</ProfileToken><VideoSource token=\"vsAttr\"/>"
        "<PTZConfiguration token=\"n1\"/></Profile>"
        // prefix trt, InputToken, node element
        "<trt:Profiles token=\"p3\"><tt:VideoSourceConfiguration><tt:InputToken>in3</tt:InputToken>"
        "</tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration token=\"enc3\"/>"
        "<tt:PTZConfiguration token=\"cfg\"><tt:NodeToken>n1</tt:NodeToken></tt:PTZConfiguration></trt:Profiles>"
        // p2 again: listed once, its map entry overwritten
        "<tt:Profiles token=\"p2\"><tt:VideoSourceToken>vsLater</tt:VideoSourceToken></tt:Profiles>"
        "</trt:GetProfilesResponse>");
    DomParser parser;
    const Onvif_ptz *ptz = parser.getProfiles(envelope(body));
    // The profile without a token is left out, and p2 keeps its first place although it appears
    // again at the end.
    EXPECT_EQ(ptz->profileTokens(), QStringList({QStringLiteral("p2"), QStringLiteral("p3")}));
    // For p3 the NodeToken element wins over the attribute "cfg", which names the configuration
    // and not the node. For p2 there is only the attribute, and that is used. The node of the
    // skipped profile does not appear.
    EXPECT_EQ(ptz->nodeTokens(), QStringList{QStringLiteral("n1")}) << "two profiles on one node give one token";
    // The first p2 gave vsAttr from its VideoSource attribute; the later p2 replaces it.
    EXPECT_EQ(parser.sourceTokens().value(QStringLiteral("p2")), QStringLiteral("vsLater"));
    EXPECT_EQ(parser.sourceTokens().value(QStringLiteral("p3")), QStringLiteral("in3"));
    // Only p3 has an encoder configuration; a profile without one gets no entry, not an empty one.
    EXPECT_EQ(parser.encoderTokens(), (QHash<QString, QString>{{QStringLiteral("p3"), QStringLiteral("enc3")}}));
}

TEST(DomParserProfiles, ABrokenReplyLeavesANewEmptyRecord)
{
    DomParser parser;
    Onvif_ptz *first = parser.getProfiles(reply(QStringLiteral("GetProfiles.media1.axis-q6045e.xml")));
    // The first record is checked before the second call, because a profiles reply starts a new
    // one. The check also shows that there was something to lose.
    ASSERT_FALSE(first->profileTokens().isEmpty());
    const Onvif_ptz *second = parser.getProfiles(QStringLiteral("<html><body>502 Bad Gateway"));
    // A reply without profiles must not leave the old tokens in place, or the driver would go on
    // with profiles the camera did not confirm.
    EXPECT_TRUE(second->profileTokens().isEmpty());
    EXPECT_TRUE(parser.sourceTokens().isEmpty());
    EXPECT_TRUE(parser.encoderTokens().isEmpty());
    // A new record starts with usable ranges, here a pan maximum of 1, and not with zeros.
    EXPECT_EQ(second->continuousPanMax(), 1.0f);
}

TEST(DomParserNodes, CapturedNodeReplies)
{
    // The two floats are samples of the ranges. An absolute zoom minimum of 0 must come from the
    // reply, since a record without that space keeps -1.
    struct Case
    {
        const char *file;
        bool relative;
        bool absolute;
        float relativePanMax;
        float absoluteZoomMin;
    };
    // The fourth camera offers continuous movement only, so its ranges show the values a record
    // has before anything is read into it.
    const Case cases[] = {
        {"GetNodes.axis-q6045e.xml", true, true, 1.0f, 0.0f},
        {"GetNode.hikvision-ds2df7276.xml", true, true, 1.0f, 0.0f},
        // relative pan/tilt in degrees: not generic, ranges stay; relative zoom is generic
        {"GetNodes.pelco-d6230l.xml", true, true, 1.0f, 0.0f},
        {"GetNode.unnamed-exonvif.xml", false, false, 1.0f, -1.0f},
        {"GetNodes.unnamed-agsh.xml", true, true, 1.0f, 0.0f},
    };
    for (const Case &c : cases) {
        // A new parser for each file: node replies write into the record already held, so the
        // marks of one camera would still be set for the next.
        DomParser parser;
        const Onvif_ptz *ptz = parser.getNodes(reply(QString::fromUtf8(c.file)));
        EXPECT_TRUE(ptz->continuousSupported()) << c.file;
        EXPECT_EQ(ptz->relativeSupported(), c.relative) << c.file;
        EXPECT_EQ(ptz->absoluteSupported(), c.absolute) << c.file;
        EXPECT_EQ(ptz->continuousPanMin(), -1.0f) << c.file;
        EXPECT_EQ(ptz->continuousZoomMax(), 1.0f) << c.file;
        EXPECT_EQ(ptz->relativePanMax(), c.relativePanMax) << c.file;
        EXPECT_EQ(ptz->absoluteZoomMin(), c.absoluteZoomMin) << c.file;
    }
}

TEST(DomParserNodes, RangesMarksAndFieldOfViewSpaces)
{
    // Two nodes built so that each space tests one rule: full ranges with a generic URI, a zoom
    // space with neither URI nor Max, a relative space in field-of-view units, and an absolute
    // space in the second node only.
    const QString body = QStringLiteral(
        "<tptz:GetNodeResponse><tptz:PTZNode token=\"n\"><tt:SupportedPTZSpaces>"
        "<tt:ContinuousPanTiltVelocitySpace><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"
        "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
        "<tt:YRange><tt:Min>-0.5</tt:Min><tt:Max>0.5</tt:Max></tt:YRange></tt:ContinuousPanTiltVelocitySpace>"
        "<tt:ContinuousZoomVelocitySpace><tt:XRange><tt:Min>-1</tt:Min></tt:XRange></tt:ContinuousZoomVelocitySpace>"
        "<tt:RelativePanTiltTranslationSpace><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"
        "</tt:URI><tt:XRange><tt:Min>-30</tt:Min><tt:Max>30</tt:Max></tt:XRange></tt:RelativePanTiltTranslationSpace>"
        "</tt:SupportedPTZSpaces></tptz:PTZNode>"
        "<tptz:PTZNode token=\"later\"><tt:SupportedPTZSpaces><tt:AbsoluteZoomPositionSpace>"
        "<tt:XRange><tt:Min>0</tt:Min><tt:Max>9</tt:Max></tt:XRange></tt:AbsoluteZoomPositionSpace>"
        "</tt:SupportedPTZSpaces></tptz:PTZNode></tptz:GetNodeResponse>");
    DomParser parser;
    const Onvif_ptz *ptz = parser.getNodes(envelope(body));
    EXPECT_TRUE(ptz->continuousSupported());
    EXPECT_EQ(ptz->continuousPanMin(), -1.0f);
    EXPECT_EQ(ptz->continuousPanMax(), 1.0f);
    // Tilt has a range of its own, taken from YRange; copying the pan range would give -1 here.
    EXPECT_EQ(ptz->continuousTiltMin(), -0.5f);
    EXPECT_EQ(ptz->continuousTiltMax(), 0.5f);
    EXPECT_EQ(ptz->continuousZoomMin(), -1.0f) << "a missing Max gives an empty side";
    // The starting value would be 1, so the 0 shows that the range was written with its missing
    // side as zero, although the space names no URI.
    EXPECT_EQ(ptz->continuousZoomMax(), 0.0f);
    EXPECT_FALSE(ptz->relativeSupported()) << "a field-of-view space is no generic space";
    // The range of -30 to 30 is in another unit and must not reach the record, where it would be
    // used as a generic range; the starting value -1 stays.
    EXPECT_EQ(ptz->relativePanMin(), -1.0f);
    EXPECT_FALSE(ptz->absoluteSupported()) << "only the first SupportedPTZSpaces counts";
    // The second node offers 9 as its maximum; the starting value 1 shows that this node was not
    // read.
    EXPECT_EQ(ptz->absoluteZoomMax(), 1.0f);
}

TEST(DomParserPresets, CapturedPresetLists)
{
    // The kept number is what remains in the record after the parser has dropped entries, not the
    // number of presets in the file.
    struct Case
    {
        const char *file;
        int kept;
        const char *firstToken;
        const char *firstName;
    };
    const Case cases[] = {
        {"GetPresets.axis-q6045e.xml", 7, "22", "Living Room"},
        {"GetPresets.enp1a14.xml", 37, "1", "MIMBER"},
        {"GetPresets.hikvision-ds2df7276.xml", 252, "4", "Parking"},
        {"GetPresets.ipg8150pss.xml", 100, "z_ovf_ptz_01", "z_ovf_ptz_01"},
        {"GetPresets.pelco-d6230l.xml", 6, "b8eb9b60-96b2-415e-aaa5-82a40217b93d", "Shane's Room"},
        {"GetPresets.sunba-performance.xml", 254, "1", "1"},
        {"GetPresets.ipdh4k8m05.xml", 255, "1", "1"},
    };
    for (const Case &c : cases) {
        // Presets accumulate in a parser, so each file needs its own or the counts would add up.
        DomParser parser;
        const QString text = reply(QString::fromUtf8(c.file));
        const Onvif_ptz *ptz = parser.getPresets(text);
        // The next lines call first(), which needs a list that is not empty, so a wrong size has
        // to end the test here.
        ASSERT_EQ(ptz->presets().size(), c.kept) << c.file;
        EXPECT_EQ(ptz->presets().first()->token(), QString::fromUtf8(c.firstToken)) << c.file;
        EXPECT_EQ(ptz->presets().first()->name(), QString::fromUtf8(c.firstName)) << c.file;
        // The same text is read twice by one parser. Tokens already held are not added again, so a
        // driver can ask for the presets as often as it likes.
        EXPECT_EQ(parser.getPresets(text)->presets().size(), c.kept) << c.file << ": a second reply adds nothing";
    }
}

TEST(DomParserPresets, NamesWithPresetAreDroppedAndTokensAccumulate)
{
    // Wraps preset items in the response element, so the two replies below differ only in their
    // items.
    const auto presets = [](const QString &items) {
        return envelope(QStringLiteral("<tptz:GetPresetsResponse>%1</tptz:GetPresetsResponse>").arg(items));
    };
    DomParser parser;
    // Only the third item survives: the first two have "preset" in their names, in whatever case,
    // and the fourth has no token by which it could be called.
    Onvif_ptz *ptz = parser.getPresets(presets(QStringLiteral(
        "<tptz:Preset token=\"1\"><tt:Name>Preset 1</tt:Name></tptz:Preset>"
        "<tptz:Preset token=\"2\"><tt:Name>PRESET2</tt:Name></tptz:Preset>"
        "<tptz:Preset token=\"3\"><tt:Name>Home</tt:Name></tptz:Preset>"
        "<tptz:Preset><tt:Name>no token</tt:Name></tptz:Preset>")));
    EXPECT_EQ(presetTokens(ptz), QStringList{QStringLiteral("3")});
    // The second reply goes to the same parser. It repeats token 3 under a new name and brings
    // token 4 without any name.
    ptz = parser.getPresets(presets(QStringLiteral("<tptz:Preset token=\"3\"><tt:Name>Renamed</tt:Name></tptz:Preset>"
                                                   "<tptz:Preset token=\"4\"/>")));
    EXPECT_EQ(presetTokens(ptz), QStringList({QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(ptz->presets().first()->name(), QStringLiteral("Home")) << "a held preset keeps its name";
    // A missing name is no reason to drop a preset, unlike a missing token.
    EXPECT_EQ(ptz->presets().last()->name(), QString());
    // The old record must not be used after this call, so the pointer is taken anew from the
    // result.
    ptz = parser.getProfiles(reply(QStringLiteral("GetProfiles.media1.axis-q6045e.xml")));
    EXPECT_TRUE(ptz->presets().isEmpty()) << "a profiles reply starts a new record";
}

TEST(DomParserStatus, CapturedStatusReplies)
{
    struct Case
    {
        const char *file;
        float pan, tilt, zoom;
    };
    // Positions are passed on as the camera sends them. The third camera reports 32768, far
    // outside -1 to 1, and the value must be neither clamped nor scaled.
    const Case cases[] = {
        {"GetStatus.axis-q6045e.xml", -0.387339115f, 0.933800578f, 0.0f},
        {"GetStatus.enp1a14.xml", 0.801444f, -0.982444f, 0.05375f},
        {"GetStatus.ipdh4k8m05.xml", 32768.0f, 32768.0f, 12644.0f},
        {"GetStatus.unnamed-agsh.xml", -0.864665985f, 0.267444015f, 0.211861998f},
        {"GetStatus.unnamed-exonvif.xml", 0.164178f, -0.618316f, 0.0f},
    };
    for (const Case &c : cases) {
        DomParser parser;
        const Onvif_ptz *ptz = parser.getStatus(reply(QString::fromUtf8(c.file)));
        // The positions come from decimal text, so they are compared with a tolerance of a few
        // float steps.
        EXPECT_FLOAT_EQ(ptz->panPosition(), c.pan) << c.file;
        EXPECT_FLOAT_EQ(ptz->tiltPosition(), c.tilt) << c.file;
        EXPECT_FLOAT_EQ(ptz->zoomPosition(), c.zoom) << c.file;
    }
}

TEST(DomParserStatus, MissingAttributesKeepTheirPositions)
{
    DomParser parser;
    // Fills all three positions first: pan 0.801444, tilt -0.982444 and zoom 0.05375.
    parser.getStatus(reply(QStringLiteral("GetStatus.enp1a14.xml")));
    const Onvif_ptz *ptz = parser.getStatus(envelope(QStringLiteral(
        "<tptz:GetStatusResponse><tptz:PTZStatus><tt:Position><tt:PanTilt x=\"0.25\"/></tt:Position>"
        "</tptz:PTZStatus></tptz:GetStatusResponse>")));
    // The second reply has only the x attribute. Pan moves to 0.25, while tilt and zoom keep the
    // values of the first reply and do not fall to 0.
    EXPECT_FLOAT_EQ(ptz->panPosition(), 0.25f);
    EXPECT_FLOAT_EQ(ptz->tiltPosition(), -0.982444f);
    EXPECT_FLOAT_EQ(ptz->zoomPosition(), 0.05375f);
}

TEST(DomParserText, FaultAndElementTexts)
{
    DomParser parser;
    EXPECT_EQ(parser.getFaultText(reply(QStringLiteral("Fault.NotAuthorized.GetSystemUris.axis-q6045e.xml"))),
              QStringLiteral("Sender not authorized"));
    // This fault carries no reason, only a detail text, which must then be reported in its place.
    EXPECT_EQ(parser.getFaultText(envelope(QStringLiteral("<env:Fault><env:Detail><env:Text>only detail</env:Text>"
                                                          "</env:Detail></env:Fault>"))),
              QStringLiteral("only detail"));
    // A reply without a fault gives an empty text, so a caller can use the result to tell the two
    // apart.
    EXPECT_EQ(parser.getFaultText(reply(QStringLiteral("GetStatus.axis-q6045e.xml"))), QString());
    const QString status = reply(QStringLiteral("GetStatus.axis-q6045e.xml"));
    // A prefix in the asked name is ignored, because cameras choose their prefixes freely. The two
    // results are compared with each other, not with a fixed text.
    EXPECT_EQ(parser.getElementText(status, QStringLiteral("tt:MoveStatus")), parser.getElementText(status, QStringLiteral("MoveStatus")));
    EXPECT_EQ(parser.getElementText(status, QStringLiteral("tt:Error")), QString());
    // Put unchanged into an XPath expression, this name would close the quoted text and select any
    // element. It must find nothing.
    EXPECT_EQ(parser.getElementText(status, QStringLiteral("a']|//*['")), QString()) << "a quote makes no expression";
}

TEST(DomParserHostile, EmptyBrokenAndTruncatedReplies)
{
    // A real reply is the source of the cut inputs below, so they break off in the middle of
    // genuine markup.
    const QString full = reply(QStringLiteral("GetProfiles.media1.hikvision-ds2df7276.xml"));
    // From nothing at all to markup that never closes: a null text, blanks, plain text, an HTML
    // page, a reply cut in half and after 37 characters, open tags, and replacement characters as
    // left by a failed decoding.
    const QString inputs[] = {QString(), QStringLiteral("   \n"), QStringLiteral("not xml at all <<<>>> &&&"),
                              QStringLiteral("<html><body>401 Unauthorized</body></html>"), full.left(full.size() / 2),
                              full.left(37), QStringLiteral("<a><b><c>"), QString(QChar(0xFFFD)).repeated(50)};
    for (const QString &input : inputs) {
        DomParser parser;
        EXPECT_EQ(parser.getSystemDateAndTime(input), QString());
        EXPECT_TRUE(parser.getServices(input).isEmpty());
        EXPECT_TRUE(parser.getCapabilities(input).isEmpty());
        // Even without a readable reply the caller gets a record and not a null pointer. Preset
        // and status calls must return the same one, so a bad reply does not discard what was
        // known.
        Onvif_ptz *before = parser.getNodes(input);
        EXPECT_EQ(parser.getPresets(input), before);
        EXPECT_EQ(parser.getStatus(input), before);
        EXPECT_FALSE(before->continuousSupported());
        EXPECT_EQ(parser.getFaultText(input), QString());
        EXPECT_EQ(parser.getElementText(input, QStringLiteral("Year")), QString());
        // Comes last because it starts a new record, after which the pointer above must not be
        // used. The result is not checked here, since the half reply does yield profiles.
        parser.getProfiles(input);
    }
    // Half a profiles reply is repaired as far as it goes.
    DomParser parser;
    // Profiles before the cut are kept, so a caller may get a shorter list than the camera sent
    // and no sign of it.
    EXPECT_FALSE(parser.getProfiles(full.left(full.size() / 2))->profileTokens().isEmpty());
}

TEST(DomParserHostile, HugeReplyIsReadWhole)
{
    QString items;
    // The place marker stands twice in the text and one arg call fills both, so preset t5 is named
    // n5. None of the names contains "preset", which would have it dropped.
    for (int i = 0; i < 20000; ++i)
        items += QStringLiteral("<tptz:Preset token=\"t%1\"><tt:Name>n%1</tt:Name></tptz:Preset>").arg(i);
    const QString huge = envelope(QStringLiteral("<tptz:GetPresetsResponse>%1</tptz:GetPresetsResponse>").arg(items));
    // The fixed text of one item is 57 characters, so 20000 items give at least 1140000. The
    // assertion keeps the test from passing on an input that is no longer large.
    ASSERT_GT(huge.size(), 1000000);
    DomParser parser;
    const Onvif_ptz *ptz = parser.getPresets(huge);
    EXPECT_EQ(ptz->presets().size(), 20000);
    // The last name shows that the text was read to its end and not cut at some limit.
    EXPECT_EQ(ptz->presets().last()->name(), QStringLiteral("n19999"));
}

TEST(DomParserHostile, NestedEntitiesDoNotBlowUp)
{
    // The innermost entity is 15 characters long, and each level above refers ten times to the one
    // below. Fully expanded, level 12 would be 15 times 10 to the power of 12 characters.
    QString dtd = QStringLiteral("<!DOCTYPE env:Envelope [<!ENTITY l0 \"lollollollollol\">");
    for (int i = 1; i <= 12; ++i) {
        QString refs;
        for (int j = 0; j < 10; ++j)
            refs += QStringLiteral("&l%1;").arg(i - 1);
        // The number goes in first and the references second; they contain no percent sign, so the
        // second arg call finds only its own marker.
        dtd += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(i).arg(refs);
    }
    dtd += QStringLiteral("]>");
    const QString body = QStringLiteral(
        "<tptz:GetPresetsResponse><tptz:Preset token=\"1\"><tt:Name>&l12;</tt:Name></tptz:Preset>"
        "</tptz:GetPresetsResponse>");
    QElapsedTimer timer;
    timer.start();
    DomParser parser;
    const Onvif_ptz *ptz = parser.getPresets(envelope(body, dtd));
    // The number of presets is left open: the parser may reject the document or keep the preset
    // with a short name. What counts is that no name grows large.
    for (const Onvif_preset_token *preset : ptz->presets())
        EXPECT_LT(preset->name().size(), 100000) << "the entities were expanded";
    EXPECT_EQ(parser.getElementText(envelope(body, dtd), QStringLiteral("Name")).size() < 100000, true);
    // The clock covers both readings of the document. The limit is wide, as it only has to catch a
    // parser that is busy expanding.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST(DomParserHostile, ExternalEntitiesAndDtdsAreNeverFetched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    {
        // The block closes the file, which writes its text to disk before the parser could read
        // it.
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("TOPSECRET");
    }
    // This server stands in for the network: any fetch by the parser would show up as a connection
    // to it.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Three outside references: the DTD itself and one entity over HTTP, and one entity that names
    // the local file. The first arg call fills both places for the port, the second the path.
    const QString dtd = QStringLiteral("<!DOCTYPE env:Envelope SYSTEM \"http://127.0.0.1:%1/evil.dtd\" ["
                                       "<!ENTITY file SYSTEM \"file://%2\">"
                                       "<!ENTITY net SYSTEM \"http://127.0.0.1:%1/entity\">]>")
                            .arg(server.serverPort())
                            .arg(secretPath);
    const QString body = QStringLiteral("<tptz:GetPresetsResponse><tptz:Preset token=\"1\"><tt:Name>a&file;b&net;c"
                                        "</tt:Name></tptz:Preset></tptz:GetPresetsResponse>");
    DomParser parser;
    const Onvif_ptz *ptz = parser.getPresets(envelope(body, dtd));
    // The loop accepts an empty list too, so the test holds whether the parser refuses the
    // document or only leaves the entities out.
    for (const Onvif_preset_token *preset : ptz->presets())
        EXPECT_FALSE(preset->name().contains(QLatin1String("TOPSECRET")));
    EXPECT_FALSE(parser.getElementText(envelope(body, dtd), QStringLiteral("Name")).contains(QLatin1String("TOPSECRET")));
    // Listening began before the parsing, so a connection made meanwhile would be waiting here;
    // the 200 ms leave room for one that arrives late.
    EXPECT_FALSE(server.waitForNewConnection(200)) << "the parser connected to the network";
}

} // namespace
