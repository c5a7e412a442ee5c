#pragma once

#include <QPointF>

#include <optional>

// The arithmetic of the fisheye gestures of the video view: how a drag, a
// click, a wheel turn or a click on the circular picture moves the sector.
// Angles in degrees, tilt in percent, positions in pixels of the drawn image
// (its top-left corner is (0, 0)).
namespace dewarpgestures {

// Pan kept in [0, 360): one turn is added or taken off.
float wrapPan(float angle);
// Tilt kept in [0.1, 100].
float clampTilt(float percent);
// Field of view after one wheel turn, narrower by 5 or wider by 5, in [15, 90].
float wheelFieldOfView(float fieldOfView, bool narrow);

struct Steps
{
    float pan = 0;
    float tilt = 0;
};
// Pan and tilt steps of a drag by delta: half a degree (a percent) per pixel
// against the motion, finer as the field of view narrows.
Steps dragSteps(QPointF delta, float fieldOfView);

struct ClickSteps
{
    QPointF centre;
    float percentX = 0;
    float percentY = 0;
    Steps steps;
};
// A click in the unwrapped picture turns the sector towards the click: at
// the picture's edge by 45 degrees of pan and 50 percent of tilt.
ClickSteps clickSteps(QPointF position, QPointF pictureSize, float fieldOfView);

struct Aim
{
    float pan = 0;
    float tilt = 0;
};
// A click on the circular picture aims the sector at the clicked point: the
// pan is its direction seen from the centre, the tilt how far it lies from
// the rim. Nothing at the centre itself (or on an empty picture).
std::optional<Aim> aimAt(QPointF position, QPointF pictureSize);

} // namespace dewarpgestures
