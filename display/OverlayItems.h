#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

// The drawoverlay text of a frame: vector items ("LINE{x1=0;y1=0;...}",
// "TEXT{...}", "F_RECT{...}", "L_RECT{...}", "L_CIRC{...}") separated by ":",
// in the pixel coordinates of the video frame, drawn over the picture.
// Parsing and the mapping to view coordinates need no widget; the view only
// hands its painter, sizes and zoom state.
class OverlayItems
{
public:
    struct Item
    {
        QString name;
        QString body;
    };

    // Where items land: the frame's size over the drawing area's gives one
    // integer factor per axis; with the digital zoom the painter is scaled
    // and moved instead.
    struct Mapping
    {
        QSize reference; // the size the coordinates refer to (the codec size)
        QSize area;      // the drawing area
        bool zoomActive = false;
        int zoomFactor = 0;
        QPointF zoomOrigin;

        // Both factors, or nothing when one would be zero (an area larger
        // than the reference, or no area at all): no zero divisor is used.
        std::optional<QPoint> factors() const;
    };

    // Removes one leading blank from the text (only when it has more than
    // one character) and splits it into items. A text without ":" gets one
    // appended and its empty pieces skipped; with ":", empty items stay.
    static QList<Item> split(QString &text);
    // NAME before the first "{", BODY after it with every "}" removed and at
    // most as many characters as the index of the first "}".
    static Item parseItem(const QString &text);
    // The key=value pairs of a body; nothing when a pair lacks its "=" (an
    // empty pair after a trailing ";" too), which cancels the item.
    static std::optional<QHash<QString, QString>> pairs(const QString &body);

    // A when A < bound, else A - 1.
    static int clampCoordinate(int a, int bound) { return a < bound ? a : a - 1; }

    // One item each; a cancelled body draws nothing.
    static void drawLine(QPainter &painter, const QString &body, const Mapping &mapping);
    static void drawText(QPainter &painter, const QString &body, const Mapping &mapping);
    static void drawFilledRect(QPainter &painter, const QString &body, const Mapping &mapping);
    static void drawRect(QPainter &painter, const QString &body, const Mapping &mapping);
    static void drawCircle(QPainter &painter, const QString &body, const Mapping &mapping);
};
