/*
 * Follows shapes drawn over a camera picture from their text to the click that reports them. The
 * text gives positions and sizes as fractions of the image; the view turns them into pixels while
 * it paints, so tests grab an image after setting shapes, resizing or changing what is shown, and
 * only then ask where a shape lies. A shape is then known by its index in the text. Hovering picks
 * that index, and a click sends the camera id with the shape's linked id.
 */
#include "display/shapes/Shapes_Overlay.h"
#include "display/shapes/ZTEllipse.h"
#include "display/shapes/ZTPolygon.h"
#include "display/shapes/ZTRect.h"

#include "tests/display/CanvasSupport.h"

#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

// Canvas::setShapes takes its text in base64 while Shapes_Overlay::parse reads it plain, so only
// what goes to a view is encoded.
QString base64(const QByteArray &text)
{
    return QString::fromLatin1(text.toBase64());
}

// Delivers a move with no button held straight to the widget. The real pointer stays where it is,
// and the event has been handled when the call returns, so the hovered index can be read at once.
void hover(Canvas &view, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
}

} // namespace

TEST(Shapes, TextFormat)
{
    const Shapes_Overlay parser;
    // The four numbers are the left, top, width and height of the target rectangle. The rect line
    // gives x = 100 + 0.25 * 400 = 200 and y = 50 + 0.5 * 200 = 150. The comment line and the
    // blank line make no shape, and leading spaces are accepted.
    const auto shapes = parser.parse("# zones of the quay\n"
                                     "rect 1 7 0.25 0.5 0.5 0.25\n"
                                     "\n"
                                     "  ellipse 2 -1 0.5 0.5 0.1 0.2\n"
                                     "polygon 3 12 0,0 1,0 0.5,1\n",
                                     100, 50, 400, 200);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0]->typeName(), "rect");
    EXPECT_EQ(static_cast<const ZTRect *>(shapes[0].get())->rect(), QRectF(200, 150, 200, 50));
    EXPECT_EQ(shapes[0]->linkedId(), 7);
    const auto *e = static_cast<const ZTEllipse *>(shapes[1].get());
    EXPECT_EQ(e->centre(), QPoint(300, 150));
    EXPECT_EQ(e->radiusX(), 40);
    // Each radius scales with its own side: 0.1 * 400 and 0.2 * 200 both give 40.
    EXPECT_EQ(e->radiusY(), 40);
    EXPECT_EQ(e->linkedId(), -1);
    EXPECT_EQ(static_cast<const ZTPolygon *>(shapes[2].get())->points(),
              QPolygonF({QPointF(100, 50), QPointF(500, 50), QPointF(300, 250)}));

    // Read strictly: one bad line and the text gives no shape.
    for (const char *bad : {"rect 1 7 0.25 0.5 0.5", "rect 1 7 0.25 0.5 0.5 1.5", "rect x 7 0 0 1 1",
                            "rect 1 -2 0 0 1 1", "circle 1 1 0 0 1 1", "polygon 1 1 0,0 1,1", "polygon 1 1 0,0 1,1 2",
                            "rect 1 7 0 0 nan 1", "\xff\xfe"}) {
        SCOPED_TRACE(bad);
        // A valid rect goes before each bad line, so an empty result proves that the whole text
        // was refused and not just the bad line.
        EXPECT_TRUE(parser.parse(QString("rect 9 9 0 0 1 1\n") + QString::fromUtf8(bad), 0, 0, 640, 360).empty());
    }
}

class ShapesView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = playerView(QSize(640, 360));
        view->setCameraId(QStringLiteral("4"));
        handOver(*view, picture);
        // At 640 x 360 the first rect covers x 64 to 256 and y 36 to 144, and the last x 128 to
        // 256 and y 72 to 144, wholly inside it. The ellipse is centred on (384, 180). The third
        // shape links to -1, which means no camera to report.
        view->setShapes(base64("rect 1 7 0.1 0.1 0.3 0.3\n"
                               "ellipse 2 9 0.6 0.5 0.1 0.1\n"
                               "rect 3 -1 0.8 0.8 0.1 0.1\n"
                               "rect 4 11 0.2 0.2 0.2 0.2\n"));
        grabImage(*view); // the paint builds them
    }

    // Declared before the view, so it is destroyed after it.
    TestPicture picture{640, 360, Qt::black, Qt::black};
    std::unique_ptr<Canvas> view;
};

TEST_F(ShapesView, HoverHighlightsAndClicksReportTheLinkedId)
{
    ASSERT_EQ(view->shapeCount(), 4);
    EXPECT_TRUE(view->hasMouseTracking());
    QSignalSpy changed(view.get(), &Canvas::change_camera_id);

    // Left of x = 128, so only the first rect is hit.
    hover(*view, QPoint(100, 60));
    EXPECT_EQ(view->hoveredShape(), 0);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    const QImage lit = grabImage(*view);
    // QImage::save does not create missing directories.
    QDir().mkpath(QStringLiteral(VZ_BINARY_DIR "/screenshots/display"));
    lit.save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/shapes-hovered.png"));
    // The picture is black, so any blue here comes from the highlight; the next check shows that a
    // point outside the shapes stays black.
    EXPECT_GT(qBlue(lit.pixel(100, 60)), 60) << "the hovered shape is filled";
    EXPECT_EQ(lit.pixel(600, 20), qRgb(0, 0, 0));

    hover(*view, QPoint(160, 100)); // inside the first and the last: the last built wins
    EXPECT_EQ(view->hoveredShape(), 3);
    EXPECT_EQ(view->shapeAt(QPointF(160, 100)), 3);
    EXPECT_FALSE(view->setHoveredShape(3)) << "no change";
    EXPECT_TRUE(view->shapePath(0).contains(QPointF(100, 60)));
    // Indices run from 0 to 3, so 4 is out of range and gives an empty path.
    EXPECT_TRUE(view->shapePath(4).isEmpty());
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 100));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0), QList<QVariant>({4, 11}));
    EXPECT_FALSE(view->isZoomActive()) << "a click on a shape starts no zoom";

    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(384, 180)); // the ellipse
    // This point is inside the third rect, whose link of -1 sends no signal: two clicks add only
    // one to the count.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(550, 310)); // links to nothing
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1), QList<QVariant>({4, 9}));

    hover(*view, QPoint(600, 20));
    EXPECT_EQ(view->hoveredShape(), -1);
    EXPECT_NE(view->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ShapesView, ResizeRebuildsAndAnEmptyTextClears)
{
    view->resize(320, 180);
    grabImage(*view);
    ASSERT_EQ(view->shapeCount(), 4);
    // The last rect now starts at (64, 36). Had the old positions been kept, this point would hit
    // the first rect and give 0.
    hover(*view, QPoint(80, 50)); // the last rectangle, at half the size now
    EXPECT_EQ(view->hoveredShape(), 3);

    view->setPtzMode(true);
    view->setShapes(QString());
    EXPECT_EQ(view->shapeCount(), 0);
    EXPECT_EQ(view->shapeAt(QPointF(80, 50)), -1);
    EXPECT_FALSE(view->hasMouseTracking());
    EXPECT_TRUE(view->ptzMode()) << "an empty text leaves the modes as they were";
    // Unlike the empty text, this one ends PTZ mode at once, even though the paint that follows
    // finds no shape in it.
    view->setShapes(base64("not a shape"));
    EXPECT_FALSE(view->ptzMode());
    grabImage(*view);
    EXPECT_EQ(view->shapeCount(), 0);
}

// The host's two numbers: the camera id comes as a text, the video quality
// keeps its last value of 0 or more.
TEST(ShapesHost, CameraIdTextAndVideoQuality)
{
    // The rows run in order on one view. The first and fourth hold the same text but expect -1 and
    // 0: it leaves the id alone, and "abc" has set it to 0 in between.
    const struct
    {
        const char *text;
        int id;
    } ids[] = {{"", -1}, {"12", 12}, {"abc", 0}, {"", 0}, {"-3", -3}};
    Canvas view;
    for (const auto &row : ids) {
        view.setCameraId(QString::fromLatin1(row.text));
        EXPECT_EQ(view.getCameraId(), row.id) << row.text;
    }
    // Order matters here too: -5 keeps the 4 before it, and -1 keeps the 0.
    const struct
    {
        int value, kept;
    } qualities[] = {{4, 4}, {-5, 4}, {0, 0}, {-1, 0}, {16, 16}};
    for (const auto &row : qualities) {
        view.setVideoQuality(row.value);
        EXPECT_EQ(view.getVideoQuality(), row.kept) << row.value;
    }
}

// A move with the left button held that no gesture takes (the press was on
// a shape, so no zoom was armed) hovers as a free move does.
TEST_F(ShapesView, AHeldMoveThatNoGestureTakesHovers)
{
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    ASSERT_EQ(view->hoveredShape(), 0);
    const struct
    {
        QPoint at;
        int hovered;
    } moves[] = {{{384, 180}, 1}, {{600, 20}, -1}, {{160, 100}, 3}};
    for (const auto &move : moves) {
        // A held move names no button as its cause but lists the left one as down, which is what
        // sets it apart from the move that hover() sends.
        QMouseEvent event(QEvent::MouseMove, QPointF(move.at), view->mapToGlobal(QPointF(move.at)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
        EXPECT_EQ(view->hoveredShape(), move.hovered) << move.at.x() << "," << move.at.y();
    }
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(view->zoomRegions().isEmpty()) << "no region drawn";
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 100));
}

// Shapes are placed in the rectangle of the image the paint last drew: the
// 4:3 picture between its bars, or the whole widget while an opaque status
// text replaces it with black.
TEST(ShapesPlacement, ByTheLastDrawnImage)
{
    auto view = playerView(QSize(640, 360));
    TestPicture picture(480, 360, Qt::black, Qt::black);
    handOver(*view, picture);
    view->setShapes(base64("rect 1 7 0 0 0.1 0.1\n"));
    grabImage(*view);
    ASSERT_EQ(view->imageRect(), QRect(80, 0, 480, 360));
    // The picture starts at x = 80, so the shape covers x 80 to 128 and y 0 to 36.
    EXPECT_EQ(view->shapeAt(QPointF(40, 20)), -1) << "on the bar";
    EXPECT_EQ(view->shapeAt(QPointF(100, 20)), 0);
    // The shapes are not set again: the next paint alone moves them. Over the full 640 pixels the
    // same rect covers x 0 to 64, so the two answers swap.
    view->displayError(QString(), QStringLiteral("coupure"), false);
    grabImage(*view);
    ASSERT_EQ(view->lastDrawnImageSize(), QSize(640, 360));
    EXPECT_EQ(view->shapeAt(QPointF(40, 20)), 0);
    EXPECT_EQ(view->shapeAt(QPointF(100, 20)), -1);
}
