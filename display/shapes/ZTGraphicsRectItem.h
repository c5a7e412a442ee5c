#pragma once

#include "display/shapes/ZTGraphicsItem.h"

#include <QGraphicsRectItem>

// A hit-test item of one shape; never added to a scene.
class ZTGraphicsRectItem : public QGraphicsRectItem, public ZTGraphicsItem
{
public:
    ZTGraphicsRectItem(const QRectF &geometry, int linkedId) : QGraphicsRectItem(geometry), ZTGraphicsItem(linkedId) {}
};
