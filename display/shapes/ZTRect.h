/*
 * Holds a rectangle in widget pixels, kept in floating point so that scaled fractions are not
 * rounded here.
 */
#pragma once

#include "display/shapes/Shape.h"

#include <QRectF>

class ZTRect : public Shape
{
    Q_OBJECT
public:
    ZTRect() = default;
    ZTRect(int number, const QRectF &rect, int linkedId) : Shape(number, linkedId), m_rect(rect) {}

    QString typeName() const override { return QStringLiteral("rect"); }
    int linkedId() const override { return m_linkedId; }
    QRectF rect() const { return m_rect; }

private:
    QRectF m_rect;
};
