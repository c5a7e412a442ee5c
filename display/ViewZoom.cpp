/*
 * Keeps the zoom of a video view: one level for the whole picture and a list of magnified regions
 * drawn over it. The visible part m_rect and the regions' source rectangles are in codec pixels,
 * while mouse positions are in widget pixels. fit turns the level into a target and source pair
 * and stores it; drawRegions then uses that pair to place the regions, and later hit tests use
 * those places. A left press arms a click or a pan, moves turn it into a region drag, a new region
 * or a pan, and releaseClick must run before endDrag, which disarms the click.
 */
#include "display/ViewZoom.h"

#include "display/ViewGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The centre kept where a part of size `part` stays inside src.
QPointF clampCentre(QPointF centre, const QRect &src, QSizeF part)
{
    // Half the part stays clear of each edge: for a source 100 wide starting at 0 and a part 40
    // wide, the centre may lie from 20 to 80.
    const double minX = src.left() + part.width() / 2, maxX = src.left() + src.width() - part.width() / 2;
    const double minY = src.top() + part.height() / 2, maxY = src.top() + src.height() - part.height() / 2;
    // A part larger than the source makes the limits cross, and std::clamp is undefined for
    // crossed limits, so the source's centre is used.
    if (minX > maxX || minY > maxY)
        return QRectF(src).center();
    return QPointF(std::clamp(centre.x(), minX, maxX), std::clamp(centre.y(), minY, maxY));
}

} // namespace

// The largest magnification in use, as a whole number: level 2 with a region at 2.3 gives 3. The
// 1.0001 threshold keeps rounding noise on a factor of 1 from being raised to 2.
int ViewZoom::hint() const
{
    int hint = m_level;
    for (const ZoomRegion &region : m_regions) {
        if (region.factor > 1.0001)
            hint = std::max(hint, int(std::ceil(region.factor)));
    }
    return hint;
}

// Neither branch touches m_rect. A level of 1 or more goes on with the part shown before, or the
// centre when there is none, until refit or fit works it out again.
void ViewZoom::set(int level, QPointF origin)
{
    if (level < 1) {
        m_active = false;
        m_level = 0;
        m_panArmed = false;
        return;
    }
    m_level = level;
    m_origin = origin;
    m_active = true;
}

// Ends the zoom of the whole picture only; the magnified regions and a drag on them are left
// alone.
void ViewZoom::reset()
{
    m_panArmed = false;
    m_panRemainder = QPointF(0, 0);
    m_active = false;
    m_level = 0;
    m_rect = QRect();
    m_origin = QPointF(0, 0);
}

// Works out the visible part again around its present centre, for a new level, view shape or codec
// size. Without a visible part yet, the frame's centre serves.
void ViewZoom::refit(const Frame &frame)
{
    if (m_level < 1 || !frame.hasCodec())
        return;
    const QPointF centre = m_rect.isValid() && !m_rect.isEmpty()
                               ? QRectF(m_rect).center()
                               : QPointF(frame.codecWidth / 2.0, frame.codecHeight / 2.0);
    m_rect = viewgeometry::zoomRectAt(centre, frame.codecWidth, frame.codecHeight, frame.view.width(),
                                      frame.view.height(), m_level);
    originFromRect();
}

// ---------------------------------------------------------------------------
// Painting

void ViewZoom::fit(const QImage &image, const Frame &frame, const QRect &unzoomedTarget, QRect &target, QRect &source)
{
    // The level alone decides whether the zoom is active, so the flag is brought in line with it
    // at each fit.
    m_active = m_level > 0;
    if (m_active) {
        computeZoomedRects(image, frame, target, source);
    } else {
        target = unzoomedTarget;
        source = image.rect();
        // An old part must not outlive the zoom, or the next one would open there instead of at
        // the centre.
        m_rect = QRect();
        m_origin = QPointF(0, 0);
    }
    // The pair is kept because the region drawing and the mapping between widget and image read
    // it, so fit has to come before them.
    m_targetRect = target;
    m_sourceRect = source;
}

void ViewZoom::computeZoomedRects(const QImage &image, const Frame &frame, QRect &target, QRect &source)
{
    const int cw = frame.codecWidth, ch = frame.codecHeight;
    const int width = frame.view.width(), height = frame.view.height();
    // The image may be smaller than the codec frame: for 960 pixels against 1920 the ratio is 0.5,
    // and a part at x 400, 800 wide, is read from x 200, 400 wide. An unknown codec size counts as
    // a ratio of 1.
    const double wRatio = cw < 1 ? 1.0 : double(image.width()) / cw;
    const double hRatio = ch < 1 ? 1.0 : double(image.height()) / ch;
    if (!m_rect.isValid() || m_rect.isEmpty())
        m_rect = viewgeometry::zoomRectAt(QPointF(cw / 2.0, ch / 2.0), cw, ch, width, height, m_level);
    // The codec size may have changed since m_rect was set, so it is brought back inside the frame
    // before it is scaled.
    m_rect = viewgeometry::clampToFrame(m_rect, cw, ch);
    if (m_level == 1) {
        // Level 1 shows the image unscaled, centred; a larger image shows
        // its middle.
        const QSize part(std::min(image.width(), width), std::min(image.height(), height));
        // An image 1920 wide in a view 800 wide is read from x 560 and drawn at 0; one 640 wide is
        // read whole and drawn at 80.
        source = QRect(QPoint((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part);
        target = QRect(QPoint((width - part.width()) / 2, (height - part.height()) / 2), part);
    } else {
        const int sw = std::max(1, qRound(m_rect.width() * wRatio));
        const int sh = std::max(1, qRound(m_rect.height() * hRatio));
        // Position and size are rounded separately and may together pass the image's edge by a
        // pixel; the upper limit takes that back.
        const int sx = std::clamp(qRound(m_rect.x() * wRatio), 0, std::max(0, image.width() - sw));
        const int sy = std::clamp(qRound(m_rect.y() * hRatio), 0, std::max(0, image.height() - sh));
        source = QRect(sx, sy, sw, sh);
        // The view is filled without bars, since zoomRectAt cuts the part to the view's shape.
        target = QRect(QPoint(0, 0), frame.view);
    }
    originFromRect();
}

void ViewZoom::drawRegions(QPainter &painter, const QImage &image, const Frame &frame)
{
    const bool band = m_regionDrawing && m_rubberBand.isValid() && !m_rubberBand.isEmpty();
    if (m_regions.isEmpty() && !band)
        return;
    const int cw = frame.codecWidth, ch = frame.codecHeight;
    for (ZoomRegion &region : m_regions) {
        const QRect inImage = viewgeometry::mapRectToSize(region.sourceRect, cw, ch, image.width(), image.height());
        // The place in the widget follows each zoom and pan, so it is derived anew from the source
        // rectangle at each paint. It is null for a region outside the visible part, which then
        // cannot be hit.
        region.widgetRect = viewgeometry::mapBetween(inImage, m_sourceRect, m_targetRect);
    }
    painter.save();
    painter.setClipRect(frame.imageRect);
    for (const ZoomRegion &region : std::as_const(m_regions)) {
        painter.setPen(QPen(Qt::yellow, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(region.widgetRect);
        const QRect visible = region.widgetRect.intersected(m_targetRect);
        if (region.factor <= 1.0001 || visible.isEmpty())
            continue;
        const QRect src = viewgeometry::mapRectToSize(region.sourceRect, cw, ch, image.width(), image.height());
        // A higher factor reads a smaller part of the source into the same place: 300 pixels at
        // factor 1.5 read 200. The minimum of 2 leaves fitToAspect something to cut.
        const int pw = std::max(2, int(src.width() / region.factor));
        const int ph = std::max(2, int(src.height() / region.factor));
        QPointF centre = QRectF(src).center();
        if (region.centreValid) {
            // The centre is stored in codec pixels and scaled as a 1x1 rectangle. Only its corner
            // is used, as the size may truncate to 0.
            const QRect c = viewgeometry::mapRectToSize(QRect(region.centre.toPoint(), QSize(1, 1)), cw, ch,
                                                        image.width(), image.height());
            centre = c.topLeft();
        }
        centre = clampCentre(centre, src, QSizeF(pw, ph));
        QRect part(qRound(centre.x() - pw / 2.0), qRound(centre.y() - ph / 2.0), pw, ph);
        // The part is cut to the shape of the visible place, so the content is not stretched when
        // the view's edge hides some of the region.
        part = viewgeometry::fitToAspect(part, double(visible.width()) / std::max(1, visible.height()));
        part = viewgeometry::clampToFrame(part, image.width(), image.height());
        if (!part.isValid() || part.isEmpty())
            continue;
        // One pixel is left free on each side so that the content does not cover the inner half of
        // the 2 pixel yellow frame.
        const QRect into = visible.adjusted(1, 1, -1, -1);
        painter.save();
        // Intersecting keeps the clip to the picture set above; replacing it would let the content
        // spill over its edge.
        painter.setClipRect(into, Qt::IntersectClip);
        painter.drawImage(into, image, part);
        painter.restore();
    }
    if (band) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(QColor(255, 255, 255, 20));
        painter.drawRect(m_rubberBand);
    }
    painter.restore();
}

// ---------------------------------------------------------------------------
// Mapping

int ViewZoom::regionAt(QPointF position) const
{
    // Later regions are drawn over earlier ones, so the search starts at the end. The places
    // compared are those of the last paint.
    for (int i = int(m_regions.size()) - 1; i >= 0; --i) {
        if (m_regions.at(i).widgetRect.contains(position.toPoint()))
            return i;
    }
    return -1;
}

QPoint ViewZoom::clampToImage(QPoint point, const QRect &imageRect) const
{
    if (imageRect.isEmpty())
        return point;
    // right() and bottom() are the last pixels inside the rectangle, so the result is a pixel of
    // the picture and not one past it.
    return QPoint(std::clamp(point.x(), imageRect.left(), imageRect.right()),
                  std::clamp(point.y(), imageRect.top(), imageRect.bottom()));
}

QRect ViewZoom::widgetToImageRect(const QRect &rect) const
{
    // The result is in image pixels, not codec pixels, and null where the rectangle misses the
    // drawn picture.
    return viewgeometry::mapBetween(rect, m_targetRect, m_sourceRect);
}

QRect ViewZoom::imageToWidgetRect(const QRect &rect) const
{
    return viewgeometry::mapBetween(rect, m_sourceRect, m_targetRect);
}

// The part of the frame now on screen, in codec pixels, for turning a mouse position into a frame
// position. Without a level a leftover m_rect is ignored and the whole frame counts.
QRect ViewZoom::currentSource(const Frame &frame) const
{
    if (m_level >= 1 && m_rect.isValid() && !m_rect.isEmpty())
        return m_rect;
    return QRect(0, 0, frame.codecWidth, frame.codecHeight);
}

// ---------------------------------------------------------------------------
// Regions

void ViewZoom::removeRegion(int index)
{
    if (index < 0 || index >= m_regions.size())
        return;
    m_regions.removeAt(index);
    // A drag refers to its region by index, so removing an earlier one shifts it: while 2 is
    // dragged, removing 0 makes it 1. Removing the dragged region ends the drag.
    if (m_dragIndex == index) {
        m_regionDrag = false;
        m_dragIndex = -1;
    } else if (m_dragIndex > index) {
        --m_dragIndex;
    }
}

bool ViewZoom::removeRegionAt(QPointF position)
{
    const int index = regionAt(position);
    if (index < 0)
        return false;
    removeRegion(index);
    return true;
}

void ViewZoom::finishRegion(const Frame &frame, QSize drawnImage)
{
    // The band is taken and cleared before the checks, so that a refused region leaves no rubber
    // band on the screen.
    m_regionDrawing = false;
    const QRect band = m_rubberBand;
    m_rubberBand = QRect();
    // The minimum size is measured in widget pixels, as drawn, whatever the zoom.
    if (band.width() < m_minRegionSize || band.height() < m_minRegionSize ||
        band.intersected(frame.imageRect).isEmpty())
        return;
    const int cw = frame.codecWidth, ch = frame.codecHeight;
    QRect source = widgetToImageRect(band);
    if (!drawnImage.isEmpty() && cw > 0 && ch > 0) {
        // Second step of the mapping, from image to codec pixels: 100 pixels of a drawn image 960
        // wide are 200 of a frame 1920 wide. The first step used the pair of the last fit.
        source =
            QRect(int(source.x() * double(cw) / drawnImage.width()), int(source.y() * double(ch) / drawnImage.height()),
                  int(source.width() * double(cw) / drawnImage.width()),
                  int(source.height() * double(ch) / drawnImage.height()));
    }
    source = viewgeometry::normalizedInFrame(source, cw, ch);
    if (source.isEmpty())
        return;
    // A new region replaces those it overlaps by 2 % of the smaller one.
    for (int i = int(m_regions.size()) - 1; i >= 0; --i) {
        // Going backwards keeps the indices still to be visited right when a region is removed.
        const QRect other = m_regions.at(i).sourceRect;
        const QRect common = other.intersected(source);
        const double smaller =
            std::min(double(other.width()) * other.height(), double(source.width()) * source.height());
        // With a smaller area of 100x100, a common part of 20x10 is exactly 0.02 and already
        // replaces the old region.
        const double overlap = smaller <= 0 ? 1.0 : double(common.width()) * common.height() / smaller;
        if (!common.isEmpty() && overlap >= 0.02)
            removeRegion(i);
    }
    ZoomRegion region;
    // The band serves as the region's place until the next paint derives it from the source
    // rectangle, so it can be hit at once.
    region.widgetRect = band;
    region.sourceRect = source;
    region.factor = 1.5;
    region.centre = QRectF(source).center();
    region.centreValid = true;
    m_regions.append(region);
}

// The part of the frame a region shows, in codec pixels, for the given centre. The centre is also
// an output: it comes back limited so that the part stays within the region's source where it
// fits. A null result means nothing can be shown.
QRect ViewZoom::regionViewRect(const ZoomRegion &region, const QRect &visible, QPointF &centre,
                               const Frame &frame) const
{
    const QRect &src = region.sourceRect;
    if (visible.isEmpty() || src.isEmpty())
        return QRect();
    const double f = std::max(region.factor, 1.0);
    const int w = std::max(2, qRound(src.width() / f));
    const int h = std::max(2, qRound(src.height() / f));
    QRect r(qRound(centre.x() - w / 2.0), qRound(centre.y() - h / 2.0), w, h);
    // The cut comes before the centre's limits because they depend on the final size: a 300x200
    // source at factor 2 is 150x100, and in a square place 100x100.
    r = viewgeometry::fitToAspect(r, double(visible.width()) / visible.height());
    r = viewgeometry::clampToFrame(r, frame.codecWidth, frame.codecHeight);
    if (r.isEmpty())
        return QRect();
    centre = clampCentre(centre, src, QSizeF(r.size()));
    r.moveCenter(QPoint(qRound(centre.x()), qRound(centre.y())));
    return viewgeometry::clampToFrame(r, frame.codecWidth, frame.codecHeight);
}

bool ViewZoom::wheelOverRegion(int index, QPointF pos, QPoint angleDelta, const Frame &frame)
{
    ZoomRegion &region = m_regions[index];
    // A usual notch of 120 gives 15 steps, which the power below turns into a factor of 1.15.
    const int vsteps = int(std::lround(angleDelta.y() * 0.125));
    const int hsteps = int(std::lround(angleDelta.x() * 0.125));
    // A purely horizontal turn passes this test, but it leaves the factor as it was and is refused
    // further down.
    if (vsteps == 0 && hsteps == 0)
        return false;
    const QRect visible = region.widgetRect.intersected(m_targetRect);
    if (visible.isEmpty())
        return false;
    if (!region.centreValid) {
        region.centre = QRectF(region.sourceRect).center();
        region.centreValid = true;
    }
    QPointF centre = region.centre;
    // The part shown before the change. The call also limits the local centre, from which the new
    // one is worked out.
    const QRect current = regionViewRect(region, visible, centre, frame);
    if (current.isEmpty())
        return false;
    // The picture point under the pointer stays under it.
    const double tx = std::clamp((pos.x() - visible.x()) / visible.width(), 0.0, 1.0);
    const double ty = std::clamp((pos.y() - visible.y()) / visible.height(), 0.0, 1.0);
    const QPointF under(current.x() + tx * current.width(), current.y() + ty * current.height());
    const double old = region.factor;
    const double factor = std::clamp(old * std::pow(1.15, vsteps / 15.0), 1.0, 12.0);
    if (std::abs(factor - old) < 0.000001)
        return false;
    // regionViewRect reads the factor from the region, so it is set before the trial and put back
    // if nothing could be shown.
    region.factor = factor;
    QPointF nextCentre = centre;
    const QRect next = regionViewRect(region, visible, nextCentre, frame);
    if (next.isEmpty()) {
        region.factor = old;
        return true;
    }
    // The centre moves by the distance between the point that was under the pointer and the one
    // the new factor would put there.
    QPointF shifted = centre + (under - QPointF(next.x() + tx * next.width(), next.y() + ty * next.height()));
    QPointF corrected = shifted;
    // A second pass applies the region's limits to the moved centre. Storing the centre of that
    // result keeps a turn near an edge from leaving an offset that is not visible.
    const QRect again = regionViewRect(region, visible, corrected, frame);
    region.centre = again.isEmpty() ? shifted : QPointF(QRectF(again).center());
    region.centreValid = true;
    return true;
}

// ---------------------------------------------------------------------------
// Gestures

bool ViewZoom::pressLeft(QPointF position, const Frame &frame)
{
    if (frame.imageRect.isEmpty() || !frame.hasCodec())
        return false;
    // The point is turned into codec pixels at the press, so a click zooms to the place pressed
    // even if the pointer moves a little before the release.
    m_pressPoint = viewgeometry::mapToSource(position, frame.imageRect, currentSource(frame));
    m_clickArmed = true;
    m_pressPos = position;
    m_clickLevel = 2;
    // A press can start both a click and a pan, the latter only while zoomed; leaving the drag
    // threshold decides which it is.
    m_panArmed = m_active && m_level > 0;
    if (m_panArmed) {
        m_lastPanPos = position;
        m_panRemainder = QPointF(0, 0);
    }
    return true;
}

ViewZoom::Outcome ViewZoom::pressRight(QPointF position, bool ptzMode)
{
    Outcome out;
    // In PTZ mode the picture's zoom stays. The zoom_out is handed out in both modes, even when no
    // region is hit.
    if (!ptzMode && m_active) {
        m_active = false;
        m_panArmed = false;
        m_level = 0;
        out.cleared = true;
    }
    out.clic = Clic{QStringLiteral("zoom_out"), 0, 0, 1};
    const int index = regionAt(position);
    if (index < 0)
        return out;
    // A magnified region goes back to 1; one at 1 goes.
    ZoomRegion &region = m_regions[index];
    // The first right click on a magnified region resets its content and the second removes it.
    if (region.factor > 1.0001) {
        region.factor = 1.0;
        region.centre = QRectF(region.sourceRect).center();
        m_regionDrag = false;
    } else {
        removeRegion(index);
    }
    out.handled = out.repaint = true;
    return out;
}

ViewZoom::Outcome ViewZoom::moveRegion(QPointF pos, const Frame &frame)
{
    Outcome out;
    // More than the threshold on either axis ends the click; from then on releaseClick does
    // nothing for this press.
    if (m_clickArmed && (std::abs(pos.x() - m_pressPos.x()) > m_dragThreshold ||
                         std::abs(pos.y() - m_pressPos.y()) > m_dragThreshold)) {
        m_clickArmed = false;
        // While the picture is zoomed no region drag or new region starts here; movePan handles
        // the movement.
        if (!(m_active && m_level > 0)) {
            // Out of the click: a drag over a region moves its content, a
            // drag over the picture draws a new one.
            m_panArmed = false;
            out.handled = true;
            const int index = regionAt(pos);
            if (index >= 0) {
                m_regionDrag = true;
                m_dragIndex = index;
                // The drag counts from where the threshold was passed, not from the press, so the
                // content does not jump by that distance.
                m_dragPress = pos.toPoint();
                ZoomRegion &region = m_regions[index];
                if (!region.centreValid) {
                    region.centre = QRectF(region.sourceRect).center();
                    region.centreValid = true;
                }
                // Each move is worked out from this fixed centre and not from the last one, so
                // rounding does not add up during the drag.
                m_dragOrigin = region.centre;
            } else if (frame.imageRect.contains(pos.toPoint())) {
                m_regionDrawing = true;
                m_regionStart = m_regionEnd = clampToImage(pos.toPoint(), frame.imageRect);
                m_rubberBand = QRect(m_regionStart, m_regionEnd).normalized();
                out.repaint = true;
            }
            return out;
        }
    }
    if (m_regionDrag && m_dragIndex >= 0 && m_dragIndex < m_regions.size()) {
        out.handled = true;
        ZoomRegion &region = m_regions[m_dragIndex];
        const QRect visible = region.widgetRect.intersected(m_targetRect);
        if (visible.isEmpty())
            return out;
        // The part of the source the region shows, as the paint fits it.
        const int w = std::max(2, int(region.sourceRect.width() / region.factor));
        const int h = std::max(2, int(region.sourceRect.height() / region.factor));
        const QRect shown = viewgeometry::clampToFrame(
            viewgeometry::fitToAspect(QRect(qRound(m_dragOrigin.x() - w / 2.0), qRound(m_dragOrigin.y() - h / 2.0), w, h),
                                      double(visible.width()) / visible.height()),
            frame.codecWidth, frame.codecHeight);
        if (shown.isEmpty())
            return out;
        const QSizeF v(shown.size());
        const QPointF delta = pos - QPointF(m_dragPress);
        // The content follows the pointer, so the centre goes the other way: with 150 codec pixels
        // shown across 300 widget pixels, 40 to the right moves it 20 to the left.
        const QPointF centre(m_dragOrigin.x() - delta.x() * v.width() / visible.width(),
                             m_dragOrigin.y() - delta.y() * v.height() / visible.height());
        region.centre = clampCentre(centre, region.sourceRect, v);
        region.centreValid = true;
        out.repaint = true;
        return out;
    }
    if (m_regionDrawing) {
        // The pointer may be outside the widget during a drag, so it is brought into the view
        // first and then into the picture.
        const QPoint p(std::clamp(int(pos.x()), 0, frame.view.width() - 1),
                       std::clamp(int(pos.y()), 0, frame.view.height() - 1));
        m_regionEnd = clampToImage(p, frame.imageRect);
        m_rubberBand = QRect(m_regionStart, m_regionEnd).normalized().intersected(frame.imageRect);
        out.handled = out.repaint = true;
    }
    return out;
}

ViewZoom::Outcome ViewZoom::movePan(QPointF pos, const Frame &frame)
{
    Outcome out;
    if (!(m_active && m_panArmed))
        return out;
    const QPointF delta = pos - m_lastPanPos;
    // Updated before the checks below, so a move that cannot be used is dropped and does not come
    // back as a jump in the next one.
    m_lastPanPos = pos;
    if (frame.imageRect.isEmpty() || frame.codecWidth < 1 || m_rect.isEmpty())
        return out;
    // Sub-pixel moves add up until they make a whole codec pixel.
    const double s = m_level >= 2 ? m_level : 1;
    // For a frame 1920 wide at level 2 on a picture 800 wide, one widget pixel is 1.2 codec
    // pixels: the part moves by 1 and 0.2 is kept for the next move.
    m_panRemainder += QPointF(-delta.x() * (frame.codecWidth / s / frame.imageRect.width()),
                              -delta.y() * (frame.codecHeight / s / frame.imageRect.height()));
    const int dx = int(m_panRemainder.x());
    const int dy = int(m_panRemainder.y());
    m_panRemainder -= QPointF(dx, dy);
    // At the frame's border the part stops, and the whole pixels beyond it are dropped.
    m_rect = viewgeometry::clampToFrame(m_rect.translated(dx, dy), frame.codecWidth, frame.codecHeight);
    originFromRect();
    out.clic = Clic{QStringLiteral("zoom_pan"), int(m_origin.x()), int(m_origin.y()), m_level};
    out.handled = out.repaint = true;
    return out;
}

void ViewZoom::leave(QPoint pointer, const Frame &frame)
{
    // Follows the pointer out of the widget by drawing the band up to the picture's edge. The
    // drawing goes on until finishRegion.
    if (!m_regionDrawing)
        return;
    const QPoint p(std::clamp(pointer.x(), 0, frame.view.width() - 1),
                   std::clamp(pointer.y(), 0, frame.view.height() - 1));
    m_regionEnd = clampToImage(p, frame.imageRect);
    m_rubberBand = QRect(m_regionStart, m_regionEnd).normalized().intersected(frame.imageRect);
}

ViewZoom::Outcome ViewZoom::releaseClick(const Frame &frame)
{
    Outcome out;
    // With any region present a click does not zoom the picture. The click then stays armed until
    // endDrag.
    if (!m_clickArmed || !m_regions.isEmpty())
        return out;
    m_clickArmed = false;
    out.handled = out.repaint = true;
    if (frame.imageRect.isEmpty() || !frame.hasCodec())
        return out;
    const int cw = frame.codecWidth, ch = frame.codecHeight;
    const int width = frame.view.width(), height = frame.view.height();
    // A click while zoomed keeps the level and only centres the part on the point pressed; the
    // first click zooms in.
    if (m_level != 0 && m_active) {
        m_rect = viewgeometry::normalizedInFrame(viewgeometry::zoomRectAt(m_pressPoint, cw, ch, width, height, m_level),
                                                 cw, ch);
    } else {
        m_level = m_clickLevel < 1 ? 2 : m_clickLevel;
        m_active = true;
        m_rect = viewgeometry::zoomRectAt(m_pressPoint, cw, ch, width, height, m_level);
        out.levelChanged = true;
    }
    originFromRect();
    m_panArmed = false;
    m_panRemainder = QPointF(0, 0);
    out.clic = Clic{QStringLiteral("zoom_in"), int(m_origin.x()), int(m_origin.y()), m_level};
    return out;
}

void ViewZoom::endDrag()
{
    // A band being drawn is not ended here; finishRegion does that.
    if (m_regionDrag) {
        m_regionDrag = false;
        m_dragIndex = -1;
    }
    m_clickArmed = false;
    if (m_active && m_panArmed)
        m_panArmed = false;
}

ViewZoom::Outcome ViewZoom::wheel(QPointF position, QPoint angleDelta, const Frame &frame)
{
    Outcome out;
    // A region under the pointer takes the wheel, so the picture's own level does not change
    // there.
    const int index = regionAt(position);
    if (index >= 0) {
        // A turn that changes nothing (no whole step, or the factor at its
        // limit) is left to the parent.
        out.handled = out.repaint = wheelOverRegion(index, position, angleDelta, frame);
        return out;
    }
    if (angleDelta.y() == 0)
        return out;
    out.handled = true;
    if (frame.imageRect.isEmpty() || !frame.hasCodec())
        return out;
    const int cw = frame.codecWidth, ch = frame.codecHeight;
    const QRect &image = frame.imageRect;
    // Must come before m_level changes, since currentSource depends on it and the position has to
    // be read against the part still on screen.
    const QPoint mapped = viewgeometry::mapToSource(position, image, currentSource(frame));
    // Levels 2, 4 and 8; one step a notch.
    const int m = std::max(m_level, 0);
    // Levels in between go to the nearest step in the direction of the turn: from 3 up to 4 or
    // down to 2. From 2 down the zoom ends, and 8 is the top.
    const int level = angleDelta.y() > 0 ? (m < 2 ? 2 : (m < 4 ? 4 : 8)) : (m > 8 ? 8 : (m > 4 ? 4 : (m > 2 ? 2 : 0)));
    out.levelChanged = out.repaint = true;
    if (level == 0) {
        reset();
        out.clic = Clic{QStringLiteral("zoom_out"), 0, 0, 1};
        return out;
    }
    m_level = level;
    m_active = true;
    // The picture point under the pointer stays under it.
    QRect r = viewgeometry::zoomRectAt(mapped, cw, ch, frame.view.width(), frame.view.height(), level);
    const double tx = std::clamp((position.x() - image.x()) / image.width(), 0.0, 1.0);
    const double ty = std::clamp((position.y() - image.y()) / image.height(), 0.0, 1.0);
    // For a part 960 wide, a mapped x of 1200 and the pointer at a quarter of the picture, the
    // left edge goes to 1200 - 240 = 960.
    r.moveTo(qRound(mapped.x() - tx * r.width()), qRound(mapped.y() - ty * r.height()));
    // Near the border the frame's limits win over the pointer, and the point may then slip from
    // under it.
    m_rect = viewgeometry::clampToFrame(r, cw, ch);
    originFromRect();
    out.clic = Clic{QStringLiteral("zoom_in"), int(m_origin.x()), int(m_origin.y()), level};
    return out;
}
