#pragma once

#include <QString>
#include <QStringList>

// How a video view is set up: its stream source, its presentation flags and
// the texts and numbers its owner gives it. One record, so that the view's
// parts read one object and a test can set a view up in one place; the
// accessors of DisplayInterface read and write it field by field.
//
// Threads: GUI thread only (the display thread gets copies when it starts).
struct DisplaySettings
{
    // Stream source (Canvas::setup_parameters); the display name comes from
    // the request's id.
    QString streamProto, streamIp, streamPort, streamVideoPort2, streamRequest;
    QString streamCodec; // its getter answers lower case
    QString proxyHost, proxyPort;
    bool proxyEnabled = false;
    QString authToken;
    bool objectFramesOnly = false;
    bool loop = false;
    int bufferMs = 0;      // display buffer; 0 is unbuffered
    int videoQuality = -1; // swscale flags of the stream path

    // Names and texts.
    QString displayName; // the instance in every log line of the view
    QString bandeauText;
    QString cameraName;
    QString sessionId;
    QString shapesText;
    int cameraId = -1;

    // Web PTZ and the native driver's parameters: protocol, address, port,
    // user, password, the two speed texts and the camera number.
    QString webPtzUrl;
    QStringList webPtzCapabilities;
    QStringList nativePtzParameters{8, QString()};
    double panTiltSpeed = 1.0;
    double zoomSpeed = 0.5;
    bool holdTracking = false; // the hold point follows the pointer

    // Presentation.
    bool ptzMode = false;
    bool bandeauMode = false;
    bool fullscreen = false;
    bool showTimestamp = false;
    bool bandeauTimestamp = false;
    bool reportTimestampChanges = false;
    bool overlayItemsEnabled = false;
    bool digitalZoomEnabled = false;
    bool dewarpMode = false;
    bool showRateInfo = false;
    bool fullscreenOnDoubleClick = true;
    bool dewarpedFrame = false;
    bool reportTimestampPerSecond = false;
    bool reportEveryTimestamp = false;
    bool keepAspectRatio = false;
    int textSize = 16;
    bool autoTextSize = false;
};
