#pragma once

#include "display/ZoomRegion.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

// The digital zoom of a video view: the zoom level with the part of the
// frame it shows and its pan, the click that zooms in, and the magnified
// regions the operator draws, drags and widens with the wheel. The view
// hands each gesture over with the geometry of the moment (ZoomFrame) and
// acts on the outcome: the click event to send, a repaint, the new level to
// tell its display thread. Rectangles are in codec pixels unless said.
//
// Threads: GUI thread only.
class ViewZoom
{
public:
    // The geometry a gesture is read in.
    struct Frame
    {
        int codecWidth = -1, codecHeight = -1;
        QSize view;      // widget size
        QRect imageRect; // the image as last drawn, widget pixels
        bool hasCodec() const { return codecWidth > 0 && codecHeight > 0; }
    };
    // The view's send_clic_event arguments.
    struct Clic
    {
        QString type;
        int x = 0, y = 0, level = 0;
    };
    struct Outcome
    {
        bool handled = false; // the gesture ends here
        bool repaint = false;
        bool levelChanged = false; // the display thread's zoom hint may change
        bool cleared = false;      // a right press switched the zoom off
        std::optional<Clic> clic;
    };

    int level() const { return m_level; }
    bool active() const { return m_active; }
    QRect rect() const { return m_rect; }
    QPointF origin() const { return m_origin; }
    const QList<ZoomRegion> &regions() const { return m_regions; }
    bool isRegionGesture() const { return m_regionDrawing || m_regionDrag; }
    bool isRegionDrawing() const { return m_regionDrawing; }
    bool isPanning() const { return m_active && m_panArmed; }
    // The level the display thread scales for: the zoom level or the
    // largest region factor, rounded up.
    int hint() const;

    // Programmatic zoom: a level below 1 switches it off.
    void set(int level, QPointF origin);
    // Off, with its pan and rectangle gone.
    void reset();
    // The rectangle again for the view's new size, around its centre.
    void refit(const Frame &frame);
    // A resize shows the whole picture until the next paint works it out.
    void deactivate() { m_active = false; }

    // Painting: where the image goes and which part of it; then the regions
    // over it. The rectangles are kept for the gestures.
    void fit(const QImage &image, const Frame &frame, const QRect &unzoomedTarget, QRect &target, QRect &source);
    void drawRegions(QPainter &painter, const QImage &image, const Frame &frame);

    // Mapping between the widget and the drawn image.
    int regionAt(QPointF position) const;
    QPoint clampToImage(QPoint point, const QRect &imageRect) const;
    QRect widgetToImageRect(const QRect &rect) const;
    QRect imageToWidgetRect(const QRect &rect) const;
    QRect currentSource(const Frame &frame) const;
    // The part of the region's source shown in visible around centre, which
    // comes back limited to the source; null when nothing is shown.
    QRect regionViewRect(const ZoomRegion &region, const QRect &visible, QPointF &centre, const Frame &frame) const;

    // Gestures. A left press arms a click zoom (and a pan when zoomed);
    // false when there is no picture to zoom.
    bool pressLeft(QPointF position, const Frame &frame);
    Outcome pressRight(QPointF position, bool ptzMode);
    // Drags that start, move or draw a region; handled when one did.
    Outcome moveRegion(QPointF position, const Frame &frame);
    Outcome movePan(QPointF position, const Frame &frame);
    // The rubber band follows the pointer out of the view.
    void leave(QPoint pointer, const Frame &frame);
    // Ends a region drawn; the band becomes a region when big enough.
    void finishRegion(const Frame &frame, QSize drawnImage);
    Outcome releaseClick(const Frame &frame);
    void endDrag();
    bool removeRegionAt(QPointF position);
    Outcome wheel(QPointF position, QPoint angleDelta, const Frame &frame);

private:
    void removeRegion(int index);
    bool wheelOverRegion(int index, QPointF position, QPoint angleDelta, const Frame &frame);
    void computeZoomedRects(const QImage &image, const Frame &frame, QRect &target, QRect &source);
    void originFromRect() { m_origin = QPointF(m_rect.left(), m_rect.top()); }

    bool m_active = false;
    int m_level = 0;
    QRect m_rect;
    QPointF m_origin{0, 0};
    // Pan of a zoomed view.
    bool m_panArmed = false;
    QPointF m_lastPanPos;
    QPointF m_panRemainder{0, 0};
    // The click that zooms in.
    bool m_clickArmed = false;
    QPointF m_pressPos;
    QPoint m_pressPoint; // codec pixels
    int m_clickLevel = 2;
    int m_dragThreshold = 5;
    // Regions and their gestures.
    QList<ZoomRegion> m_regions;
    bool m_regionDrawing = false;
    QPoint m_regionStart, m_regionEnd;
    QRect m_rubberBand;
    int m_minRegionSize = 10;
    bool m_regionDrag = false;
    int m_dragIndex = -1;
    QPoint m_dragPress;
    QPointF m_dragOrigin;
    // The rectangles of the last image draw.
    QRect m_targetRect;
    QRect m_sourceRect;
};
