#include "display/OverlayItems.h"

#include "tests/display/CanvasSupport.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

using namespace canvastest;
using Item = OverlayItems::Item;

namespace {

QStringList namesOf(const QList<Item> &items)
{
    QStringList names;
    for (const Item &item : items)
        names << item.name;
    return names;
}

// A black picture with the items drawn on it, mapped from a reference twice
// the picture's size (factor 2 on both axes) unless told otherwise.
QImage drawn(void (*draw)(QPainter &, const QString &, const OverlayItems::Mapping &), const QString &body,
             QSize reference = QSize(400, 200))
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    OverlayItems::Mapping mapping;
    mapping.reference = reference;
    mapping.area = image.size();
    draw(painter, body, mapping);
    return image;
}

int colouredPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != qRgb(0, 0, 0) ? 1 : 0;
    return n;
}

} // namespace

TEST(OverlayItems, TextSplitsIntoItems)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList names;
        QString stored; // the text as the view keeps it afterwards
    };
    const Case cases[] = {
        {"one leading blank removed", " TEXT{x=1}", {"TEXT"}, "TEXT{x=1}:"},
        {"one character is no item", "L", {}, "L"},
        {"a single blank stays", " ", {}, " "},
        {"two items in order", "TEXT{x=1}:L_CIRC{x=2}", {"TEXT", "L_CIRC"}, "TEXT{x=1}:L_CIRC{x=2}"},
        {"two colons leave an empty item", "LINE{x1=1}::TEXT{x=1}", {"LINE", "", "TEXT"}, "LINE{x1=1}::TEXT{x=1}"},
        {"no brace: the whole item is its name", "LINE", {"LINE"}, "LINE:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        EXPECT_EQ(namesOf(OverlayItems::split(text)), c.names);
        EXPECT_EQ(text, c.stored);
    }
    EXPECT_EQ(OverlayItems::parseItem("TEXT{value=a}b}").body, "value=ab");
    EXPECT_EQ(OverlayItems::parseItem("TEXT{value=abc").body, "value=abc");
}

TEST(OverlayItems, PairsOfABody)
{
    EXPECT_EQ(OverlayItems::pairs("x1=1;y1=2;x1=3")->value("x1"), "3"); // a later pair wins
    EXPECT_EQ(OverlayItems::pairs("value=a=b")->value("value"), "a");   // further pieces ignored
    EXPECT_FALSE(OverlayItems::pairs("x1=1;"));                         // the empty pair cancels
    EXPECT_FALSE(OverlayItems::pairs("x1=1;y1"));
    EXPECT_FALSE(OverlayItems::pairs(""));
    EXPECT_EQ(Canvas::clampOverlayCoordinate(99, 100), 99);
    EXPECT_EQ(Canvas::clampOverlayCoordinate(100, 100), 99);
}

TEST(OverlayItems, DrawingInPictureCoordinates)
{
    // Factor 2: the line from (0,0) to (100,50) of the picture lands at
    // (0,0)-(50,25).
    const QImage line = drawn(&OverlayItems::drawLine, "x1=0;y1=0;x2=100;y2=50;border-color=red;border-size=2");
    EXPECT_GT(QColor(line.pixel(26, 13)).red(), 100); // antialiased
    EXPECT_EQ(QColor(line.pixel(26, 13)).blue(), 0);
    EXPECT_EQ(line.pixel(60, 30), qRgb(0, 0, 0)) << "nothing past the line's end";
    EXPECT_EQ(colouredPixels(drawn(&OverlayItems::drawLine, "x1=0;y1=0;x2=100;y2=50;border-color=red;")), 0);

    const QImage outline = drawn(&OverlayItems::drawFilledRect, "x1=20;y1=20;x2=180;y2=180;border-color=#00ff00");
    EXPECT_GT(QColor(outline.pixel(10, 10)).green(), 100);
    EXPECT_EQ(outline.pixel(50, 50), qRgb(0, 0, 0)) << "without alpha the fill is transparent";
    const QImage filled =
        drawn(&OverlayItems::drawFilledRect, "x1=20;y1=20;x2=180;y2=180;border-color=lime;color=blue;alpha=255");
    EXPECT_EQ(filled.pixel(50, 50), qRgb(0, 0, 255));

    const QImage circle = drawn(&OverlayItems::drawCircle, "x=200;y=100;w=100;h=100;border-color=white");
    EXPECT_NE(circle.pixel(75, 50), qRgb(0, 0, 0)) << "left edge of the ellipse";
    EXPECT_EQ(circle.pixel(100, 50), qRgb(0, 0, 0)) << "its inside stays";
    EXPECT_GT(colouredPixels(drawn(&OverlayItems::drawText, "x=10;y=120;value=Quai;color=yellow;font-size=20")), 20);

    // A reference smaller than the area gives a factor of 0: nothing is
    // divided by it, nothing drawn. Huge and negative values draw without
    // trouble.
    EXPECT_EQ(colouredPixels(drawn(&OverlayItems::drawLine, "x1=0;y1=0;x2=100;y2=50;border-color=red",
                                   QSize(100, 50))),
              0);
    for (const char *body : {"x1=-2147483648;y1=-5;x2=2147483647;y2=99999999999;border-color=red;border-size=1e9",
                             "x=2147483647;y=-2147483648;w=2147483647;h=-7;border-color=red"})
        (void)drawn(&OverlayItems::drawCircle, body);
    (void)drawn(&OverlayItems::drawText, "x=-99999;y=99999;value=x;color=notacolour;font-size=-3");
}

// The view draws the overlay text of the frames it shows while the switch
// is on, from the top left corner of the view, with the factor of the codec
// size over the view's size.
TEST(OverlayItems, TheViewDrawsTheItemsOfItsFrames)
{
    auto view = playerView(QSize(320, 180));
    view->setOverlayItemsEnabled(true);
    TestPicture picture(640, 360, Qt::black, Qt::black); // the codec size: factor 2 over the view
    const QString items = " F_RECT{x1=40;y1=40;x2=200;y2=200;border-color=red;color=red;alpha=255}:line{x1=0;y1=0;"
                          "x2=600;y2=300;border-color=blue;border-size=4}:TEXT{x=260;y=300;value=Quai 3;color=white;"
                          "font-size=14}:L_CIRC{x=460;y=180;w=200;h=120;border-color=yellow;border-size=3}";
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.000"), 1, items);
    const QImage shown = grabImage(*view);
    QDir().mkpath(QStringLiteral(VZ_BINARY_DIR "/screenshots/display"));
    shown.save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/overlay-items.png"));
    EXPECT_EQ(shown.pixel(50, 50), qRgb(255, 0, 0)) << "the filled rectangle";
    EXPECT_EQ(shown.pixel(150, 120), qRgb(0, 0, 0)) << "at half its coordinates";
    EXPECT_EQ(shown.pixel(150, 75), qRgb(0, 0, 0)) << "a lower-case name draws nothing";

    view->setOverlayItemsEnabled(false);
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.040"), 2, items);
    EXPECT_EQ(grabImage(*view).pixel(50, 50), qRgb(0, 0, 0)) << "switched off, nothing is drawn";
}
