#pragma once

#include "display/shapes/ZTGraphicsItem.h"

#include <QGraphicsEllipseItem>

// A hit-test item of one shape; never added to a scene.
class ZTGraphicsEllipseItem : public QGraphicsEllipseItem, public ZTGraphicsItem
{
public:
    ZTGraphicsEllipseItem(const QRectF &geometry, int linkedId) : QGraphicsEllipseItem(geometry), ZTGraphicsItem(linkedId) {}
};
