/*
 * Turns drags, clicks and wheel turns on a fisheye picture into sector angles, keeping no state
 * between calls. dragSteps and clickSteps give relative steps and aimAt an absolute aim, all
 * unlimited; wrapPan and clampTilt bring a resulting pan or tilt into range.
 */
#include "display/fisheye/DewarpGestures.h"

#include <algorithm>
#include <cmath>

namespace dewarpgestures {

// Corrects a single turn, so the input must lie within one turn of the range: 370 gives 10, but
// 725 gives 365.
float wrapPan(float angle)
{
    if (angle >= 360.0f)
        return angle - 360.0f;
    if (angle < 0.0f)
        return angle + 360.0f;
    return angle;
}

float clampTilt(float percent)
{
    if (percent >= 100.0f)
        return 100.0f;
    // The floor stays above zero because FisheyeUnwrap::computeSector keeps its previous tilt
    // offset when the tilt is not positive.
    if (percent <= 0.0f)
        return 0.1f;
    return percent;
}

float wheelFieldOfView(float fieldOfView, bool narrow)
{
    return std::clamp(fieldOfView + (narrow ? -5.0f : 5.0f), 15.0f, 90.0f);
}

Steps dragSteps(QPointF delta, float fieldOfView)
{
    float scale = -0.5f;
    // The halvings add up: a field of view of 20 is below 50 and 30, giving -0.125 per pixel.
    for (float limit : {50.0f, 30.0f, 15.0f}) {
        if (fieldOfView < limit)
            scale *= 0.5f;
    }
    return Steps{float(delta.x()) * scale, float(delta.y()) * scale};
}

ClickSteps clickSteps(QPointF position, QPointF pictureSize, float fieldOfView)
{
    ClickSteps click;
    click.centre = QPointF(pictureSize.x() * 0.5, pictureSize.y() * 0.5);
    const double cx = click.centre.x();
    const double cy = click.centre.y();
    // Signed share of the half width: x = 600 in a picture 800 wide gives 50, hence 22.5 degrees
    // of pan before the halvings. An empty picture gives 0 instead of dividing by zero.
    click.percentX = cx == 0 ? 0.0f : float((position.x() - cx) * 100.0 / cx);
    click.percentY = cy == 0 ? 0.0f : float((position.y() - cy) * 100.0 / cy);
    float pan = click.percentX / 100.0f * 45.0f;
    float tilt = click.percentY / 100.0f * 50.0f;
    for (float limit : {50.0f, 30.0f}) {
        if (fieldOfView < limit) {
            pan *= 0.5f;
            tilt *= 0.5f;
        }
    }
    click.steps = Steps{pan, tilt};
    return click;
}

std::optional<Aim> aimAt(QPointF position, QPointF pictureSize)
{
    const float cx = float(pictureSize.x() * 0.5);
    const float cy = float(pictureSize.y() * 0.5);
    const float dx = float(position.x()) - cx;
    const float dy = float(position.y()) - cy;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float corner = std::sqrt(cx * cx + cy * cy);
    if (r <= 0.000001f || corner <= 0.000001f)
        return std::nullopt;
    // Angle from straight down, as y grows downwards. Rounding can push the ratio just past 1,
    // where acos would return NaN.
    const float angle = std::acos(std::clamp(dy / r, -1.0f, 1.0f)) * 57.3f;
    Aim aim;
    // Right of the centre gives about 0, below 90, left 180 and above 270; the upper right quarter
    // comes out negative.
    aim.pan = dx <= 0 ? angle + 90.0f : 90.0f - angle;
    // Falls from 100 at the centre to 0 at half the distance to the corner, and is negative
    // beyond.
    aim.tilt = 100.0f - r * 100.0f / (corner * 0.5f);
    return aim;
}

} // namespace dewarpgestures
