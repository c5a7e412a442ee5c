/*
 * Pure functions that turn pixels, percentages and factors into the numbers and texts of PTZ
 * requests. They keep no state, and those that divide by an image size rely on the caller to pass
 * at least 1.
 */
#include "ptz/onvif/OnvifGestureMath.h"

#include <algorithm>
#include <cmath>

namespace OnvifGestureMath {

QString formatG(float value)
{
    return QString::number(double(value), 'g', 6);
}

QString formatF(float value, int decimals)
{
    return QString::number(double(value), 'f', decimals);
}

float clamp(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

float scaledSpeed(float speed, const QString &factorText)
{
    if (factorText.isEmpty())
        return speed;
    return clamp(factorText.toFloat() * speed, -100.0f, 100.0f);
}

float normalisedX(float x, int imageWidth)
{
    const float half = float(imageWidth) * 0.5f;
    return clamp((x - half) / half, -1.0f, 1.0f);
}

float normalisedY(float y, int imageHeight)
{
    const float half = float(imageHeight) * 0.5f;
    return clamp(-(y - half) / half, -1.0f, 1.0f);
}

int falseClicSpeed(float offsetFromCentre, int smallerSide)
{
    const int speed = int(std::round(offsetFromCentre * 100.0f / float(smallerSide)));
    if (speed > 0 && speed < 5)
        return 1;
    if (speed < 0 && speed > -5)
        return -1;
    return speed;
}

// Weighted factors up to 1 ask for no zoom: 1.2 gives 0.924, hence 0. From position 0, a factor of
// 2.5 gives 1.925 and a step of 0.925 / 29, about 0.032. The cap at 30 makes the step 0 at full
// zoom.
float relativeZoomForArea(float areaFactor, float zoomPosition)
{
    const float a = areaFactor * 0.77f;
    if (a <= 1.0f)
        return 0.0f;
    const float m = 1.0f + 29.0f * clamp(zoomPosition, 0.0f, 1.0f);
    return (std::min(a * m, 30.0f) - m) / 29.0f;
}

} // namespace OnvifGestureMath
