/*
 * Keeps the display state that needs more than a plain setter: text size, overlay sizes, proxy,
 * ending flag and PTZ parameters, most of it in the shared settings record. The setters only store
 * values, which the view picks up later. It also supplies the tick clock behind the view's time
 * fields.
 */
#include "display/DisplayInterface.h"

#include "app/base/Logging.h"

#include <QTimer>

#include <chrono>

int64_t displayClockTicks()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    // One millisecond is 10,000 ticks. The system clock can be adjusted, so a difference between
    // two readings may be negative.
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

DisplayInterface::DisplayInterface() = default;

DisplayInterface::~DisplayInterface() = default;

void DisplayInterface::setTextSize(const QString &keyword)
{
    if (keyword == QLatin1String("auto")) {
        m_settings.autoTextSize = true;
        return;
    }
    m_settings.autoTextSize = false;
    if (keyword == QLatin1String("tiny"))
        m_settings.textSize = 8;
    else if (keyword == QLatin1String("small"))
        m_settings.textSize = 12;
    else if (keyword == QLatin1String("normal"))
        m_settings.textSize = 16;
    else if (keyword == QLatin1String("large"))
        m_settings.textSize = 20;
}

void DisplayInterface::setTextPointSize(int points)
{
    m_settings.textSize = points;
    m_settings.autoTextSize = false;
}

void DisplayInterface::setup_resize(int w, int h)
{
    const QString prefix = QStringLiteral("[INFO] Plugin ") + m_settings.displayName;
    logMessage(prefix + QStringLiteral(" ::setup_resize + %1x%2").arg(w).arg(h));
    overlayReferenceSize = QSize(m_codecWidth, m_codecHeight);
    logMessage(prefix + QStringLiteral(" ::setup_resize done + %1x%2").arg(w).arg(h));
    overlayAreaSize = QSize(w, h);
}

void DisplayInterface::setProxy(const QString &host, const QString &port, bool enabled)
{
    m_settings.proxyHost = host;
    m_settings.proxyPort = port;
    m_settings.proxyEnabled = enabled;
}

void DisplayInterface::setEndingFlag(bool on)
{
    // A pending timer is stopped even when the flag already has the requested value.
    if (endingTimer && endingTimer->isActive())
        endingTimer->stop();
    if (ending != on)
        ending = on;
}

void DisplayInterface::setNativePtzParameters(const QStringList &eight)
{
    // The list keeps its length: a short input blanks the remaining entries and extra ones are
    // dropped. nativePtzCamera relies on this when it reads index 7 unchecked.
    for (int i = 0; i < m_settings.nativePtzParameters.size(); ++i)
        m_settings.nativePtzParameters[i] = i < eight.size() ? eight.at(i) : QString();
}

int DisplayInterface::nativePtzCamera() const
{
    bool ok = false;
    const int camera = m_settings.nativePtzParameters.at(7).toInt(&ok);
    return ok ? camera : 0;
}
