#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

// The arithmetic of PTZ steering from the video view, without the view:
// joystick speeds, the conversions between widget and codec pixels, the
// area being drawn, the zoom of an area, the status line and the arrow.
namespace ptzgesture {

// Pan and tilt speeds (percent) of a hold point given in codec pixels: the
// offset from the picture centre over the shorter side, rounded half away
// from zero, tilt positive upwards; a speed strictly between 0 and 5 in size
// becomes 1 (or -1), so that a hold near the centre still moves.
QPoint holdSpeeds(QPointF codecPoint, int codecWidth, int codecHeight);

// A widget point in codec pixels: through the drawn picture (inside margins)
// when keep-aspect is on, else through the whole widget. Truncated.
QPoint widgetToCodec(QPointF point, QSize widget, QSize codec, bool keepAspect, QPoint margin);
// A widget rectangle in codec pixels, likewise; empty when the drawn
// picture has no size.
QRect widgetRectToCodec(const QRect &rect, QSize widget, QSize codec, bool keepAspect, QPoint margin);

// The area between the press and the pointer: normalised, each non-zero
// side shorter than 10 lengthened to 10 in its direction, cut at the right
// and bottom edges of the widget, negative left or top set to 0.
QRect areaBetween(QPointF press, QPointF pointer, QSize widget);

// trunc(min(codec height / area height, codec width / area width) * 100);
// the one defined ratio when a side of the area is 0.
int areaZoomPercent(QSize codec, QSize area);

// The status line of a driver status: its text and pen colour (invalid
// colour: the painter's own pen).
struct StatusLine
{
    QString text;
    QColor colour;
};
StatusLine statusLine(int status, const QString &driver, const QString &fault, const QString &command);

// The two head points of the arrow from (x1, y1) towards (x2, y2), and the
// end of its line (stopped at the dead-zone circle for a native driver).
struct Arrow
{
    QPointF head1, head2, lineEnd;
};
Arrow arrow(double x1, double y1, double x2, double y2, bool nativeDriver);

} // namespace ptzgesture
