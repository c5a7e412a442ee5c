// The view's side of its clickable shapes (the shapes themselves are
// ViewShapes): the shapes text, the hover cursor and the picture rectangle
// they are drawn for.
#include "display/Canvas.h"

#include <QPainter>

void Canvas::setShapes(const QString &base64)
{
    if (base64.isEmpty()) {
        m_settings.shapesText = QString();
        resetShapes();
        setMouseTracking(false);
        return;
    }
    m_settings.shapesText = QString::fromUtf8(QByteArray::fromBase64(base64.toUtf8()));
    m_settings.ptzMode = false;
    m_settings.dewarpMode = false;
    resetShapes();
    // Hovering works without a button held.
    setMouseTracking(true);
}

void Canvas::resetShapes()
{
    m_shapes.reset();
}

QPainterPath Canvas::shapePath(int index) const
{
    return m_shapes.path(index);
}

int Canvas::shapeAt(QPointF position) const
{
    return m_settings.shapesText.isEmpty() ? -1 : m_shapes.at(position);
}

bool Canvas::setHoveredShape(int index)
{
    return m_shapes.setHovered(index);
}

int Canvas::hoveredShape() const
{
    return m_shapes.hovered();
}

int Canvas::shapeCount() const
{
    return m_shapes.count();
}

void Canvas::hoverShapes(QPointF position)
{
    if (m_settings.shapesText.isEmpty() || m_zoom.active())
        return;
    if (!setHoveredShape(shapeAt(position)))
        return;
    if (hoveredShape() >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

int Canvas::shapeLinkAt(QPointF position) const
{
    if (m_settings.shapesText.isEmpty() || m_zoom.active())
        return -1;
    return m_shapes.linkedId(shapeAt(position));
}

void Canvas::drawShapes(QPainter &painter)
{
    // Placed where the paint put the image it last drew: the frame, the
    // unwrapped picture, or the black of an opaque status text, which spans
    // the widget.
    QRect picture;
    if (!m_lastDrawnImageSize.isEmpty())
        picture = imageTargetRect(m_lastDrawnImageSize);
    else if (m_codecWidth >= 1 && m_codecHeight >= 1)
        picture = imageTargetRect(QSize(m_codecWidth, m_codecHeight));
    else
        picture = rect();
    m_shapes.draw(painter, m_settings.shapesText, picture);
}
