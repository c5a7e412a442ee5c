#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>

class PtzCtrlWeb;

// What the view's PTZ gestures keep of the camera they steer: positions,
// speeds and the web client. GUI thread only.
struct CanvasPtzState
{
    // The stop marker of hold and last sent positions and speeds.
    static constexpr int stopped = -9999;

    QPointF pressPos;              // last left press; the release position before a click
    QPoint holdPos{-1, -1};        // joystick point, widget pixels
    QPoint lastSentPos{-1, -1};    // hold position of the last continuous command
    QPoint lastSentSpeeds{-1, -1}; // pan and tilt of the last native continuous command
    bool moving = false;           // a native continuous move is under way
    bool wheelEnabled = true;      // the wheel may send a PTZ zoom
    int retryCount = 0;            // stop retries since the last gesture
    bool syntheticReleaseSent = false;
    QRect deadZone;                  // the circle around the centre of a usable native driver
    int statusCode = 0;              // last driver status, shown by the paint
    std::unique_ptr<PtzCtrlWeb> web; // created on the first web command
};
