// The view's side of its digital zoom and zoom regions (the state, the
// gestures and the drawing of the regions are ViewZoom's): what a zoom
// change tells the display thread and the host, and the geometry in the
// view's own terms. Part of class Canvas (see Canvas.h).
#include "display/Canvas.h"

#include "display/ViewGeometry.h"

// Built afresh on each call from the current codec size, widget size and picture rectangle. A kept
// copy would go stale after a resize or a new stream size.
ViewZoom::Frame Canvas::zoomFrame() const
{
    return {m_codecWidth, m_codecHeight, size(), m_imageRect};
}

// Turns the result of a ViewZoom gesture into effects on the view. The flags are tested
// independently, so one outcome may refresh the display thread, signal the host and repaint
// together.
void Canvas::applyZoom(const ViewZoom::Outcome &outcome)
{
    // Leaving the zoom drops the fisheye drag and ties the overlay reference back to the full
    // codec size, before the display thread is refreshed.
    if (outcome.cleared) {
        m_fisheye.forgetDrag();
        overlayReferenceSize = QSize(m_codecWidth, m_codecHeight);
    }
    if (outcome.levelChanged)
        refreshDisplayThreadSize();
    if (outcome.clic)
        emit send_clic_event(outcome.clic->type, outcome.clic->x, outcome.clic->y, outcome.clic->level);
    if (outcome.repaint)
        update();
}

// Sets the level directly, without an Outcome, so the steps of applyZoom are repeated here. A
// level below 1 counts as cleared. No click event is emitted here, unlike in resetZoom.
void Canvas::setZoom(int level, double x, double y)
{
    m_zoom.set(level, QPointF(x, y));
    if (level < 1) {
        m_fisheye.forgetDrag();
        overlayReferenceSize = QSize(m_codecWidth, m_codecHeight);
    }
    refreshDisplayThreadSize();
    update();
}

void Canvas::resetZoom()
{
    m_zoom.reset();
    refreshDisplayThreadSize();
    // The host is told of the reset as a zoom_out at position 0, 0 with level 1.
    emit send_clic_event(QStringLiteral("zoom_out"), 0, 0, 1);
}

void Canvas::refitZoom()
{
    m_zoom.refit(zoomFrame());
}

int Canvas::zoomHint() const
{
    return m_zoom.hint();
}

int Canvas::zoomLevel() const
{
    return m_zoom.level();
}

double Canvas::zoomOriginX() const
{
    return m_zoom.origin().x();
}

double Canvas::zoomOriginY() const
{
    return m_zoom.origin().y();
}

bool Canvas::isZoomActive() const
{
    return m_zoom.active();
}

QRect Canvas::zoomRect() const
{
    return m_zoom.rect();
}

const QList<ZoomRegion> &Canvas::zoomRegions() const
{
    return m_zoom.regions();
}

int Canvas::regionAt(QPointF position) const
{
    return m_zoom.regionAt(position);
}

QPoint Canvas::clampToImage(QPoint point) const
{
    return m_zoom.clampToImage(point, m_imageRect);
}

// Gets no frame, so the mapping rests on what m_zoom already holds, as does imageToWidgetRect.
// regionViewRect passes the current geometry instead.
QRect Canvas::widgetToImageRect(const QRect &rect) const
{
    return m_zoom.widgetToImageRect(rect);
}

QRect Canvas::imageToWidgetRect(const QRect &rect) const
{
    return m_zoom.imageToWidgetRect(rect);
}

// centre is a non-const reference handed straight on, so ViewZoom can write to the caller's
// variable.
QRect Canvas::regionViewRect(const ZoomRegion &region, const QRect &visible, QPointF &centre) const
{
    return m_zoom.regionViewRect(region, visible, centre, zoomFrame());
}

// Uses no member of the view, and neither do the four helpers after it: the caller supplies all
// sizes and rectangles.
QRect Canvas::zoomRectAt(QPointF point, int w, int h, int W, int H, int level)
{
    return viewgeometry::zoomRectAt(point, w, h, W, H, level);
}

QRect Canvas::clampToFrame(const QRect &rect, int w, int h)
{
    return viewgeometry::clampToFrame(rect, w, h);
}

QRect Canvas::normalizedInFrame(const QRect &rect, int w, int h)
{
    return viewgeometry::normalizedInFrame(rect, w, h);
}

// The picture rectangle is the caller's argument, not m_imageRect, so position must be in the same
// coordinates as the rectangle passed.
QPoint Canvas::mapToSource(QPointF position, const QRect &imageRect, const QRect &source)
{
    return viewgeometry::mapToSource(position, imageRect, source);
}

QRect Canvas::fitToAspect(const QRect &rect, double ratio)
{
    return viewgeometry::fitToAspect(rect, ratio);
}
