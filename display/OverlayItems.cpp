/*
 * Parses overlay descriptions and paints them over the video. split cuts a text into items at
 * colons, parseItem separates an item's name from its braced body, and pairs turns a body of
 * key=value parts into a hash. The draw methods each parse their body, set the pen and hand two
 * drawing variants to place, which picks the one for the zoomed or the unzoomed view. A body that
 * does not parse draws nothing.
 */
#include "display/OverlayItems.h"

#include <QFont>
#include <QPainter>
#include <QPen>

namespace {

using Pairs = QHash<QString, QString>;

int intOf(const Pairs &p, const char *key)
{
    // A missing key or a text that is not an integer reads as 0.
    return p.value(QLatin1String(key)).toInt();
}

QColor colorOf(const Pairs &p, const char *key)
{
    const QString name = p.value(QLatin1String(key));
    // Without the key the colour is invalid, which drawFilledRect uses to leave the fill out.
    return name.isEmpty() ? QColor() : QColor::fromString(name);
}

// Every item draws antialiased; the outlines with a solid pen of the border
// colour, round caps and bevel joins.
void setOutlinePen(QPainter &painter, const Pairs &p)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A missing border-size gives width 0, which Qt draws as a one-pixel line whatever the
    // painter's scale.
    painter.setPen(QPen(QBrush(colorOf(p, "border-color")), p.value(QStringLiteral("border-size")).toDouble(),
                        Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
}

// Runs draw with the painter scaled and moved by the zoom, in the item's own
// coordinates, or with the two factors that divide them otherwise. Nothing
// is drawn without factors.
template <typename Zoomed, typename Scaled>
void place(QPainter &painter, const OverlayItems::Mapping &m, Zoomed zoomed, Scaled scaled)
{
    if (m.zoomActive) {
        painter.save();
        // A point is moved by the origin first and then scaled: with factor 2 and origin (100,
        // 50), (150, 80) lands on (100, 60). save and restore keep this from leaking into the next
        // item.
        painter.scale(m.zoomFactor, m.zoomFactor);
        painter.translate(-m.zoomOrigin);
        zoomed();
        painter.restore();
        return;
    }
    if (const std::optional<QPoint> f = m.factors())
        scaled(double(f->x()), double(f->y()));
}

QRect scaledRect(const Pairs &p, double sx, double sy)
{
    const int x1 = intOf(p, "x1"), y1 = intOf(p, "y1"), x2 = intOf(p, "x2"), y2 = intOf(p, "y2");
    // The size is truncated after the subtraction, not edge by edge: x1=3, x2=6 and sx=2 give left
    // 1 and width int(3 - 1.5) = 1.
    return QRect(int(x1 / sx), int(y1 / sy), int(x2 / sx - x1 / sx), int(y2 / sy - y1 / sy));
}

QRect ownRect(const Pairs &p)
{
    const int x1 = intOf(p, "x1"), y1 = intOf(p, "y1");
    return QRect(x1, y1, intOf(p, "x2") - x1, intOf(p, "y2") - y1);
}

} // namespace

std::optional<QPoint> OverlayItems::Mapping::factors() const
{
    if (area.width() <= 0 || area.height() <= 0)
        return std::nullopt;
    // Integer division: a 1920x1080 reference over a 640x360 area gives 3 and 3. An area larger
    // than the reference gives 0, which is refused below because callers divide by the factors.
    const QPoint f(reference.width() / area.width(), reference.height() / area.height());
    if (f.x() == 0 || f.y() == 0)
        return std::nullopt;
    return f;
}

QList<OverlayItems::Item> OverlayItems::split(QString &text)
{
    // Edits the caller's string, as does the colon appended below. Only one leading space goes.
    if (text.size() > 1 && text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    QStringList pieces;
    // Colons separate items, so a value cannot contain one. Empty pieces are kept here, while a
    // text without a colon becomes a single item if it has at least two characters.
    if (text.contains(QLatin1Char(':'))) {
        pieces = text.split(QLatin1Char(':'));
    } else if (text.size() >= 2) {
        text.append(QLatin1Char(':'));
        pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    }
    QList<Item> items;
    for (const QString &piece : std::as_const(pieces))
        items.append(parseItem(piece));
    return items;
}

OverlayItems::Item OverlayItems::parseItem(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    // No brace means the whole text is the name; the empty body is later refused by pairs.
    if (open < 0)
        return {text, QString()};
    QString body = text.mid(open + 1);
    body.remove(QLatin1Char('}'));
    return {text.left(open), body.left(text.indexOf(QLatin1Char('}')))};
}

std::optional<QHash<QString, QString>> OverlayItems::pairs(const QString &body)
{
    QHash<QString, QString> result;
    for (const QString &pair : body.split(QLatin1Char(';'))) {
        const QStringList kv = pair.split(QLatin1Char('='));
        // One part without an equals sign rejects the whole body, and so does a trailing
        // semicolon, since it leaves an empty part.
        if (kv.size() < 2)
            return std::nullopt;
        // A repeated key keeps its last value, and anything after a second equals sign is dropped:
        // value=a=b stores a.
        result.insert(kv.at(0), kv.at(1));
    }
    return result;
}

void OverlayItems::drawLine(QPainter &painter, const QString &body, const Mapping &m)
{
    const std::optional<Pairs> p = pairs(body);
    if (!p)
        return;
    setOutlinePen(painter, *p);
    const int x1 = clampCoordinate(intOf(*p, "x1"), m.area.width());
    const int x2 = clampCoordinate(intOf(*p, "x2"), m.area.width());
    const int y1 = clampCoordinate(intOf(*p, "y1"), m.area.height());
    const int y2 = clampCoordinate(intOf(*p, "y2"), m.area.height());
    place(
        painter, m, [&] { painter.drawLine(x1, y1, x2, y2); },
        [&](double sx, double sy) { painter.drawLine(int(x1 / sx), int(y1 / sy), int(x2 / sx), int(y2 / sy)); });
}

void OverlayItems::drawRect(QPainter &painter, const QString &body, const Mapping &m)
{
    const std::optional<Pairs> p = pairs(body);
    if (!p)
        return;
    setOutlinePen(painter, *p);
    place(
        painter, m, [&] { painter.drawRect(ownRect(*p)); },
        [&](double sx, double sy) { painter.drawRect(scaledRect(*p, sx, sy)); });
}

void OverlayItems::drawFilledRect(QPainter &painter, const QString &body, const Mapping &m)
{
    const std::optional<Pairs> p = pairs(body);
    if (!p)
        return;
    setOutlinePen(painter, *p);
    QColor fill = colorOf(*p, "color");
    // A missing alpha reads as 0 and makes the fill fully transparent, leaving just the outline;
    // 300 is held to 255.
    fill.setAlpha(qBound(0, intOf(*p, "alpha"), 255));
    auto outlineAndFill = [&](const QRect &r) {
        // The outline comes first, so the fill covers the part of it that lies inside the
        // rectangle.
        painter.drawRect(r);
        if (fill.isValid())
            painter.fillRect(r, fill);
    };
    place(
        painter, m, [&] { outlineAndFill(ownRect(*p)); },
        [&](double sx, double sy) { outlineAndFill(scaledRect(*p, sx, sy)); });
}

void OverlayItems::drawCircle(QPainter &painter, const QString &body, const Mapping &m)
{
    const std::optional<Pairs> p = pairs(body);
    if (!p)
        return;
    setOutlinePen(painter, *p);
    const int x = intOf(*p, "x"), y = intOf(*p, "y"), w = intOf(*p, "w"), h = intOf(*p, "h");
    place(
        painter, m, [&] { painter.drawEllipse(QRect(x - w / 2, y - h / 2, w, h)); },
        [&](double sx, double sy) {
            // x and y name the centre, while QRect wants the top left corner: x=100, w=50 and sx=4
            // give int(25 - 6.25) = 18 and width 12.
            painter.drawEllipse(QRect(int(x / sx - (w / sx) / 2), int(y / sy - (h / sy) / 2), int(w / sx),
                                      int(h / sy)));
        });
}

void OverlayItems::drawText(QPainter &painter, const QString &body, const Mapping &m)
{
    const std::optional<Pairs> p = pairs(body);
    if (!p)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colorOf(*p, "color")));
    QFont font(QStringLiteral("Arial"));
    const int size = intOf(*p, "font-size");
    // Qt rejects point sizes of 0 or less, so without a usable size the font keeps its default.
    if (size > 0)
        font.setPointSize(size);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    painter.setFont(font);
    const int x = intOf(*p, "x"), y = intOf(*p, "y");
    const QString value = p->value(QStringLiteral("value"));
    place(
        painter, m, [&] { painter.drawText(x, y, value); },
        [&](double sx, double sy) { painter.drawText(int(x / sx), int(y / sy), value); });
}
