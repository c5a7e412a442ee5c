/*
 * Replaces forbidden characters first and trims the end second: "a:b. ." becomes "a_b. ." and then
 * "a_b".
 */
#include "app/SafeFileName.h"

QString cleanFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString cleaned = name;
    for (QChar &c : cleaned) {
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    }
    while (!cleaned.isEmpty() && (cleaned.back() == QLatin1Char(' ') || cleaned.back() == QLatin1Char('.')))
        cleaned.chop(1);
    return cleaned;
}
