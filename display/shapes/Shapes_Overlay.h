#pragma once

#include "display/shapes/Shape.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

// Turns the shapes description (the text that DisplayInterface::setShapes
// decodes from Base64) into shapes placed in the picture rectangle of the
// view. The text has one shape a line; blank lines and lines starting with
// "#" are skipped; fields are separated by blanks, coordinates are fractions
// of the picture rectangle from 0 to 1 (so that shapes follow the picture):
//
//   rect    NUMBER LINKED_ID X Y WIDTH HEIGHT
//   ellipse NUMBER LINKED_ID CENTRE_X CENTRE_Y RADIUS_X RADIUS_Y
//   polygon NUMBER LINKED_ID X,Y X,Y X,Y [X,Y ...]
//
// NUMBER and LINKED_ID are integers (LINKED_ID -1: the shape links to
// nothing). The text is read strictly: any line that is not of this form
// makes the whole text give no shape, with one log line that names it.
// A host that gives shapes gets them: the parser is a working one, with
// this format of its own, rather than one that never returns a shape.
class Shapes_Overlay : public QObject
{
    Q_OBJECT
public:
    Shapes_Overlay() = default;
    explicit Shapes_Overlay(const QString &) {}

    // The shapes, owned by the caller, in text order.
    std::vector<std::unique_ptr<Shape>> parse(const QString &text, int x, int y, int width, int height) const;
};
