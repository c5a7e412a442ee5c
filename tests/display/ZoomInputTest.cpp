// Digital zoom, zoom regions, double click and Escape, driven by real mouse,
// wheel and key events.
#include "display/ViewGeometry.h"
#include "tests/common/LogCapture.h"
#include "tests/display/CanvasSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// A view showing a 640 x 360 picture, red on the left half, blue on the
// right, filling the widget.
struct ZoomFixture
{
    ZoomFixture() : picture(640, 360, kRed, kBlue)
    {
        view = playerView(QSize(640, 360));
        handOver(*view, picture);
        grabImage(*view);
    }
    void wheel(QPoint at, int angle)
    {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
        grabImage(*view);
    }
    TestPicture picture;
    std::unique_ptr<Canvas> view;
};

TEST(ViewGeometryZoom, ZoomRectangleAndClamping)
{
    EXPECT_EQ(viewgeometry::zoomRectAt(QPointF(320, 180), 640, 360, 640, 360, 2), QRect(160, 90, 320, 180));
    EXPECT_EQ(viewgeometry::zoomRectAt(QPointF(0, 0), 640, 360, 640, 360, 2), QRect(0, 0, 320, 180)) << "clamped";
    EXPECT_EQ(viewgeometry::zoomRectAt(QPointF(640, 360), 640, 360, 640, 360, 8), QRect(560, 315, 80, 45));
    EXPECT_EQ(viewgeometry::zoomRectAt(QPointF(320, 240), 640, 480, 640, 360, 2), QRect(160, 150, 320, 180))
        << "the widget's aspect";
    EXPECT_TRUE(viewgeometry::zoomRectAt(QPointF(1, 1), -1, -1, 640, 360, 2).isNull()) << "codec size unknown";
    EXPECT_EQ(viewgeometry::clampToFrame(QRect(-10, 50, 700, 100), 640, 360), QRect(0, 50, 640, 100));
    EXPECT_EQ(viewgeometry::fitToAspect(QRect(0, 0, 200, 100), 1.0), QRect(50, 0, 100, 100));
    EXPECT_EQ(viewgeometry::mapToSource(QPointF(80, 0), QRect(80, 0, 480, 360), QRect(0, 0, 640, 480)), QPoint(0, 0));
    EXPECT_EQ(viewgeometry::mapToSource(QPointF(600, 400), QRect(80, 0, 480, 360), QRect(0, 0, 640, 480)),
              QPoint(640, 480))
        << "clamped to the picture";
    EXPECT_EQ(viewgeometry::mapBetween(QRect(80, 0, 240, 180), QRect(80, 0, 480, 360), QRect(0, 0, 640, 480)),
              QRect(0, 0, 320, 240));
}

TEST(DigitalZoom, WheelNotchesStepThroughTheLevels)
{
    ZoomFixture f;
    QSignalSpy clicks(f.view.get(), &Canvas::send_clic_event);
    QList<int> levels;
    for (int i = 0; i < 4; ++i) {
        f.wheel(QPoint(320, 180), 120);
        levels << f.view->zoomLevel();
    }
    EXPECT_EQ(levels, (QList<int>{2, 4, 8, 8}));
    levels.clear();
    for (int i = 0; i < 4; ++i) {
        f.wheel(QPoint(320, 180), -120);
        levels << f.view->zoomLevel();
    }
    EXPECT_EQ(levels, (QList<int>{4, 2, 0, 0}));
    int zoomOuts = 0;
    for (const QList<QVariant> &c : clicks)
        zoomOuts += c.at(0).toString() == "zoom_out";
    EXPECT_EQ(zoomOuts, 2);
}

TEST(DigitalZoom, ZoomedViewShowsTheEnlargedPartUnderThePointer)
{
    ZoomFixture f;
    f.wheel(QPoint(100, 180), 120); // over the red half
    ASSERT_EQ(f.view->zoomLevel(), 2);
    EXPECT_EQ(f.view->zoomRect().size(), QSize(320, 180));
    const QImage grab = grabImage(*f.view);
    grab.save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/zoom-level2.png"));
    EXPECT_TRUE(near(pixelAt(grab, 500, 180), kRed)) << "the left half fills the view";
}

TEST(DigitalZoom, ClickZoomsAtTheClickedPointAndRightClickLeaves)
{
    ZoomFixture f;
    QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 180));
    EXPECT_EQ(f.view->zoomLevel(), 2);
    // Half the frame around the click, kept inside it.
    EXPECT_EQ(f.view->zoomOriginX(), 320);
    EXPECT_EQ(f.view->zoomOriginY(), 90);
    const QImage grab = grabImage(*f.view);
    EXPECT_TRUE(near(pixelAt(grab, 100, 180), kBlue)) << "the right half fills the view";
    QTest::mouseClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 180));
    EXPECT_EQ(f.view->zoomLevel(), 2) << "a second click recentres";
    QTest::mouseClick(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(300, 180));
    EXPECT_EQ(f.view->zoomLevel(), 0);
    EXPECT_FALSE(f.view->isZoomActive());
}

TEST(DigitalZoom, NothingBeforeTheCodecSizeIsKnown)
{
    auto view = playerView(QSize(320, 180));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(view->zoomLevel(), 0);
}

TEST(ZoomRegions, DrawnRubberBandsBecomeRegionsFromTenPixels)
{
    ZoomFixture f;
    // The band starts where the pointer passes the drag threshold.
    auto drag = [&](QPoint start, QSize size) {
        const QPoint end = start + QPoint(size.width() - 1, size.height() - 1);
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, start - QPoint(6, 6));
        for (QPoint to : {start, end}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(to), f.view->mapToGlobal(QPointF(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(f.view.get(), &move);
        }
        QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, end);
        grabImage(*f.view);
    };
    drag(QPoint(100, 50), QSize(9, 200));
    EXPECT_TRUE(f.view->zoomRegions().isEmpty());
    drag(QPoint(100, 100), QSize(10, 10));
    ASSERT_EQ(f.view->zoomRegions().size(), 1);
    EXPECT_EQ(f.view->zoomRegions().first().factor, 1.5);
    drag(QPoint(100, 100), QSize(10, 10)); // the same place again replaces it
    EXPECT_EQ(f.view->zoomRegions().size(), 1);
    drag(QPoint(400, 100), QSize(100, 100));
    ASSERT_EQ(f.view->zoomRegions().size(), 2);
    EXPECT_EQ(f.view->regionAt(QPointF(450, 150)), 1);
    EXPECT_EQ(f.view->regionAt(QPointF(600, 300)), -1);
    grabImage(*f.view).save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/zoom-regions.png"));
    // One notch over the region multiplies its factor by 1.15.
    f.wheel(QPoint(450, 150), 120);
    const double factor = f.view->zoomRegions().at(1).factor;
    EXPECT_GT(factor, 1.5);
    // Right click: back to factor 1, then removed.
    QTest::mouseClick(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(450, 150));
    EXPECT_EQ(f.view->zoomRegions().at(1).factor, 1.0);
    QTest::mouseClick(f.view.get(), Qt::RightButton, Qt::NoModifier, QPoint(450, 150));
    EXPECT_EQ(f.view->zoomRegions().size(), 1);
}

// Draws a region as the operator does: a press six pixels before the band
// (the drag threshold), then the band from start to end.
void drawRegion(Canvas &view, QPoint start, QPoint end)
{
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start - QPoint(6, 6));
    for (QPoint to : {start, end}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, end);
    grabImage(view);
}

// A 640 x 360 frame stretched over a 640 x 720 view: a square region on the
// screen covers a source twice as wide as high, and the part it shows is
// cut to the square, a third of the source's width. A drag moves the
// content by that part, not by the uncut one.
TEST(ZoomRegions, ADragMovesByThePartTheRegionShows)
{
    TestPicture picture(640, 360, kRed, kBlue);
    auto view = playerView(QSize(640, 720));
    view->setKeepAspectRatio(false);
    handOver(*view, picture);
    grabImage(*view);
    drawRegion(*view, QPoint(150, 250), QPoint(249, 349));
    ASSERT_EQ(view->zoomRegions().size(), 1);
    ASSERT_EQ(view->zoomRegions().first().sourceRect, QRect(150, 125, 100, 50));
    ASSERT_EQ(view->zoomRegions().first().centre, QPointF(200, 150));

    // Past the threshold the drag starts; 20 pixels more to the right pull
    // the content left by 20 x 33 / 100 codec pixels.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    for (QPoint to : {QPoint(207, 300), QPoint(227, 300)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(227, 300));
    EXPECT_NEAR(view->zoomRegions().first().centre.x(), 193.4, 1e-9);
    EXPECT_NEAR(view->zoomRegions().first().centre.y(), 150, 1e-9);
}

// A wheel turn over a region that changes nothing is not the view's: it is
// left unaccepted, so that the toolkit hands it on to the parent, as a turn
// outside any region would.
TEST(ZoomRegions, AWheelTurnThatChangesNothingIsNotAccepted)
{
    ZoomFixture f;
    drawRegion(*f.view, QPoint(400, 100), QPoint(499, 199));
    ASSERT_EQ(f.view->zoomRegions().size(), 1);
    const QPoint over(450, 150);
    const auto turn = [&](int angle) {
        QWheelEvent event(over, f.view->mapToGlobal(over), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.view.get(), &event);
        return event.isAccepted();
    };
    const auto factor = [&] { return f.view->zoomRegions().first().factor; };
    const struct
    {
        const char *what;
        int angle;
        int turnsBefore; // turns of this angle first, to reach the limit
        double factor;
    } rows[] = {{"less than a step", 3, 0, 1.5}, {"at factor 1", -120, 10, 1.0}, {"at factor 12", 120, 30, 12.0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (int i = 0; i < row.turnsBefore; ++i)
            turn(row.angle);
        EXPECT_FALSE(turn(row.angle));
        EXPECT_DOUBLE_EQ(factor(), row.factor);
    }
    EXPECT_TRUE(turn(-120)) << "a turn that changes the factor is the view's";
    EXPECT_LT(factor(), 12.0);
}

// A 4:3 picture in a 16:9 view: drawn 480 x 360 between bars of 80 pixels.
TEST(ZoomRegions, TheViewMapsBetweenTheWidgetAndTheDrawnImage)
{
    TestPicture picture(1280, 960, kRed, kBlue);
    auto view = playerView(QSize(640, 360));
    handOver(*view, picture);
    grabImage(*view);
    ASSERT_EQ(view->imageRect(), QRect(80, 0, 480, 360));
    EXPECT_EQ(view->widgetToImageRect(QRect(80, 0, 240, 180)), QRect(0, 0, 640, 480));
    EXPECT_EQ(view->widgetToImageRect(QRect(0, 0, 60, 360)), QRect()) << "on the bar";
    EXPECT_EQ(view->imageToWidgetRect(QRect(640, 480, 640, 480)), QRect(320, 180, 240, 180));
    EXPECT_EQ(view->clampToImage(QPoint(0, 400)), QPoint(80, 359));
}

TEST(DoubleClick, ReportsAndDebouncesButChangesNothingInThePlayer)
{
    ZoomFixture f;
    QSignalSpy clicks(f.view.get(), &Canvas::send_clic_event);
    testsupport::LogCapture log;
    QTest::mouseDClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("double_clic"));
    EXPECT_EQ(clicks.at(0).at(3).toInt(), 0);
    EXPECT_FALSE(f.view->fullscreen()) << "full screen on double click is off in the player";
    QTest::mouseDClick(f.view.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(clicks.count(), 1) << "debounced";
    EXPECT_TRUE(log.has("mouse double click ignored (debounce "));
}

TEST(DoubleClick, EntersFullScreenWhenAllowedAndEscapeLeaves)
{
    ZoomFixture f;
    f.view->setFullscreenOnDoubleClick(true);
    QSignalSpy entered(f.view.get(), &Canvas::entered_fullscreen);
    QSignalSpy exited(f.view.get(), &Canvas::exited_fullscreen);
    QTest::mouseDClick(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_TRUE(f.view->fullscreen());
    EXPECT_EQ(entered.count(), 1);
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    EXPECT_FALSE(f.view->fullscreen());
    EXPECT_EQ(exited.count(), 1);
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    EXPECT_EQ(exited.count(), 1) << "Escape outside full screen does nothing";
}

TEST(KeyForwarding, KeysReachTheParentsOtherChildrenFirst)
{
    QWidget parent;
    QWidget sibling(&parent);
    Canvas view(&parent);
    int seen = 0;
    struct Filter : QObject
    {
        int *seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*seen;
            return false;
        }
    } filter;
    filter.seen = &seen;
    sibling.installEventFilter(&filter);
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(seen, 1);
}

} // namespace
