// The view's clickable shapes: built from the shapes text for the picture
// rectangle, drawn over the picture, hovered and clicked.
#include "display/Canvas.h"

#include "app/base/Logging.h"
#include "display/shapes/Shapes_Overlay.h"
#include "display/shapes/ZTEllipse.h"
#include "display/shapes/ZTGraphicsEllipseItem.h"
#include "display/shapes/ZTGraphicsPolygonItem.h"
#include "display/shapes/ZTGraphicsRectItem.h"
#include "display/shapes/ZTPolygon.h"
#include "display/shapes/ZTRect.h"

#include <QPainter>

void Canvas::setShapes(const QString &base64)
{
    if (base64.isEmpty()) {
        shapesText = QString();
        resetShapes();
        setMouseTracking(false);
        return;
    }
    shapesText = QString::fromUtf8(QByteArray::fromBase64(base64.toUtf8()));
    ptzMode = false;
    dewarpMode = false;
    resetShapes();
    // Hovering works without a button held.
    setMouseTracking(true);
}

void Canvas::resetShapes()
{
    m_shapeItems.clear();
    m_shapes.clear();
    m_shapesBuilt = false;
    m_shapesRect = QRect();
    m_hoveredPath = QPainterPath();
    m_hoveredShape = -1;
}

QPainterPath Canvas::shapePath(int index) const
{
    QPainterPath path;
    if (index < 0 || index >= int(m_shapes.size()))
        return path;
    const Shape *shape = m_shapes[size_t(index)].get();
    const QString type = shape->typeName();
    if (type == QLatin1String("polygon")) {
        path.addPolygon(static_cast<const ZTPolygon *>(shape)->points());
        path.closeSubpath();
    } else if (type == QLatin1String("rect")) {
        path.addRect(static_cast<const ZTRect *>(shape)->rect());
    } else if (type == QLatin1String("ellipse")) {
        const auto *ellipse = static_cast<const ZTEllipse *>(shape);
        path.addEllipse(QPointF(ellipse->centre()), ellipse->radiusX(), ellipse->radiusY());
    }
    return path;
}

int Canvas::shapeAt(QPointF position) const
{
    if (shapesText.isEmpty())
        return -1;
    for (int i = int(m_shapeItems.size()) - 1; i >= 0; --i) {
        if (m_shapeItems[size_t(i)]->contains(position))
            return i;
    }
    return -1;
}

bool Canvas::setHoveredShape(int index)
{
    if (index == m_hoveredShape)
        return false;
    m_hoveredShape = index;
    m_hoveredPath = shapePath(index);
    return true;
}

void Canvas::hoverShapes(QPointF position)
{
    if (shapesText.isEmpty() || m_zoomActive)
        return;
    if (!setHoveredShape(shapeAt(position)))
        return;
    if (m_hoveredShape >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

int Canvas::shapeLinkAt(QPointF position) const
{
    if (shapesText.isEmpty() || m_zoomActive)
        return -1;
    const int index = shapeAt(position);
    return index >= 0 ? m_shapes[size_t(index)]->linkedId() : -1;
}

void Canvas::buildShapes(const QRect &picture)
{
    m_shapes = Shapes_Overlay().parse(shapesText, picture.x(), picture.y(), picture.width(), picture.height());
    for (const std::unique_ptr<Shape> &shape : m_shapes) {
        const QString type = shape->typeName();
        if (type == QLatin1String("polygon")) {
            m_shapeItems.push_back(std::make_unique<ZTGraphicsPolygonItem>(
                static_cast<const ZTPolygon *>(shape.get())->points(), shape->linkedId()));
        } else if (type == QLatin1String("rect")) {
            m_shapeItems.push_back(
                std::make_unique<ZTGraphicsRectItem>(static_cast<const ZTRect *>(shape.get())->rect(), shape->linkedId()));
        } else if (type == QLatin1String("ellipse")) {
            const auto *e = static_cast<const ZTEllipse *>(shape.get());
            m_shapeItems.push_back(std::make_unique<ZTGraphicsEllipseItem>(
                QRectF(e->centre().x() - e->radiusX(), e->centre().y() - e->radiusY(), 2 * e->radiusX(),
                       2 * e->radiusY()),
                shape->linkedId()));
        }
    }
    m_shapesBuilt = true;
    m_shapesRect = picture;
}

void Canvas::drawShapes(QPainter &painter)
{
    const QSize imageSize = m_images.front().size();
    QRect picture;
    if (!imageSize.isEmpty())
        picture = imageTargetRect(imageSize);
    else if (m_codecWidth >= 1 && m_codecHeight >= 1)
        picture = imageTargetRect(QSize(m_codecWidth, m_codecHeight));
    else
        picture = rect();
    if (m_shapesBuilt && picture != m_shapesRect)
        resetShapes();
    painter.save();
    painter.setClipRect(picture);
    if (!m_shapesBuilt)
        buildShapes(picture);
    QPainterPath outlines;
    for (int i = 0; i < int(m_shapes.size()); ++i)
        outlines.addPath(shapePath(i));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 140), 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(outlines);
    painter.setPen(QPen(QColor(67, 155, 214, 200), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(outlines);
    painter.fillPath(m_hoveredPath, QColor(65, 105, 225, 110));
    painter.restore();
}
