#pragma once

#include "display/shapes/Shape.h"

#include <QGraphicsItem>
#include <QPainterPath>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

// The clickable shapes of a video view: built from the shapes text for the
// rectangle the picture is drawn in, drawn over it, hovered and hit-tested.
// They are built lazily by the paint, so that they follow the picture's
// place; a picture that moves has them built again.
//
// Threads: GUI thread only.
class ViewShapes
{
public:
    // Forgets the shapes; the next draw builds them again.
    void reset();
    // Draws the shapes (built first when needed) clipped to picture.
    void draw(QPainter &painter, const QString &text, const QRect &picture);

    QPainterPath path(int index) const;
    // The topmost shape under the position, -1 for none.
    int at(QPointF position) const;
    // True when the hovered shape changed.
    bool setHovered(int index);
    int hovered() const { return m_hovered; }
    // The linked camera id of a shape, -1 for none.
    int linkedId(int index) const;
    int count() const { return int(m_shapes.size()); }
    int itemCount() const { return int(m_items.size()); }

private:
    void build(const QString &text, const QRect &picture);

    // Shapes and their hit-test items, same indices.
    std::vector<std::unique_ptr<Shape>> m_shapes;
    std::vector<std::unique_ptr<QGraphicsItem>> m_items;
    bool m_built = false;
    QRect m_builtFor;
    int m_hovered = -1;
    QPainterPath m_hoveredPath;
};
