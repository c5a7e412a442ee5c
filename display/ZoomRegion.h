#pragma once

#include <QPointF>
#include <QRect>

// One in-place magnified rectangle of the picture: the operator draws it on
// the view, which then shows its part of the frame enlarged inside it.
struct ZoomRegion
{
    QRect widgetRect;  // where the source lies in the widget, recomputed on every paint
    QRect sourceRect;  // codec pixels, fixed at creation
    double factor = 1.5; // 1 to 12
    bool centreValid = false;
    QPointF centre; // codec pixels shown at the region's middle
};
