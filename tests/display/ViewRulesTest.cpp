// Pure rules of the video view: geometry and texts.
#include "display/Canvas.h"
#include "display/ViewGeometry.h"
#include "display/ViewTexts.h"

#include <gtest/gtest.h>

namespace {

// One row of the geometry table. The name becomes the test's suffix, so it must be unique and hold
// no blanks or punctuation.
struct TargetCase
{
    const char *name;
    QSize image, widget;
    bool fullscreen, keep;
    QRect expected;
};

class ImageTarget : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P(ImageTarget, FitsTheImageIntoTheView)
{
    const TargetCase &c = GetParam();
    EXPECT_EQ(viewgeometry::imageTargetRect(c.image, c.widget, c.fullscreen, c.keep), c.expected);
}

// An image smaller than the view is only centred: 320 x 240 in 1280 x 720 starts at (480, 240). In
// full screen it grows by the smaller of the ratios 4 and 3, to 960 x 720. An image too large for
// the view shrinks the same way: 640 x 480 in 640 x 360 takes 0.75 and leaves 80 pixels at each
// side.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageTarget,
    ::testing::Values(
        TargetCase{"SmallImageKeepsItsSizeCentred", {320, 240}, {1280, 720}, false, true, {480, 240, 320, 240}},
        TargetCase{"SmallImageScaledInFullScreen", {320, 240}, {1280, 720}, true, true, {160, 0, 960, 720}},
        TargetCase{"KeepAspectOffFills", {320, 240}, {1280, 720}, false, false, {0, 0, 1280, 720}},
        TargetCase{"LargeImageBarsLeftAndRight", {640, 480}, {640, 360}, false, true, {80, 0, 480, 360}},
        TargetCase{"LargeImageBarsTopAndBottom", {1920, 1080}, {800, 600}, false, true, {0, 75, 800, 450}},
        TargetCase{"OneSideAsLargeAsTheView", {640, 200}, {640, 360}, false, true, {0, 80, 640, 200}}),
    [](const ::testing::TestParamInfo<TargetCase> &info) { return std::string(info.param.name); });

TEST(ViewGeometry, MapRectToSizeScalesAndKeepsBadSizes)
{
    // Each axis has its own ratio: x and width are halved (10 to 5, 30 to 15), y and height
    // doubled (20 to 40, 40 to 80).
    EXPECT_EQ(viewgeometry::mapRectToSize(QRect(10, 20, 30, 40), 100, 100, 50, 200), QRect(5, 40, 15, 80));
    EXPECT_EQ(viewgeometry::mapRectToSize(QRect(3, 3, 3, 3), 9, 9, 4, 4), QRect(1, 1, 1, 1)) << "truncated";
    // A zero source size would mean a division by zero, and a negative target has no meaning, so
    // the rectangle comes back unchanged.
    EXPECT_EQ(viewgeometry::mapRectToSize(QRect(1, 2, 3, 4), 0, 100, 50, 50), QRect(1, 2, 3, 4));
    EXPECT_EQ(viewgeometry::mapRectToSize(QRect(1, 2, 3, 4), 100, 100, 50, -1), QRect(1, 2, 3, 4));
}

TEST(ViewGeometry, SuggestedZoomFactor)
{
    EXPECT_EQ(viewgeometry::suggestedZoomFactor(QRect(0, 0, 1, 50), QSize(640, 360)), 4.0);
    // The view is twice the region in both directions, and 1.7 is 0.85 of that 2. The rows below
    // reach the two limits.
    EXPECT_EQ(viewgeometry::suggestedZoomFactor(QRect(0, 0, 320, 180), QSize(640, 360)), 1.7);
    EXPECT_EQ(viewgeometry::suggestedZoomFactor(QRect(0, 0, 600, 350), QSize(640, 360)), 1.5) << "at least 1.5";
    EXPECT_EQ(viewgeometry::suggestedZoomFactor(QRect(0, 0, 20, 20), QSize(640, 360)), 4.0) << "at most 4";
}

struct RateCase
{
    double bytes;
    const char *text;
};

class DataRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(DataRate, ShortestFormWithItsUnit)
{
    EXPECT_EQ(Canvas::formatDataRate(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

// Bytes become bits first, then the unit steps up at 1024, not 1000. Scaled values keep three
// significant digits (1600000 bits / 1048576 = 1.53), but 1040000 / 1024 = 1015.6 is rounded to a
// whole 1016.
INSTANTIATE_TEST_SUITE_P(Table, DataRate,
                         ::testing::Values(RateCase{0, "0 b"}, RateCase{100, "800 b"},
                                           RateCase{126, "1008 b"},    // four digits between 1000 and 1024
                                           RateCase{130, "1.02 kb"},   // 1040 bits
                                           RateCase{64000, "500 kb"},  // 512000 bits
                                           RateCase{130000, "1016 kb"},
                                           RateCase{200000, "1.53 Mb"}));

TEST(ViewTexts, ReportedDataRateIsKilobitsOnlyInItsBand)
{
    // The input is text in bytes and the result a bare number of bits or kilobits, without a unit.
    // The division by 1024 truncates, and text that is no number counts as 0.
    EXPECT_EQ(viewtexts::reportedDataRate("100"), QStringLiteral("800"));
    EXPECT_EQ(viewtexts::reportedDataRate("128"), QStringLiteral("1"));     // 1024 bits
    EXPECT_EQ(viewtexts::reportedDataRate("131071"), QStringLiteral("1023")); // 1048568 bits
    EXPECT_EQ(viewtexts::reportedDataRate("131072"), QStringLiteral("1048576")) << "unchanged from 1048576 on";
    EXPECT_EQ(viewtexts::reportedDataRate("x"), QStringLiteral("0"));
}

struct SizeCase
{
    const char *name;
    bool autoSize;
    int fixed, imageHeight, widgetHeight, expected;
};

class PointSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(PointSize, FollowsTheImageOnlyWhenAutomatic)
{
    const SizeCase &c = GetParam();
    EXPECT_EQ(viewtexts::pointSize(c.autoSize, c.fixed, c.imageHeight, c.widgetHeight), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PointSize,
                         ::testing::Values(SizeCase{"Fixed", false, 20, 400, 400, 20},
                                           SizeCase{"AutoLimitedTo18", true, 16, 400, 400, 18},
                                           SizeCase{"AutoRaisedTo6", true, 16, 100, 400, 6},
                                           SizeCase{"AutoRoundsHalfUp", true, 16, 210, 400, 11},
                                           SizeCase{"AutoWidgetWithoutImage", true, 16, 0, 300, 15}),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

TEST(ViewTexts, StatusUnderscoresBecomeBlanksOnlyInPlainWords)
{
    // One character other than a letter, digit or underscore, such as the dot or the blank below,
    // keeps the whole text as it is.
    EXPECT_EQ(viewtexts::statusText("NO_SIGNAL_2"), QStringLiteral("NO SIGNAL 2"));
    EXPECT_EQ(viewtexts::statusText("NO_SIGNAL."), QStringLiteral("NO_SIGNAL."));
    EXPECT_EQ(viewtexts::statusText("NO SIGNAL_X"), QStringLiteral("NO SIGNAL_X"));
    EXPECT_EQ(viewtexts::statusText("No Frame ... Retrying ..."), QStringLiteral("No Frame ... Retrying ..."));
}

} // namespace
