#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

// Geometry of the video view in its three spaces: widget pixels (where the
// picture is drawn and where the mouse is), image pixels (the image the view
// keeps) and codec pixels (the stream's frame size). Pure functions of their
// arguments.
namespace viewgeometry {

// Where the whole image goes in the widget when the view is not zoomed. An
// image smaller than the widget keeps its size (centred) unless in full
// screen; keep-aspect scales it to fit with bars; otherwise it fills.
QRect imageTargetRect(QSize image, QSize widget, bool fullscreen, bool keepAspectRatio);

// Scales x and width by toW / fromW and y and height by toH / fromH
// (truncated); unchanged when any size is below 1.
QRect mapRectToSize(const QRect &rect, int fromW, int fromH, int toW, int toH);

// Zoom factor that would make the rectangle fill about 85 % of the area,
// 1.5 to 4, one decimal; 4 for a rectangle under 2 pixels on a side.
double suggestedZoomFactor(const QRect &rect, QSize area);

// The rectangle shrunk to the frame and moved inside it; null for an empty
// frame.
QRect clampToFrame(const QRect &rect, int w, int h);

// The part of a w x h frame shown at a zoom level in a W x H widget, centred
// on the point and kept inside the frame; null when a size is below 1.
QRect zoomRectAt(QPointF point, int w, int h, int W, int H, int level);

// The normalized rectangle intersected with the frame.
QRect normalizedInFrame(const QRect &rect, int w, int h);

// The relative position inside imageRect (clamped to 0..1) scaled into
// source, rounded; the source's top-left when imageRect is empty.
QPoint mapToSource(QPointF position, const QRect &imageRect, const QRect &source);

// Keeps the centre and cuts the wider side to width / height = ratio;
// unchanged for invalid, empty or 1-pixel rectangles or a ratio <= 0.
QRect fitToAspect(const QRect &rect, double ratio);

// Maps a rectangle from one space into another through a pair of matching
// rectangles: the part of rect inside from, scaled into to. Null when either
// rectangle or the intersection is empty.
QRect mapBetween(const QRect &rect, const QRect &from, const QRect &to);

} // namespace viewgeometry
