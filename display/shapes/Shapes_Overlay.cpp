/*
 * Walks the description line by line, turning each kept line into fields and those into one shape
 * in widget pixels. The helpers report a bad field or line as an empty optional or a null pointer,
 * and parse() turns the first such null into an empty result for the whole text. No state is kept
 * between calls, so a changed picture rectangle needs a new parse.
 */
#include "display/shapes/Shapes_Overlay.h"

#include "app/base/Logging.h"
#include "display/shapes/ZTEllipse.h"
#include "display/shapes/ZTPolygon.h"
#include "display/shapes/ZTRect.h"

#include <QStringList>

#include <optional>

namespace {

std::optional<int> integer(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A fraction of the picture, 0 to 1.
std::optional<double> fraction(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN fails both comparisons, so the text "nan" is refused like a value out of range.
    return ok && value >= 0.0 && value <= 1.0 ? std::optional<double>(value) : std::nullopt;
}

struct Picture
{
    // In widget pixels: with a picture at (100, 50) of 800 x 600, the fractions 0.25 and 0.5 give
    // the point (300, 350).
    QRect rect;
    QPointF at(double fx, double fy) const { return {rect.x() + fx * rect.width(), rect.y() + fy * rect.height()}; }
};

std::unique_ptr<Shape> parseLine(const QStringList &f, const Picture &picture)
{
    if (f.size() < 3)
        return nullptr;
    const std::optional<int> number = integer(f.at(1));
    const std::optional<int> linked = integer(f.at(2));
    if (!number || !linked || *linked < -1)
        return nullptr;
    // The field count must be exact; a rect or ellipse with a field too many falls through to the
    // final null.
    if ((f.at(0) == QLatin1String("rect") || f.at(0) == QLatin1String("ellipse")) && f.size() == 7) {
        std::optional<double> v[4];
        for (int i = 0; i < 4; ++i)
            if (!(v[i] = fraction(f.at(3 + i))))
                return nullptr;
        if (f.at(0) == QLatin1String("rect")) {
            const QPointF topLeft = picture.at(*v[0], *v[1]);
            return std::make_unique<ZTRect>(
                *number, QRectF(topLeft, QSizeF(*v[2] * picture.rect.width(), *v[3] * picture.rect.height())),
                *linked);
        }
        // The centre is rounded to the nearest pixel but the radii are cut: 0.25 of a width of 641
        // gives 160.
        return std::make_unique<ZTEllipse>(*number, picture.at(*v[0], *v[1]).toPoint(),
                                           int(*v[2] * picture.rect.width()), int(*v[3] * picture.rect.height()),
                                           *linked);
    }
    // Six fields are the three leading ones plus the minimum of three points. A blank after a
    // comma splits a point in two, and the line is refused.
    if (f.at(0) == QLatin1String("polygon") && f.size() >= 6) {
        QPolygonF points;
        for (qsizetype i = 3; i < f.size(); ++i) {
            const QStringList xy = f.at(i).split(QLatin1Char(','));
            const std::optional<double> x = xy.size() == 2 ? fraction(xy.at(0)) : std::nullopt;
            const std::optional<double> y = xy.size() == 2 ? fraction(xy.at(1)) : std::nullopt;
            if (!x || !y)
                return nullptr;
            points << picture.at(*x, *y);
        }
        return std::make_unique<ZTPolygon>(*number, points, *linked);
    }
    return nullptr;
}

} // namespace

std::vector<std::unique_ptr<Shape>> Shapes_Overlay::parse(const QString &text, int x, int y, int width,
                                                          int height) const
{
    const Picture picture{QRect(x, y, width, height)};
    std::vector<std::unique_ptr<Shape>> shapes;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        std::unique_ptr<Shape> shape = parseLine(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), picture);
        if (!shape) {
            // The index counts skipped lines too, so the number logged matches the line in the
            // text.
            logMessage(QStringLiteral("[WARN] Shapes :: line %1 refused, no shape shown :: %2")
                           .arg(i + 1)
                           .arg(line.left(80)));
            return {};
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}
