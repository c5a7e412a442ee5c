/*
 * Computes steering values from plain numbers and keeps no state, so each function can be called
 * in any order. Positions and rectangles in widget pixels are converted to codec pixels, and from
 * those come the joystick speeds and the zoom of a drawn area. The remaining functions prepare
 * what is shown: the status text with its colour, and the points of the arrow. Sizes that would
 * lead to a division by zero give a zero or empty result instead.
 */
#include "display/PtzGestureMath.h"

#include <algorithm>
#include <cmath>

namespace ptzgesture {

namespace {

// Rounding comes first: 0.4 becomes 0 and stays still, 0.5 becomes 1, 4.4 becomes 4 and then 1,
// while 4.6 becomes 5 and is kept.
int nudgedSpeed(double value)
{
    const int rounded = int(std::lround(value)); // half away from zero
    if (rounded > 0 && rounded < 5)
        return 1;
    if (rounded < 0 && rounded > -5)
        return -1;
    return rounded;
}

// A side shorter than 10 pixels grows to 10 in its own direction.
int lengthened(int side)
{
    if (side > 0 && side < 10)
        return 10;
    if (side < 0 && side > -10)
        return -10;
    return side;
}

} // namespace

QPoint holdSpeeds(QPointF codecPoint, int codecWidth, int codecHeight)
{
    // Dividing both axes by the same side makes equal pixel offsets give equal speeds. In a
    // 1920x1080 picture the point (1500, 270) gives pan 540 * 100 / 1080 = 50 and tilt 25, since y
    // grows downwards and the sign is turned.
    const int m = std::min(codecWidth, codecHeight);
    if (m <= 0)
        return {0, 0};
    const double pan = (codecPoint.x() - codecWidth / 2.0) * 100.0 / m;
    const double tilt = -((codecPoint.y() - codecHeight / 2.0) * 100.0 / m);
    return {nudgedSpeed(pan), nudgedSpeed(tilt)};
}

QPoint widgetToCodec(QPointF point, QSize widget, QSize codec, bool keepAspect, QPoint margin)
{
    if (keepAspect) {
        // The margin is taken twice, once for each side. A 1000 wide widget with margin 100 draws
        // 800 pixels, so x = 300 in a 1600 wide codec gives 200 * 1600 / 800 = 400. Points inside
        // the margin are not clamped and come out negative or beyond the codec size.
        const double drawnW = widget.width() - 2.0 * margin.x();
        const double drawnH = widget.height() - 2.0 * margin.y();
        if (drawnW <= 0 || drawnH <= 0)
            return {0, 0};
        return {int((point.x() - margin.x()) * codec.width() / drawnW),
                int((point.y() - margin.y()) * codec.height() / drawnH)};
    }
    if (widget.width() <= 0 || widget.height() <= 0)
        return {0, 0};
    return {int(point.x() * codec.width() / widget.width()), int(point.y() * codec.height() / widget.height())};
}

QRect widgetRectToCodec(const QRect &rect, QSize widget, QSize codec, bool keepAspect, QPoint margin)
{
    double sx = 0, sy = 0, ox = 0, oy = 0;
    if (keepAspect) {
        const double drawnW = widget.width() - 2.0 * margin.x();
        const double drawnH = widget.height() - 2.0 * margin.y();
        if (drawnW <= 0 || drawnH <= 0)
            return {};
        sx = codec.width() / drawnW;
        sy = codec.height() / drawnH;
        ox = margin.x();
        oy = margin.y();
    } else {
        if (widget.width() <= 0 || widget.height() <= 0)
            return {};
        sx = double(codec.width()) / widget.width();
        sy = double(codec.height()) / widget.height();
    }
    // The margin moves only the corner; width and height are merely scaled.
    return {int(sx * (rect.x() - ox)), int(sy * (rect.y() - oy)), int(sx * rect.width()), int(sy * rect.height())};
}

QRect areaBetween(QPointF press, QPointF pointer, QSize widget)
{
    int left = int(std::min(press.x(), pointer.x()));
    int top = int(std::min(press.y(), pointer.y()));
    int w = lengthened(int(std::abs(pointer.x() - press.x())));
    int h = lengthened(int(std::abs(pointer.y() - press.y())));
    // The cut comes after the lengthening, so the 10 pixel minimum does not hold at the edge: in a
    // 640 wide widget, left 635 with width 10 is cut to 5.
    if (left + w > widget.width())
        w = widget.width() - left;
    if (top + h > widget.height())
        h = widget.height() - top;
    left = std::max(left, 0);
    top = std::max(top, 0);
    return {left, top, w, h};
}

int areaZoomPercent(QSize codec, QSize area)
{
    const bool hasW = area.width() > 0, hasH = area.height() > 0;
    if (!hasW && !hasH)
        return 0;
    const double byH = hasH ? double(codec.height()) / area.height() : 0;
    const double byW = hasW ? double(codec.width()) / area.width() : 0;
    // The smaller ratio keeps the whole area in the picture: 1920x1080 over an area of 480x540
    // gives 4 and 2, so the result is 200.
    const double ratio = hasW && hasH ? std::min(byH, byW) : (hasW ? byW : byH);
    return int(ratio * 100);
}

StatusLine statusLine(int status, const QString &driver, const QString &fault, const QString &command)
{
    const bool unsupported = fault.contains(QLatin1String("not supported"));
    switch (status) {
    case -2:
        return {unsupported ? "[ERROR] " + driver + " ptz ctrl : command " + command + " not supported"
                            : "[ERROR] " + driver + " ptz ctrl : " + fault,
                QColor(Qt::red)};
    case -1:
        return {unsupported ? "[ERROR] " + driver + " ptz ctrl : OFF (command " + command + " not supported)"
                            : "[ERROR] " + driver + " ptz ctrl : OFF (" + fault + ")",
                QColor(Qt::red)};
    case 0:
        return {unsupported ? "[WARNING] " + driver + " ptz ctrl : ON (command " + command + " not supported)"
                            : "[WARNING] " + driver + " ptz ctrl : ON (" + fault + ")",
                QColor(QStringLiteral("orange"))};
    case 1:
        return {command.contains(QLatin1String("start")) ? driver + " ptz ctrl : starting ..."
                                                         : "[OK] " + driver + " ptz ctrl : ON (" + fault + ")",
                QColor(Qt::green)};
    default:
        return {QString(), QColor()};
    }
}

Arrow arrow(double x1, double y1, double x2, double y2, bool nativeDriver)
{
    constexpr double headAngle = 1.0466666666666666;
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    // acos covers only half a turn, so the sign of dy picks the other half below. A zero length
    // would divide by zero and takes angle 0.
    double a = length > 0 ? std::acos(dx / length) : 0.0;
    if (dy >= 0)
        a = 6.28 - a;
    Arrow out;
    // The head points lie 12 pixels from (x1, y1) on the side of (x2, y2). For an arrow to the
    // right they are about (x1 + 10.4, y1 + 6) and (x1 + 10.4, y1 - 6).
    out.head1 = QPointF(x1 + 12 * std::sin(a + headAngle), y1 + 12 * std::cos(a + headAngle));
    out.head2 = QPointF(x1 + 12 * std::sin(a + 3.14 - headAngle), y1 + 12 * std::cos(a + 3.14 - headAngle));
    out.lineEnd = QPointF(x2, y2);
    if (nativeDriver) {
        // A quarter turn makes sine and cosine follow the line itself, so its end moves back 21
        // pixels towards the start.
        a += 1.57;
        out.lineEnd += QPointF(-21 * std::sin(a), -21 * std::cos(a));
    }
    return out;
}

} // namespace ptzgesture
