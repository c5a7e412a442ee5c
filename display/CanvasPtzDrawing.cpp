// What the video view draws while it steers a camera: the driver's status
// line, the centre mark (a cross for the web client, the dead-zone circle
// for a native driver), the area being drawn and the hold arrow. Part of
// class Canvas (see Canvas.h); the state drawn is PtzGestures'.
#include "display/Canvas.h"

#include "display/PtzGestureMath.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// In widget pixels, so the circle keeps its size when the widget grows. In a 640x480 widget the
// centre is (320, 240) and the zone is the 40x40 square starting at (300, 220).
constexpr int kDeadZoneRadius = 20;

} // namespace

void Canvas::drawPtzStatus(QPainter &painter)
{
    const ptzgesture::StatusLine line =
        ptzgesture::statusLine(m_ptz.state().statusCode, m_ptz.driverText(), m_ptz.faultText(), m_ptz.commandText());
    painter.save();
    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);
    // An invalid colour means the line has none of its own, and the painter's current pen stays in
    // use.
    if (line.colour.isValid())
        painter.setPen(line.colour);
    // The offset grows with the text size to leave room above: with the image top at 0 and a text
    // size of 10, the rectangle starts at 34.
    painter.drawText(QRect(m_imageRect.left() + 2, m_imageRect.top() + 14 + 2 * textPointSize(), width(), 32), 0,
                     line.text);
    painter.restore();
}

void Canvas::drawPtzCentre(QPainter &painter)
{
    if (!m_settings.ptzMode)
        return;
    const int x = width() / 2, y = height() / 2;
    QColor green(0, 255, 0);
    green.setAlpha(150);
    painter.save();
    if (!nativePtzUsable()) {
        // Without a usable native driver the cross also shows the state: red while a continuous
        // move is active, translucent green otherwise.
        painter.setPen(
            QPen(m_ptz.isContinuousActive() ? QColor(Qt::red) : green, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(x - 10, y, x + 10, y);
        painter.drawLine(x, y - 10, x, y + 10);
    } else {
        painter.setPen(QPen(green, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const QRect zone(x - kDeadZoneRadius, y - kDeadZoneRadius, 2 * kDeadZoneRadius, 2 * kDeadZoneRadius);
        // Painting also hands the zone to m_ptz, since it depends on the widget's current size.
        // drawPtzGesture then tests the hold position against it through inDeadZone.
        m_ptz.setDeadZone(zone);
        painter.drawEllipse(zone);
    }
    painter.restore();
}

void Canvas::drawPtzGesture(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_ptz.isContinuousActive()) {
        QColor red(255, 0, 0);
        red.setAlpha(150);
        painter.setPen(QPen(red, 2, Qt::DashDotLine, Qt::RoundCap, Qt::BevelJoin));
        // With a usable native driver, a hold inside the dead zone draws no arrow. The web client
        // has no such exception.
        if (!(nativePtzUsable() && m_ptz.inDeadZone(m_ptz.state().holdPos)))
            drawPtzArrow(painter, m_ptz.state().holdPos.x(), m_ptz.state().holdPos.y(), width() / 2, height() / 2);
    } else {
        painter.setPen(QPen(QColor(Qt::green), 3, Qt::DashDotLine, Qt::RoundCap, Qt::BevelJoin));
        painter.drawRect(m_ptz.area());
    }
    painter.restore();
}

// Draws from the hold point (x1, y1), which is also the first corner of the head, with the centre
// as the other end. The outline uses the pen set by the caller, so that must be set first.
void Canvas::drawPtzArrow(QPainter &painter, int x1, int y1, int x2, int y2)
{
    const ptzgesture::Arrow arrow = ptzgesture::arrow(x1, y1, x2, y2, nativePtzUsable());
    painter.drawLine(QPointF(x1, y1), arrow.lineEnd);
    QColor fill(255, 0, 0);
    fill.setAlpha(150);
    QPainterPath head;
    head.addPolygon(QPolygonF({QPointF(x1, y1), arrow.head1, arrow.head2, QPointF(x1, y1)}));
    painter.drawPath(head);
    painter.fillPath(head, fill);
}
