#pragma once

#include "display/shapes/ZTGraphicsItem.h"

#include <QGraphicsPolygonItem>

// A hit-test item of one shape; never added to a scene.
class ZTGraphicsPolygonItem : public QGraphicsPolygonItem, public ZTGraphicsItem
{
public:
    ZTGraphicsPolygonItem(const QPolygonF &geometry, int linkedId) : QGraphicsPolygonItem(geometry), ZTGraphicsItem(linkedId) {}
};
