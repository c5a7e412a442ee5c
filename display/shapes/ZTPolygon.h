/*
 * Holds a polygon's corners in widget pixels, in the order given; points() returns a copy, so
 * callers cannot alter the shape.
 */
#pragma once

#include "display/shapes/Shape.h"

#include <QPolygonF>

class ZTPolygon : public Shape
{
    Q_OBJECT
public:
    ZTPolygon() = default;
    ZTPolygon(int number, const QPolygonF &points, int linkedId) : Shape(number, linkedId), m_points(points) {}

    QString typeName() const override { return QStringLiteral("polygon"); }
    int linkedId() const override { return m_linkedId; }
    QPolygonF points() const { return m_points; }

private:
    QPolygonF m_points;
};
