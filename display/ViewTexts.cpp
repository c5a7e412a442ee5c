/*
 * Formats rates, sizes and status words for display, each function working from its arguments
 * alone. Both rate functions take bytes per second and multiply by 8 before they choose a unit.
 */
#include "display/ViewTexts.h"


#include <algorithm>
#include <cmath>

namespace viewtexts {

QString formatDataRate(double bytesPerSecond)
{
    const double bits = 8.0 * bytesPerSecond;
    double value = bits;
    QString unit = QStringLiteral("b");
    // Units step by 1024, not 1000: 128 bytes per second is 1024 bits and reads "1 kb".
    if (bits >= 1024.0 && bits < 1048576.0) {
        value = bits / 1024.0;
        unit = QStringLiteral("kb");
    } else if (bits >= 1048576.0) {
        value = bits / 1048576.0;
        unit = QStringLiteral("Mb");
    }
    const int digits = (value > 1000.0 && value < 1024.0) ? 4 : 3;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'g', digits), unit);
}

QString reportedDataRate(const QString &bytesPerSecondText)
{
    // Text that is not a number converts to 0 and is reported as "0"; "200" is 1600 bits, or
    // 1.5625, and gives "1".
    double bits = bytesPerSecondText.toDouble() * 8.0;
    if (bits >= 1024.0 && bits <= 1048575.0)
        bits /= 1024.0;
    return QString::number(qint64(bits));
}

int pointSize(bool autoSize, int fixedSize, int imageHeight, int widgetHeight)
{
    if (!autoSize)
        return fixedSize;
    const int h = imageHeight < 1 ? widgetHeight : imageHeight;
    return std::clamp(int(std::lround(h / 20.0)), 6, 18);
}

QString statusText(const QString &message)
{
    if (!message.contains(QLatin1Char('_')))
        return message;
    // A single other character, such as a blank or a dot, leaves the whole message as it is,
    // underscores included.
    const bool plain = std::all_of(message.cbegin(), message.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_');
    });
    if (!plain)
        return message;
    QString shown = message;
    return shown.replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace viewtexts
