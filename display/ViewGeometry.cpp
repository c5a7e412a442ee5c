/*
 * Places, scales and cuts rectangles with plain arithmetic, keeping no state between calls. The
 * functions test sizes before they divide, so an empty picture or widget takes an early return.
 * Ratios are worked out in double and turned into whole pixels at the end, by truncation in
 * mapRectToSize and by rounding elsewhere. zoomRectAt finishes with clampToFrame, so its result
 * lies inside the frame even for a point near a border.
 */
#include "display/ViewGeometry.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace viewgeometry {

QRect imageTargetRect(QSize image, QSize widget, bool fullscreen, bool keepAspectRatio)
{
    const int w = image.width();
    const int h = image.height();
    const int W = widget.width();
    const int H = widget.height();
    if (!keepAspectRatio || w < 1 || h < 1)
        return QRect(0, 0, W, H);
    // Both sides must be smaller for the image to keep its size: 640x480 in a 1280x720 widget
    // lands at (320, 120). An image equal to the widget on one side is scaled below.
    if (w < W && h < H && !fullscreen)
        return QRect((W - w) / 2, (H - h) / 2, w, h);
    // The smaller ratio wins, so neither side overflows: 1920x1080 in 800x600 gives 0.4167, an
    // 800x450 picture at (0, 75).
    const double s = std::min(double(H) / h, double(W) / w);
    const int c = qRound(s * w);
    const int d = qRound(s * h);
    return QRect((W - c) / 2, (H - d) / 2, c, d);
}

QRect mapRectToSize(const QRect &rect, int fromW, int fromH, int toW, int toH)
{
    if (fromW < 1 || fromH < 1 || toW < 1 || toH < 1)
        return rect;
    const double sx = double(toW) / fromW;
    const double sy = double(toH) / fromH;
    return QRect(int(rect.x() * sx), int(rect.y() * sy), int(rect.width() * sx), int(rect.height() * sy));
}

double suggestedZoomFactor(const QRect &rect, QSize area)
{
    if (rect.width() < 2 || rect.height() < 2)
        return 4.0;
    const double byHeight = 0.85 * std::max(1, area.height()) / rect.height();
    const double byWidth = 0.85 * std::max(1, area.width()) / rect.width();
    // The tighter side decides: 200x200 in a 640x480 area gives 2.04 by height and 2.72 by width,
    // so the result is 2.0.
    const double factor = std::clamp(std::min(byHeight, byWidth), 1.5, 4.0);
    return std::round(factor * 10.0) / 10.0;
}

QRect clampToFrame(const QRect &rect, int w, int h)
{
    if (w < 1 || h < 1)
        return QRect();
    QRect r = rect;
    r.setWidth(std::min(r.width(), w));
    r.setHeight(std::min(r.height(), h));
    // The limits come from the size already cut to the frame, so the cut has to precede the move.
    const int maxLeft = std::max(0, w - r.width());
    const int maxTop = std::max(0, h - r.height());
    r.moveLeft(std::clamp(r.left(), 0, maxLeft));
    r.moveTop(std::clamp(r.top(), 0, maxTop));
    return r;
}

QRect zoomRectAt(QPointF point, int w, int h, int W, int H, int level)
{
    if (w < 1 || h < 1 || W < 1 || H < 1)
        return QRect();
    int rw = w;
    int rh = h;
    // The frame is first cut to the widget's shape, then divided by the level: 1920x1080 in an
    // 800x800 widget gives 1080x1080, and 540x540 at level 2.
    if (double(w) / h > double(W) / H)
        rw = std::max(1, qRound(double(h) * W / H));
    else
        rh = std::max(1, qRound(double(w) * H / W));
    const int divisor = std::max(1, level);
    rw = std::max(1, rw / divisor);
    rh = std::max(1, rh / divisor);
    const QRect r(qRound(point.x() - rw / 2.0), qRound(point.y() - rh / 2.0), rw, rh);
    return clampToFrame(r, w, h);
}

QRect normalizedInFrame(const QRect &rect, int w, int h)
{
    return rect.normalized().intersected(QRect(0, 0, w, h));
}

QPoint mapToSource(QPointF position, const QRect &imageRect, const QRect &source)
{
    if (imageRect.width() <= 0 || imageRect.height() <= 0)
        return source.topLeft();
    const double tx = std::clamp((position.x() - imageRect.x()) / imageRect.width(), 0.0, 1.0);
    const double ty = std::clamp((position.y() - imageRect.y()) / imageRect.height(), 0.0, 1.0);
    return QPoint(qRound(source.x() + tx * source.width()), qRound(source.y() + ty * source.height()));
}

QRect fitToAspect(const QRect &rect, double ratio)
{
    if (!rect.isValid() || rect.isEmpty() || rect.width() <= 1 || rect.height() <= 1 || ratio <= 0)
        return rect;
    // QRectF keeps the half pixel of an even-sized rectangle, which the centre of a QRect would
    // drop.
    const QPointF centre = QRectF(rect).center();
    double w = rect.width();
    double h = rect.height();
    if (w / h > ratio)
        w = h * ratio;
    else
        h = w / ratio;
    const int iw = std::max(1, qRound(w));
    const int ih = std::max(1, qRound(h));
    return QRect(qRound(centre.x() - iw / 2.0), qRound(centre.y() - ih / 2.0), iw, ih);
}

QRect mapBetween(const QRect &rect, const QRect &from, const QRect &to)
{
    if (from.isEmpty() || to.isEmpty())
        return QRect();
    const QRect part = rect.intersected(from);
    if (part.isEmpty())
        return QRect();
    const double sx = double(to.width()) / from.width();
    const double sy = double(to.height()) / from.height();
    // Edges are rounded, not sizes, so rectangles that touch before the mapping still touch after
    // it. The far edge is x plus width because QRect::right() is one less.
    const int left = qRound(to.x() + (part.x() - from.x()) * sx);
    const int top = qRound(to.y() + (part.y() - from.y()) * sy);
    const int right = qRound(to.x() + (part.x() + part.width() - from.x()) * sx);
    const int bottom = qRound(to.y() + (part.y() + part.height() - from.y()) * sy);
    return QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
}

} // namespace viewgeometry
