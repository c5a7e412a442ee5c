/*
 * Builds the addresses and XML bodies that HikPtz sends and does the arithmetic behind them,
 * keeping no state. Picture pixels, counted from the top, are mapped onto 0..255 by boxCoordinate;
 * the box functions then flip the vertical axis with 255 - y to give the corners for
 * position3DBody.
 */
#include "ptz/HikRequests.h"

#include <QtGlobal>

#include <cmath>

namespace HikRequests {

namespace {

constexpr int kBoxMax = 255;

QByteArray num(int value)
{
    return QByteArray::number(value);
}

int limitToBox(double value)
{
    // Limiting before the cast keeps a far-off double from overflowing the int.
    return int(qBound(0.0, std::trunc(value), double(kBoxMax)));
}

} // namespace

int speed(double value)
{
    return int(std::trunc(qBound(-100.0, value, 100.0)));
}

QString channelUrl(const QString &base, int channel, const QString &resource)
{
    return base + QStringLiteral("/ISAPI/PTZCtrl/channels/") + QString::number(channel) + QLatin1Char('/') + resource;
}

QByteArray continuousBody(int pan, int tilt, int zoom)
{
    return "<PTZData><pan>" + num(pan) + "</pan><tilt>" + num(tilt) + "</tilt><zoom>" + num(zoom) + "</zoom></PTZData>";
}

QByteArray zoomBody(int zoom)
{
    return "<PTZData><zoom>" + num(zoom) + "</zoom></PTZData>";
}

QByteArray position3DBody(int startX, int startY, int endX, int endY)
{
    return "<Position3D><StartPoint><positionX>" + num(startX) + "</positionX><positionY>" + num(startY) +
           "</positionY></StartPoint><EndPoint><positionX>" + num(endX) + "</positionX><positionY>" + num(endY) +
           "</positionY></EndPoint></Position3D>";
}

int boxCoordinate(double value, int size)
{
    // The product is a double, so the division keeps its fraction; size must not be 0.
    return limitToBox(value * kBoxMax / size);
}

Box clickBox(double x, double y, int imageWidth, int imageHeight)
{
    const int x1 = boxCoordinate(x, imageWidth);
    const int y1 = boxCoordinate(y, imageHeight);
    // Negating twice gives the truncated value plus one: 320 of 640 makes 127.5, so x1 is 127 and
    // x2 is 128. At the right edge both are limited to 255.
    const int x2 = limitToBox(1 - std::trunc(-x * kBoxMax / imageWidth));
    const int y2 = limitToBox(1 - std::trunc(-y * kBoxMax / imageHeight));
    return {x1, kBoxMax - y1, x2, kBoxMax - y2};
}

Box areaBox(double centreX, double centreY, int areaWidth, int areaHeight, int imageWidth, int imageHeight)
{
    const double halfWidth = areaWidth / 2.0;
    const double halfHeight = areaHeight / 2.0;
    // Each edge is limited separately, so an overhanging area is cut at the border. Centre 320 and
    // width 160 of 640 give edges 240 and 400, hence 95 and 159.
    const int x1 = boxCoordinate(centreX - halfWidth, imageWidth);
    const int y1 = boxCoordinate(centreY - halfHeight, imageHeight);
    const int x2 = boxCoordinate(centreX + halfWidth, imageWidth);
    const int y2 = boxCoordinate(centreY + halfHeight, imageHeight);
    return {x1, kBoxMax - y1, x2, kBoxMax - y2};
}

} // namespace HikRequests
