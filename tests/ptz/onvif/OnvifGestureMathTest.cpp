/*
 * Checks the arithmetic that turns mouse gestures into ONVIF speeds, positions and number texts,
 * and the readers that pull video source tokens and the focus range out of SOAP replies. The
 * arithmetic is tested by tables of input and expected result, with the row's name or offset
 * printed on failure. The readers get one captured reply and small hand-written XML, where each
 * oddity stands for one rule of the parser. No camera or driver is involved.
 */
#include "OnvifTestData.h"
#include "ptz/onvif/OnvifGestureMath.h"
#include "ptz/onvif/OnvifImagingReader.h"

#include <gtest/gtest.h>

namespace {

using namespace OnvifGestureMath;

TEST(OnvifGestureMath, AreaZoomStep)
{
    const struct
    {
        const char *name;
        float factor;
        float position;
        // A difference in zoom position on the 0 to 1 range, not a magnification. From 0.5 at most
        // 0.5 is left, so factor 10 ends exactly at 1; a position of 3 counts as 1 and leaves 0.
        float step;
    } cases[] = {
        {"factor 2 at the wide end", 2.0f, 0.0f, 0.54f / 29.0f},
        {"factor 10 half way hits the 30x end", 10.0f, 0.5f, 0.5f},
        {"at the tele end nothing is left", 8.0f, 1.0f, 0.0f},
        {"an area too large does not zoom", 1.25f, 0.0f, 0.0f},
        {"position beyond the range is clamped", 2.0f, 3.0f, 0.0f},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(relativeZoomForArea(c.factor, c.position), c.step, 1e-5) << c.name;
}

TEST(OnvifGestureMath, FalseClickSpeeds)
{
    // Larger offsets give the rounded percentage of the side: 54 of 1080 is 5, -960 is -88.9 and
    // so -89. Small ones are not plainly rounded: 30 is 2.8 percent, yet expects 1.
    const struct
    {
        float offset;
        int side;
        int speed;
    } cases[] = {{30, 1080, 1}, {-30, 1080, -1}, {0, 1080, 0}, {54, 1080, 5}, {-960, 1080, -89},
                 {5.4f, 1080, 1}, {-0.1f, 1080, 0}, {27, 1080, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(falseClicSpeed(c.offset, c.side), c.speed) << c.offset;
}

TEST(OnvifGestureMath, NumberTextsAndScaling)
{
    EXPECT_EQ(formatG(0.6f), QStringLiteral("0.6"));
    EXPECT_EQ(formatG(1.0f / 3.0f), QStringLiteral("0.333333"));
    EXPECT_EQ(formatG(0.0f), QStringLiteral("0"));
    EXPECT_EQ(formatG(1e-7f), QStringLiteral("1e-07"));
    EXPECT_EQ(formatF(-0.5f, 4), QStringLiteral("-0.5000"));
    // 80 times 2 would be 160, so the scaled value stops at 100, with the sign kept.
    EXPECT_EQ(scaledSpeed(80, QStringLiteral("2")), 100.0f);
    EXPECT_EQ(scaledSpeed(-80, QStringLiteral("2")), -100.0f);
    EXPECT_EQ(scaledSpeed(250, QString()), 250.0f) << "no factor: unscaled and unlimited";
    EXPECT_EQ(normalisedX(1920, 1920), 1.0f);
    EXPECT_EQ(normalisedY(0, 1080), 1.0f) << "upwards positive";
    EXPECT_EQ(normalisedX(5000, 1920), 1.0f);
}

TEST(OnvifImagingReader, VideoSourceTokens)
{
    const auto sources = OnvifImagingReader::videoSourceTokens(onviftest::reply(QStringLiteral("GetVideoSources.axis-q6045e.xml")));
    EXPECT_TRUE(sources.error.isEmpty());
    EXPECT_FALSE(sources.tokens.isEmpty());
    // Covers four rules at once: blanks around a token are trimmed, prefix and singular or plural
    // name do not matter, a repeated token is dropped, and an element without a token is skipped.
    const QString twoAndRepeat = QStringLiteral(
        "<r xmlns:trt=\"urn:m\"><trt:VideoSources token=\" a \"/><trt:VideoSources token=\"b\"/>"
        "<VideoSource token=\"a\"/><VideoSources/></r>");
    EXPECT_EQ(OnvifImagingReader::videoSourceTokens(twoAndRepeat).tokens, QStringList({"a", "b"}));
    const auto broken = OnvifImagingReader::videoSourceTokens(QStringLiteral("<r><VideoSources token=\"a\"/><x></r>"));
    EXPECT_FALSE(broken.error.isEmpty());
    EXPECT_TRUE(broken.tokens.isEmpty()) << "nothing is kept from a broken reply";
}

TEST(OnvifImagingReader, FocusDistanceRange)
{
    const QString head = QStringLiteral("<timg:MoveOptions xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\" "
                                        "xmlns:tt=\"http://www.onvif.org/ver10/schema\">");
    // Three Min/Max pairs are present, so only a reader that follows Relative/Distance gets -20.5
    // and 20; Absolute and Speed would give 0 as the minimum.
    const auto range = OnvifImagingReader::focusDistanceRange(
        head + QStringLiteral("<tt:Absolute><tt:Position><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:Position></tt:Absolute>"
                              "<tt:Relative><tt:Distance><tt:Min> -20.5 </tt:Min><tt:Max>20</tt:Max></tt:Distance>"
                              "<tt:Speed><tt:Min>0</tt:Min><tt:Max>7</tt:Max></tt:Speed></tt:Relative>"
                              "</timg:MoveOptions>"));
    EXPECT_TRUE(range.found);
    EXPECT_EQ(range.min, -20.5);
    EXPECT_EQ(range.max, 20.0);
    EXPECT_FALSE(OnvifImagingReader::focusDistanceRange(
                     head + QStringLiteral("<tt:Relative><tt:Distance><tt:Min>-1</tt:Min></tt:Distance></tt:Relative>"
                                           "</timg:MoveOptions>"))
                     .found)
        << "a Min without a Max";
    EXPECT_FALSE(OnvifImagingReader::focusDistanceRange(
                     QStringLiteral("<MoveOptions><Relative><Distance><Min>-1</Min><Max>1</Max></Distance></Relative>"
                                    "</MoveOptions>"))
                     .found)
        << "outside the schema namespace";
}

} // namespace
