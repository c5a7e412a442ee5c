/*
 * Turns the shapes text into two lists, one drawn and one hit-tested, both in the coordinates of
 * the picture's rectangle. draw drives the life cycle: it drops lists built for another rectangle,
 * builds them when there are none, then strokes the outlines and fills the hovered shape. The
 * lookups by position or index therefore answer for the last build and find nothing before the
 * first draw. Changed text alone does not cause a rebuild; reset must be called for it to be read.
 */
#include "display/ViewShapes.h"

#include "display/shapes/Shapes_Overlay.h"
#include "display/shapes/ZTEllipse.h"
#include "display/shapes/ZTGraphicsEllipseItem.h"
#include "display/shapes/ZTGraphicsPolygonItem.h"
#include "display/shapes/ZTGraphicsRectItem.h"
#include "display/shapes/ZTPolygon.h"
#include "display/shapes/ZTRect.h"

#include <QPainter>

void ViewShapes::reset()
{
    m_items.clear();
    m_shapes.clear();
    m_built = false;
    m_builtFor = QRect();
    // The hovered index and path belong to the lists being dropped, so they go too. The highlight
    // returns when setHovered is next given an index.
    m_hoveredPath = QPainterPath();
    m_hovered = -1;
}

QPainterPath ViewShapes::path(int index) const
{
    QPainterPath path;
    if (index < 0 || index >= int(m_shapes.size()))
        return path;
    const Shape *shape = m_shapes[size_t(index)].get();
    const QString type = shape->typeName();
    if (type == QLatin1String("polygon")) {
        path.addPolygon(static_cast<const ZTPolygon *>(shape)->points());
        // addPolygon leaves the outline open; without this the edge from the last point to the
        // first would not be stroked.
        path.closeSubpath();
    } else if (type == QLatin1String("rect")) {
        path.addRect(static_cast<const ZTRect *>(shape)->rect());
    } else if (type == QLatin1String("ellipse")) {
        const auto *ellipse = static_cast<const ZTEllipse *>(shape);
        path.addEllipse(QPointF(ellipse->centre()), ellipse->radiusX(), ellipse->radiusY());
    }
    return path;
}

int ViewShapes::at(QPointF position) const
{
    // Searching from the end lets the later shape win where two overlap.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        if (m_items[size_t(i)]->contains(position))
            return i;
    }
    return -1;
}

bool ViewShapes::setHovered(int index)
{
    if (index == m_hovered)
        return false;
    // The index is stored unchecked: -1 or one out of range gives an empty path, which removes the
    // highlight.
    m_hovered = index;
    m_hoveredPath = path(index);
    return true;
}

int ViewShapes::linkedId(int index) const
{
    return index >= 0 && index < int(m_shapes.size()) ? m_shapes[size_t(index)]->linkedId() : -1;
}

void ViewShapes::build(const QString &text, const QRect &picture)
{
    // Items are appended below without clearing the list, so a build must start from an empty one.
    // draw ensures this by building only while m_built is false.
    m_shapes = Shapes_Overlay().parse(text, picture.x(), picture.y(), picture.width(), picture.height());
    for (const std::unique_ptr<Shape> &shape : m_shapes) {
        const QString type = shape->typeName();
        if (type == QLatin1String("polygon")) {
            m_items.push_back(std::make_unique<ZTGraphicsPolygonItem>(
                static_cast<const ZTPolygon *>(shape.get())->points(), shape->linkedId()));
        } else if (type == QLatin1String("rect")) {
            m_items.push_back(std::make_unique<ZTGraphicsRectItem>(static_cast<const ZTRect *>(shape.get())->rect(),
                                                                   shape->linkedId()));
        } else if (type == QLatin1String("ellipse")) {
            const auto *e = static_cast<const ZTEllipse *>(shape.get());
            // The item takes a bounding rectangle, not a centre: centre (50, 40) with radii 10 and
            // 5 becomes (40, 35) sized 20x10.
            m_items.push_back(std::make_unique<ZTGraphicsEllipseItem>(QRectF(e->centre().x() - e->radiusX(),
                                                                             e->centre().y() - e->radiusY(),
                                                                             2 * e->radiusX(), 2 * e->radiusY()),
                                                                      shape->linkedId()));
        }
    }
    m_built = true;
    m_builtFor = picture;
}

void ViewShapes::draw(QPainter &painter, const QString &text, const QRect &picture)
{
    if (m_built && picture != m_builtFor)
        reset();
    painter.save();
    painter.setClipRect(picture);
    if (!m_built)
        build(text, picture);
    QPainterPath outlines;
    for (int i = 0; i < int(m_shapes.size()); ++i)
        outlines.addPath(path(i));
    painter.setBrush(Qt::NoBrush);
    // The 5 pixel dark stroke goes under the 3 pixel blue one, leaving a dark edge of one pixel on
    // each side that keeps the outline readable on a bright picture.
    painter.setPen(QPen(QColor(0, 0, 0, 140), 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(outlines);
    painter.setPen(QPen(QColor(67, 155, 214, 200), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(outlines);
    painter.fillPath(m_hoveredPath, QColor(65, 105, 225, 110));
    painter.restore();
}
