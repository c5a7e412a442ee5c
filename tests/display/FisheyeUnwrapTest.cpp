// Unwrapping of a fisheye picture, on a grid picture made by ffmpeg whose
// pixels carry their own coordinates (red = x, green = y, blue = inside the
// circle), so every unwrapped pixel tells which source pixel it came from.
#include "display/fisheye/DewarpGestures.h"
#include "display/fisheye/FisheyeUnwrap.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks fisheye unwrapping and the angle arithmetic behind the view's gestures without opening a
// view. The grid tests share one picture, built before the first of them, and follow the same
// path: set the sizes, compute a sector, unwrap, then read the source position back out of the
// output's red and green. The sector tests need no ffmpeg: they work out lengths and angles on a
// circle of known radius, or run tiny and mismatched sizes through the unwrapping. The gesture
// tests call pure functions on tables of inputs and expected results.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    int linesize() const { return width * 4; }
    // The bytes lie in B, G, R, A order, so red (x) is at index 2 and green (y) at index 1.
    QPoint coordinatesAt(int x, int y) const
    {
        const uint8_t *p = bgra.data() + size_t(y) * size_t(linesize()) + size_t(x) * 4;
        return QPoint(p[2], p[1]);
    }
};

// A width x height grid picture (at most 256 x 256) from ffmpeg.
Picture gridPicture(int width, int height)
{
    Picture picture;
    QByteArray raw;
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    const int rc = testsupport::runProgram(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-f", "lavfi", "-i", "color=black:s=" + size + ",format=gbrp", "-vf",
         "geq=r='X':g='Y':b='if(lte(hypot(X-W/2,Y-H/2),H/2),255,0)'", "-frames:v", "1", "-pix_fmt", "bgra", "-f",
         "rawvideo", "-"},
        &raw);
    // The size is filled in only after ffmpeg succeeded with exactly four bytes per pixel. On
    // failure the picture keeps width 0, which SetUp turns into a failed test.
    if (rc != 0 || raw.size() != width * height * 4)
        return picture;
    picture.width = width;
    picture.height = height;
    picture.bgra.assign(raw.begin(), raw.end());
    return picture;
}

struct Output
{
    // The fill marks pixels the unwrapping leaves alone. The grid's blue is either 0 or 255, so a
    // blue of 0x11 cannot have come from a sample.
    Output(int w, int h) : width(w), height(h), bgra(size_t(w) * size_t(h) * 4, 0x11) {}
    int width, height;
    std::vector<uint8_t> bgra;
    const uint8_t *at(int x, int y) const { return bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

class FisheyeGrid : public ::testing::Test
{
protected:
    // ffmpeg runs once for the whole suite; the tests only read the shared picture.
    static void SetUpTestSuite() { grid = std::make_unique<Picture>(gridPicture(256, 256)); }
    static void TearDownTestSuite() { grid.reset(); }
    void SetUp() override { ASSERT_EQ(grid->width, 256) << "ffmpeg made no grid picture"; }

    // The sizes must be set before the sector, since the sector's lengths follow from the circle,
    // and both must be set before unwrapping. The caller passes in the unwrapper so that it can
    // still ask for the mapping behind the returned pixels.
    Output unwrapped(FisheyeUnwrap &unwrap, float pan, float tilt, float fov, int outW = 256, int outH = 256)
    {
        unwrap.setSizes(grid->width, grid->height, outW, outH);
        unwrap.computeSector(pan, tilt, fov);
        Output out(outW, outH);
        unwrap.unwrap(grid->bgra.data(), grid->linesize(), grid->width, grid->height, out.bgra.data(), outW * 4);
        return out;
    }
    QPoint sampled(const Output &out, int column, int row) const
    {
        const uint8_t *p = out.at(column, row);
        return QPoint(p[2], p[1]);
    }

    static std::unique_ptr<Picture> grid;
};

std::unique_ptr<Picture> FisheyeGrid::grid;

TEST_F(FisheyeGrid, EveryOutputPixelIsTheSourcePixelOfItsMappingPoint)
{
    FisheyeUnwrap unwrap;
    // A sector starts half a field of view before its pan. At 70 degrees, pan 0 starts at -35 and
    // pan 359 runs from 324 to 394, so both cross nought degrees, while 90 and 200 stay clear of
    // it.
    for (const float pan : {0.0f, 90.0f, 200.0f, 359.0f}) {
        const Output out = unwrapped(unwrap, pan, 30, 70, 200, 150);
        int sampledPixels = 0;
        for (int row = 0; row < out.height; row += 7) {
            for (int column = 0; column < out.width; column += 5) {
                const QPoint expected = unwrap.sourcePointFor(column, row, grid->width, grid->height);
                // A negative x means that the mapping point falls outside the source picture.
                if (expected.x() < 0) {
                    EXPECT_EQ(out.at(column, row)[0], 0x11) << "an output pixel no sample reaches keeps its content";
                    continue;
                }
                ++sampledPixels;
                ASSERT_EQ(sampled(out, column, row), expected) << "pan " << pan << " at " << column << "," << row;
            }
        }
        // Without this check, a mapping that reached no source pixel at all would pass the loop.
        EXPECT_GT(sampledPixels, 0) << "pan " << pan;
    }
}

TEST_F(FisheyeGrid, LookingDownTheMiddleColumnWalksFromTheBottomRimTowardsTheCentre)
{
    FisheyeUnwrap unwrap;
    // The tilt is 0.1 rather than 0 because a tilt of 0 keeps the previous offset instead of
    // setting one.
    const Output out = unwrapped(unwrap, 90, 0.1f, 70);
    const int middle = out.width / 2;
    // The first rows sample the rim itself, one pixel past the picture's
    // last row.
    EXPECT_EQ(unwrap.sourcePointFor(middle, 0, 256, 256), QPoint(-1, -1));
    int previousY = 256;
    for (int row = 8; row < out.height; row += 16) {
        const QPoint p = sampled(out, middle, row);
        EXPECT_NEAR(p.x(), 128, 2) << "row " << row;
        // Equality is allowed because neighbouring rows can round to the same source pixel.
        EXPECT_LE(p.y(), previousY) << "row " << row;
        previousY = p.y();
    }
    EXPECT_GE(sampled(out, middle, 8).y(), 250) << "the first rows lie on the rim";
    EXPECT_LT(previousY, 200) << "the last rows reach into the picture";
    // The two halves mirror each other around the vertical through the centre.
    for (int column = 10; column < middle; column += 20) {
        // Column 10 pairs with column 245. Points mirrored around x = 128 have x values that add
        // up to 256.
        const QPoint left = sampled(out, column, 128);
        const QPoint right = sampled(out, out.width - 1 - column, 128);
        EXPECT_NEAR(left.x() + right.x(), 256, 4) << "column " << column;
        EXPECT_NEAR(left.y(), right.y(), 3) << "column " << column;
    }
}

TEST_F(FisheyeGrid, ColumnsCrossingNoughtDegreesContinueWithoutAJump)
{
    FisheyeUnwrap unwrap;
    unwrap.setSizes(256, 256, 180, 90);
    // Pan 35 and a field of view of 90 start at -10 degrees; pan 355 starts
    // at 310 and runs through 360.
    for (const float pan : {35.0f, 355.0f}) {
        unwrap.computeSector(pan, 10, 90);
        QPoint previous = unwrap.sourcePointFor(0, 45, 256, 256);
        ASSERT_GE(previous.x(), 0);
        for (int column = 1; column < 180; ++column) {
            const QPoint p = unwrap.sourcePointFor(column, 45, 256, 256);
            ASSERT_GE(p.x(), 0) << "pan " << pan << " column " << column;
            // 180 columns over 90 degrees make half a degree each, about 1.1 pixels along a rim of
            // radius 128. The limit of 4 leaves room for rounding in x and y, yet a wrong turn at
            // 0 or 360 would far exceed it.
            EXPECT_LE((p - previous).manhattanLength(), 4) << "pan " << pan << " column " << column;
            previous = p;
        }
    }
}

TEST_F(FisheyeGrid, TheMappingIsBuiltOnceWhileAnglesSizesAndLineSizeStay)
{
    FisheyeUnwrap unwrap;
    Output out(128, 128);
    unwrap.setSizes(256, 256, 128, 128);
    unwrap.computeSector(45, 20, 60);
    for (int i = 0; i < 3; ++i)
        unwrap.unwrap(grid->bgra.data(), grid->linesize(), 256, 256, out.bgra.data(), 128 * 4);
    EXPECT_EQ(unwrap.mappingBuilds(), 1);
    unwrap.computeSector(50, 20, 60);
    unwrap.unwrap(grid->bgra.data(), grid->linesize(), 256, 256, out.bgra.data(), 128 * 4);
    EXPECT_EQ(unwrap.mappingBuilds(), 2) << "new angles";
    // Rows of 1200 bytes hold 1024 bytes of picture and 176 of padding. Only the line size differs
    // from the previous call, so a third build can have no other cause.
    std::vector<uint8_t> wider(size_t(256) * 300 * 4);
    for (int y = 0; y < 256; ++y)
        std::memcpy(wider.data() + size_t(y) * 1200, grid->bgra.data() + size_t(y) * 1024, 1024);
    const Output before = out;
    unwrap.unwrap(wider.data(), 1200, 256, 256, out.bgra.data(), 128 * 4);
    EXPECT_EQ(unwrap.mappingBuilds(), 3) << "another line size";
    EXPECT_EQ(out.bgra, before.bgra) << "the same picture with padded rows unwraps the same";
}

TEST(FisheyeSector, GeometryOfACircle)
{
    FisheyeUnwrap unwrap;
    unwrap.setSizes(400, 400, 400, 400);
    const DewarpSector &s = unwrap.computeSector(90, 50, 60);
    EXPECT_EQ(unwrap.centre(), QPoint(200, 200));
    EXPECT_FLOAT_EQ(s.startAngleDegrees, 60);
    EXPECT_NEAR(s.midDistance, 200, 1) << "the mid point lies on the rim";
    // The chord spans the field of view: 2 r sin(fov / 2).
    EXPECT_NEAR(s.chordLength, 200, 2);
    EXPECT_NEAR(s.directionCos, 0, 1e-6) << "looking down, the walk goes straight up";
    EXPECT_NEAR(s.directionSin, -1, 1e-6);
    EXPECT_FLOAT_EQ(unwrap.degreesPerColumn(), 60.0f / 400);
    // About 200 x 1.25 - 200 = 50. The expected value uses the sector's own lengths because those
    // are only checked to within a pixel or two. The tilt of 50 percent then gives an offset of
    // 25.
    EXPECT_EQ(unwrap.depth(), int(s.midDistance * 1.25f - s.chordLength));
    EXPECT_EQ(unwrap.tiltOffset(), unwrap.depth() / 2);
    const int offset = unwrap.tiltOffset();
    unwrap.computeSector(90, 0, 60);
    EXPECT_EQ(unwrap.tiltOffset(), offset) << "no tilt keeps the previous offset";
    // At 170 degrees the chord is 2 x 200 x sin(85), about 398, which exceeds 200 x 1.25 = 250, so
    // the depth turns negative.
    unwrap.computeSector(90, 50, 170);
    EXPECT_LE(unwrap.depth(), 0);
    EXPECT_EQ(unwrap.tiltOffset(), offset) << "no depth keeps it too";
}

TEST(FisheyeSector, EdgeSizesNeverReadOrWriteOutsideTheirPictures)
{
    struct Case
    {
        // The source size is what the unwrapper is told, the bound size what it is then handed. In
        // the 640 x 480 case the buffer holds only 320 x 240, so mapping points beyond it must be
        // skipped.
        int sourceW, sourceH, boundW, boundH, outW, outH;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, 1},       {2, 1, 2, 1, 3, 2},        {3, 5, 3, 5, 3, 5},    {255, 201, 255, 201, 77, 33},
        {64, 64, 10, 7, 64, 64},  {640, 480, 320, 240, 640, 480}, {5, 3, 5, 3, 1, 200},
    };
    for (const Case &c : cases) {
        FisheyeUnwrap unwrap;
        unwrap.setSizes(c.sourceW, c.sourceH, c.outW, c.outH);
        // Exactly as large as the picture actually given, so that any read
        // past it is caught.
        auto source = std::make_unique<uint8_t[]>(size_t(c.boundW) * size_t(c.boundH) * 4);
        std::memset(source.get(), 0x7f, size_t(c.boundW) * size_t(c.boundH) * 4);
        auto output = std::make_unique<uint8_t[]>(size_t(c.outW) * size_t(c.outH) * 4);
        for (const float pan : {0.0f, 123.0f, 359.9f}) {
            unwrap.computeSector(pan, 100, 90);
            unwrap.unwrap(source.get(), c.boundW * 4, c.boundW, c.boundH, output.get(), c.outW * 4);
        }
        SUCCEED();
    }
    FisheyeUnwrap none;
    uint8_t pixel[4] = {1, 2, 3, 4};
    none.setSizes(1, 1, 1, 1);
    none.unwrap(pixel, 4, 1, 1, pixel, 4);
    EXPECT_EQ(none.mappingBuilds(), 0) << "no sector, no unwrapping";
    // Here a sector is computed but the sizes are zero, the other way of having nothing to unwrap.
    none.setSizes(0, 0, 0, 0);
    none.computeSector(0, 0, 45);
    none.unwrap(pixel, 4, 0, 0, pixel, 4);
    EXPECT_EQ(pixel[0], 1);
}

TEST(DewarpGestures, AnglesStayInRange)
{
    struct Case
    {
        float value, pan, tilt;
    };
    // Each value goes through both functions: pan wraps into 0 up to but not including 360, tilt
    // is held between 0.1 and 100. So 362 gives pan 2 and tilt 100, and -2 gives pan 358 and tilt
    // 0.1.
    const Case cases[] = {{362, 2, 100}, {-2, 358, 0.1f}, {-5, 355, 0.1f}, {130, 130, 100},
                          {0, 0, 0.1f},  {360, 0, 100},   {50, 50, 50}};
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(dewarpgestures::wrapPan(c.value), c.pan) << c.value;
        EXPECT_FLOAT_EQ(dewarpgestures::clampTilt(c.value), c.tilt) << c.value;
    }
    EXPECT_FLOAT_EQ(dewarpgestures::wrapPan(359 + 3), 2);
    EXPECT_FLOAT_EQ(dewarpgestures::wrapPan(1 - 3), 358);
}

TEST(DewarpGestures, WheelNarrowsToFifteenAndWidensToNinety)
{
    float fov = 45;
    std::vector<float> seen;
    // Six steps of 5 lead from 45 to 15; the last two must stay there.
    for (int i = 0; i < 8; ++i)
        seen.push_back(fov = dewarpgestures::wheelFieldOfView(fov, true));
    EXPECT_EQ(seen, (std::vector<float>{40, 35, 30, 25, 20, 15, 15, 15}));
    fov = 85;
    fov = dewarpgestures::wheelFieldOfView(fov, false);
    EXPECT_FLOAT_EQ(fov, 90);
    EXPECT_FLOAT_EQ(dewarpgestures::wheelFieldOfView(fov, false), 90);
}

TEST(DewarpGestures, DragsAndClicksTurnFinerAsTheFieldNarrows)
{
    struct Case
    {
        float fov, dragScale, clickScale;
    };
    // The scale falls in bands of the field of view. At 10 degrees drags get finer once more,
    // while clicks stay at a quarter.
    const Case cases[] = {{70, 1, 1}, {45, 0.5f, 0.5f}, {25, 0.25f, 0.25f}, {10, 0.125f, 0.25f}};
    for (const Case &c : cases) {
        const dewarpgestures::Steps drag = dewarpgestures::dragSteps(QPointF(10, -4), c.fov);
        // A drag turns half a unit per pixel against the motion: (10, -4) gives pan -5 and tilt +2
        // at full scale, and half of that at 45 degrees.
        EXPECT_FLOAT_EQ(drag.pan, -5 * c.dragScale) << c.fov;
        EXPECT_FLOAT_EQ(drag.tilt, 2 * c.dragScale) << c.fov;
        // A click on the right edge, a quarter of the way down.
        const dewarpgestures::ClickSteps click = dewarpgestures::clickSteps(QPointF(640, 90), QPointF(640, 360), c.fov);
        // Percentages run from -100 to 100 around the picture's middle: 90 of 360 is a quarter,
        // hence -50. Full deflection is worth 45 degrees of pan or 50 of tilt before scaling.
        EXPECT_FLOAT_EQ(click.percentX, 100);
        EXPECT_FLOAT_EQ(click.percentY, -50);
        EXPECT_FLOAT_EQ(click.steps.pan, 45 * c.clickScale) << c.fov;
        EXPECT_FLOAT_EQ(click.steps.tilt, -25 * c.clickScale) << c.fov;
    }
    const dewarpgestures::ClickSteps empty = dewarpgestures::clickSteps(QPointF(3, 3), QPointF(0, 0), 70);
    EXPECT_FLOAT_EQ(empty.steps.pan, 0) << "an empty picture gives no step";
}

TEST(DewarpGestures, AClickOnTheCircleAimsTheSectorThere)
{
    const QPointF picture(400, 400);
    EXPECT_FALSE(dewarpgestures::aimAt(QPointF(200, 200), picture)) << "the centre itself";
    EXPECT_FALSE(dewarpgestures::aimAt(QPointF(0, 0), QPointF(0, 0))) << "no picture";
    struct Case
    {
        QPointF at;
        float pan;
    };
    // Angles grow clockwise from the right because y points down, so straight below is 90. The
    // factor 57.3 slightly exceeds 180 / pi, so the point above comes out near 270.014 and the one
    // on the right near -0.007, not wrapped to 360.
    const Case cases[] = {{{200, 300}, 90},
                          {{200, 100}, float(57.3 * M_PI + 90)},
                          {{300, 200}, float(90 - 57.3 * M_PI / 2)},
                          {{100, 200}, float(57.3 * M_PI / 2 + 90)}};
    for (const Case &c : cases) {
        const auto aim = dewarpgestures::aimAt(c.at, picture);
        ASSERT_TRUE(aim) << c.at.x() << "," << c.at.y();
        EXPECT_NEAR(aim->pan, c.pan, 0.01) << c.at.x() << "," << c.at.y();
    }
    // The tilt says how far from the rim: 100 - r / (half the centre's
    // distance to the corner) percent.
    const auto aim = dewarpgestures::aimAt(QPointF(200, 300), picture);
    // With r = 100 and half the corner distance about 141.42, the tilt is 100 - 70.71 = 29.29.
    EXPECT_NEAR(aim->tilt, 100 - 100 * 100 / (std::sqrt(2 * 200.0 * 200.0) * 0.5), 0.01);
    EXPECT_GT(dewarpgestures::aimAt(QPointF(200, 100), picture)->pan, 270) << "straight above: a little past 270";
}

} // namespace
