#pragma once

#include <QByteArray>
#include <QString>

// The ISAPI requests of the Hikvision driver: resource paths, XML bodies and
// the mapping of picture points onto the camera's 0..255 positioning square.
namespace HikRequests {

// A speed limited to -100..100 and truncated toward zero.
int speed(double value);
// "<base>/ISAPI/PTZCtrl/channels/<channel>/<resource>".
QString channelUrl(const QString &base, int channel, const QString &resource);
QByteArray continuousBody(int pan, int tilt, int zoom);
QByteArray zoomBody(int zoom);
QByteArray position3DBody(int startX, int startY, int endX, int endY);

// trunc(value × 255 / size), limited to 0..255.
int boxCoordinate(double value, int size);

struct Box
{
    int startX, startY, endX, endY;
};
// The one-unit box at a clicked point, vertical axis pointing up.
Box clickBox(double x, double y, int imageWidth, int imageHeight);
// The box of the areaWidth × areaHeight picture pixels centred at
// (centreX, centreY), the point the view gives for a drawn rectangle.
Box areaBox(double centreX, double centreY, int areaWidth, int areaHeight, int imageWidth, int imageHeight);

} // namespace HikRequests
