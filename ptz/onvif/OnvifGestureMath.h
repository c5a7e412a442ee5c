#pragma once

#include <QString>

// The arithmetic of the ONVIF driver's gestures, without I/O: number texts of
// the requests, speed scaling, click and area coordinates, and the zoom step
// of an area zoom.
namespace OnvifGestureMath {

// General notation, at most 6 significant digits, no trailing zeros.
QString formatG(float value);
// Fixed notation with the given number of decimals.
QString formatF(float value, int decimals);

float clamp(float value, float low, float high);
// factor·speed limited to -100..100 when the factor text is not empty;
// otherwise the speed unchanged.
float scaledSpeed(float speed, const QString &factorText);
// A pixel coordinate against the image size, as -1..1 from the centre.
float normalisedX(float x, int imageWidth);
// Upwards positive.
float normalisedY(float y, int imageHeight);

// Speed of the continuous move that imitates a click: percent of the
// smaller image side from the centre, rounded half away from zero, with 1..4
// raised to the slowest speed 1 (and -1..-4 to -1).
int falseClicSpeed(float offsetFromCentre, int smallerSide);

// The relative zoom step, in normalised zoom units, that an area zoom asks
// for: a 30x lens whose normalised position maps linearly on magnification
// 1 to 30, the area factor weighted by 0.77.
float relativeZoomForArea(float areaFactor, float zoomPosition);

} // namespace OnvifGestureMath
