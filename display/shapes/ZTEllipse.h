/*
 * Holds an ellipse as a centre and two radii in whole widget pixels, set at construction and only
 * read afterwards.
 */
#pragma once

#include "display/shapes/Shape.h"

#include <QPoint>

class ZTEllipse : public Shape
{
    Q_OBJECT
public:
    ZTEllipse() = default;
    ZTEllipse(int number, QPoint centre, int radiusX, int radiusY, int linkedId)
        : Shape(number, linkedId), m_centre(centre), m_radiusX(radiusX), m_radiusY(radiusY)
    {
    }

    QString typeName() const override { return QStringLiteral("ellipse"); }
    int linkedId() const override { return m_linkedId; }
    QPoint centre() const { return m_centre; }
    int radiusX() const { return m_radiusX; }
    int radiusY() const { return m_radiusY; }

private:
    QPoint m_centre;
    /* Half extents: the ellipse spans twice this value across, centred on m_centre. */
    int m_radiusX = 0;
    int m_radiusY = 0;
};
