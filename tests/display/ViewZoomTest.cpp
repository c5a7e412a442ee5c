// The zoom part alone: regions drawn by drags (the size floor and the 2 %
// overlap that replaces an older region), the display thread's hint, and a
// pan that adds sub-pixel moves up until they make a codec pixel.
#include "display/ViewZoom.h"

#include <gtest/gtest.h>

namespace {

// A 1280 x 720 stream drawn into a 640 x 360 view that it fills.
struct Zoom
{
    Zoom()
    {
        frame.codecWidth = 1280;
        frame.codecHeight = 720;
        frame.view = QSize(640, 360);
        frame.imageRect = QRect(0, 0, 640, 360);
        drawn();
    }
    // The paint: the rectangles the gestures map through.
    void drawn()
    {
        QRect target, source;
        zoom.fit(picture, frame, frame.imageRect, target, source);
    }
    QImage picture{640, 360, QImage::Format_RGB32};
    ViewZoom::Frame frame;
    ViewZoom zoom;
};

struct RegionRow
{
    const char *name;
    QRect first;  // widget pixels, drawn first (empty: none)
    QRect second; // drawn next
    int regions;  // afterwards
};

TEST(ViewZoomRegions, SizeFloorAndOverlapReplacement)
{
    const RegionRow rows[] = {
        {"nine pixels wide is no region", QRect(), QRect(100, 100, 9, 40), 0},
        {"ten pixels make one, in codec pixels", QRect(), QRect(100, 100, 10, 10), 1},
        {"apart, both stay", QRect(20, 20, 100, 100), QRect(300, 150, 100, 100), 2},
        {"overlapping 45 % of the smaller, the new one replaces it", QRect(20, 20, 100, 100), QRect(70, 10, 100, 100),
         1},
        {"a strip of 0.9 % of the smaller, both stay", QRect(20, 20, 100, 100), QRect(10, 119, 100, 100), 2},
    };
    for (const RegionRow &row : rows) {
        SCOPED_TRACE(row.name);
        Zoom f;
        for (const QRect &r : {row.first, row.second}) {
            if (r.isNull())
                continue;
            // The band starts where the drag passes the five-pixel
            // threshold (outside any region, or it would move that one):
            // press six pixels left of r, then drag over r.
            f.zoom.pressLeft(r.topLeft() - QPoint(6, 0), f.frame);
            f.zoom.moveRegion(r.topLeft(), f.frame);
            f.zoom.moveRegion(r.bottomRight(), f.frame);
            f.zoom.finishRegion(f.frame, f.picture.size());
            f.zoom.endDrag();
            f.drawn();
        }
        EXPECT_EQ(f.zoom.regions().size(), row.regions);
        if (row.regions == 1 && row.first.isNull()) {
            EXPECT_EQ(f.zoom.regions().first().sourceRect, QRect(200, 200, 20, 20));
        }
    }
}

TEST(ViewZoomRegions, HintIsTheLevelOrTheLargestFactorRoundedUp)
{
    Zoom f;
    EXPECT_EQ(f.zoom.hint(), 0);
    f.zoom.pressLeft(QPoint(94, 100), f.frame);
    f.zoom.moveRegion(QPoint(100, 100), f.frame);
    f.zoom.moveRegion(QPoint(200, 200), f.frame);
    f.zoom.finishRegion(f.frame, f.picture.size());
    f.drawn();
    ASSERT_EQ(f.zoom.regions().size(), 1);
    EXPECT_EQ(f.zoom.hint(), 2) << "a new region magnifies 1.5 times";
    f.zoom.set(4, QPointF(0, 0));
    EXPECT_EQ(f.zoom.hint(), 4);
    f.zoom.set(0, QPointF(0, 0));
    const ViewZoom::Outcome back = f.zoom.pressRight(QPoint(150, 150), false);
    EXPECT_TRUE(back.handled) << "a right press on a magnified region sets it back to 1";
    EXPECT_EQ(f.zoom.hint(), 0);
}

TEST(ViewZoomPan, SubPixelMovesAddUpToCodecPixels)
{
    Zoom f;
    f.zoom.set(2, QPointF(0, 0));
    f.drawn();
    ASSERT_EQ(f.zoom.rect(), QRect(320, 180, 640, 360));
    ASSERT_TRUE(f.zoom.pressLeft(QPoint(300, 200), f.frame));
    // At level 2 one widget pixel is one codec pixel here; a quarter pixel
    // a move reaches a whole one at the fourth.
    for (int i = 1; i <= 3; ++i) {
        const ViewZoom::Outcome out = f.zoom.movePan(QPointF(300 - 0.25 * i, 200), f.frame);
        ASSERT_TRUE(out.clic);
        EXPECT_EQ(out.clic->type, "zoom_pan");
        EXPECT_EQ(f.zoom.rect().left(), 320) << i;
    }
    f.zoom.movePan(QPointF(299, 200), f.frame);
    EXPECT_EQ(f.zoom.rect().left(), 321);
    const ViewZoom::Outcome far = f.zoom.movePan(QPointF(-5000, -5000), f.frame);
    EXPECT_EQ(f.zoom.rect(), QRect(640, 360, 640, 360)) << "kept inside the frame";
    EXPECT_EQ(far.clic->x, 640);
    EXPECT_EQ(far.clic->level, 2);
}

} // namespace
