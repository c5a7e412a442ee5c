/*
 * Builds the display line; the two-argument arg() keeps a "%2" inside the code from being
 * replaced.
 */
#include "ptz/onvif/SoapFault.h"

QString SoapFault::displayText() const
{
    if (!isFault)
        return QString();
    QString text = code.isEmpty() ? reason : QStringLiteral("[%1] %2").arg(code, reason);
    if (!detail.isEmpty())
        text += QStringLiteral(" (Detail: %1)").arg(detail);
    return text;
}
