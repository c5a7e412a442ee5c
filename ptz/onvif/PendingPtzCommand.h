#pragma once

#include <QString>
#include <QtGlobal>

// The one command the ONVIF driver holds back while it is not ready. Mirrors
// the arguments of a move; focus and preset commands travel as text in type
// ("PRESET:<action>", "FOCUS:Continuous:NEAR", ...) with their speed or step
// in x.
struct PendingPtzCommand
{
    QString type;
    bool zoomOnly = false;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    qint32 imageWidth = -1;
    qint32 imageHeight = -1;
    qint32 camera = 1;
    qint32 areaWidth = -1;
    qint32 areaHeight = -1;
};
