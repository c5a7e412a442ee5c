#pragma once

#include "display/DisplaySettings.h"

#include <QMutex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class NativePTZInterface;
class QTimer;
class new_display_thread;

// The display state of a video view: what stream it shows, how it shows it
// (one DisplaySettings record, read and written through the accessors
// below) and what it last received. The view (Canvas) reads and writes the
// time fields, the counters, `paused`, `initialRepaint` and the timers
// itself.
//
// Threads: GUI thread only, except `frameMutex`, which the view takes around
// its pair of images (the only lock of the view).
class DisplayInterface
{
public:
    DisplayInterface();
    virtual ~DisplayInterface();
    DisplayInterface(const DisplayInterface &) = delete;
    DisplayInterface &operator=(const DisplayInterface &) = delete;

    // Own operations of the display side; nothing calls them in the player.
    virtual void setShapes(const QString &shapes) = 0;
    // A non-empty text becomes the camera id (0 when it is not a number); an
    // empty one changes nothing.
    virtual void setCameraId(const QString &id) = 0;
    // Swscale flags of the view's own stream; negative values are ignored.
    virtual void setVideoQuality(int flags) = 0;

    // Text sizes: "auto" follows the image height; "tiny" 8, "small" 12,
    // "normal" 16, "large" 20 points; another word keeps the size (and still
    // switches the automatic size off). Case-sensitive.
    void setTextSize(const QString &keyword);
    // A plain point size; switches the automatic size off.
    void setTextPointSize(int points);
    int textPointSizeSetting() const { return m_settings.textSize; }
    bool isAutoTextSize() const { return m_settings.autoTextSize; }

    void setup_resize(int w, int h);
    void setProxy(const QString &host, const QString &port, bool enabled);
    void setEndingFlag(bool on);

    // Plain accessors.
    QString lastTimestamp() const { return m_lastTimestamp; }
    QString lastKeyframeTimestamp() const { return m_lastKeyframeTimestamp; }
    QString getStreamCodec() const { return m_settings.streamCodec.toLower(); }
    void setStreamCodec(const QString &codec) { m_settings.streamCodec = codec; }
    QString getStreamProto() const { return m_settings.streamProto; }
    QString getStreamIp() const { return m_settings.streamIp; }
    QString getStreamPort() const { return m_settings.streamPort; }
    QString getStreamVideoPort2() const { return m_settings.streamVideoPort2; }
    QString getStreamRequest() const { return m_settings.streamRequest; }
    void setStreamRequest(const QString &request) { m_settings.streamRequest = request; }
    QString getDisplayName() const { return m_settings.displayName; }
    void setDisplayName(const QString &name) { m_settings.displayName = name; }
    QString getBandeauText() const { return m_settings.bandeauText; }
    void setBandeauText(const QString &text) { m_settings.bandeauText = text; }
    QString webPtzUrl() const { return m_settings.webPtzUrl; }
    void setWebPtzUrl(const QString &url) { m_settings.webPtzUrl = url; }
    QString sessionId() const { return m_settings.sessionId; }
    void setSessionId(const QString &id) { m_settings.sessionId = id; }
    QString getAuthToken() const { return m_settings.authToken; }
    void setAuthToken(const QString &token) { m_settings.authToken = token; }
    QString getCameraName() const { return m_settings.cameraName; }
    void setCameraName(const QString &name) { m_settings.cameraName = name; }
    QString getShapesText() const { return m_settings.shapesText; }
    QStringList webPtzCapabilities() const { return m_settings.webPtzCapabilities; }
    void setWebPtzCapabilities(const QStringList &list) { m_settings.webPtzCapabilities = list; }
    QString getDataRateText() const { return dataRateText; }
    QString getProxyHost() const { return m_settings.proxyHost; }
    QString getProxyPort() const { return m_settings.proxyPort; }
    bool isProxyEnabled() const { return m_settings.proxyEnabled; }

    bool ptzMode() const { return m_settings.ptzMode; }
    void setPtzMode(bool on) { m_settings.ptzMode = on; }
    bool isBandeauMode() const { return m_settings.bandeauMode; }
    void setBandeauMode(bool on) { m_settings.bandeauMode = on; }
    bool fullscreen() const { return m_settings.fullscreen; }
    // The flag only; the view shows itself full screen or normal around it.
    void setFullscreen(bool on) { m_settings.fullscreen = on; }
    bool isShowTimestamp() const { return m_settings.showTimestamp; }
    void setShowTimestamp(bool on) { m_settings.showTimestamp = on; }
    bool isBandeauTimestamp() const { return m_settings.bandeauTimestamp; }
    void setBandeauTimestamp(bool on) { m_settings.bandeauTimestamp = on; }
    bool isReportTimestampChanges() const { return m_settings.reportTimestampChanges; }
    void setReportTimestampChanges(bool on) { m_settings.reportTimestampChanges = on; }
    bool isOverlayItemsEnabled() const { return m_settings.overlayItemsEnabled; }
    void setOverlayItemsEnabled(bool on) { m_settings.overlayItemsEnabled = on; }
    bool isDigitalZoom() const { return m_settings.digitalZoomEnabled; }
    void setDigitalZoom(bool on) { m_settings.digitalZoomEnabled = on; }
    bool isObjectFramesOnly() const { return m_settings.objectFramesOnly; }
    void setObjectFramesOnly(bool on) { m_settings.objectFramesOnly = on; }
    bool dewarpMode() const { return m_settings.dewarpMode; }
    void setDewarpMode(bool on) { m_settings.dewarpMode = on; }
    bool isShowRateInfo() const { return m_settings.showRateInfo; }
    void setShowRateInfo(bool on) { m_settings.showRateInfo = on; }
    bool isEnding() const { return ending; }
    bool isLoop() const { return m_settings.loop; }
    void setLoop(bool on) { m_settings.loop = on; }
    bool isFullscreenOnDoubleClick() const { return m_settings.fullscreenOnDoubleClick; }
    void setFullscreenOnDoubleClick(bool on) { m_settings.fullscreenOnDoubleClick = on; }
    bool dewarpedFrame() const { return m_settings.dewarpedFrame; }
    void setDewarpedFrame(bool on) { m_settings.dewarpedFrame = on; }
    bool isReportTimestampPerSecond() const { return m_settings.reportTimestampPerSecond; }
    void setReportTimestampPerSecond(bool on) { m_settings.reportTimestampPerSecond = on; }
    bool isReportEveryTimestamp() const { return m_settings.reportEveryTimestamp; }
    void setReportEveryTimestamp(bool on) { m_settings.reportEveryTimestamp = on; }
    bool isKeepAspectRatio() const { return m_settings.keepAspectRatio; }
    void setKeepAspectRatio(bool on) { m_settings.keepAspectRatio = on; }
    int getBufferMs() const { return m_settings.bufferMs; }
    void setBufferMs(int ms) { m_settings.bufferMs = ms; }
    int codecWidth() const { return m_codecWidth; }
    int codecHeight() const { return m_codecHeight; }
    int getVideoQuality() const { return m_settings.videoQuality; }
    int getCameraId() const { return m_settings.cameraId; }
    double getPanTiltSpeed() const { return m_settings.panTiltSpeed; }
    void setPanTiltSpeed(double speed) { m_settings.panTiltSpeed = speed; }
    double getZoomSpeed() const { return m_settings.zoomSpeed; }
    void setZoomSpeed(double speed) { m_settings.zoomSpeed = speed; }
    bool nativePtzPresent() const { return m_nativePtzPresent; }
    NativePTZInterface *nativePtz() const { return nativePtzDriver; }
    // While a hold runs, the joystick point follows the pointer.
    void setHoldTracking(bool on) { m_settings.holdTracking = on; }
    QSize getOverlayReferenceSize() const { return overlayReferenceSize; }
    QSize getOverlayAreaSize() const { return overlayAreaSize; }
    int getLastFrameId() const { return lastFrameId; }
    new_display_thread *getDisplayThread() const { return displayThread; }

    // Native PTZ parameters: protocol, address, port, user, password, the two
    // speed texts and the camera number.
    void setNativePtzParameters(const QStringList &eight);
    // The camera number of the PTZ parameters; 0 when not a number.
    int nativePtzCamera() const;

protected:
    // Time fields in 100 ns ticks of the system clock.
    int64_t lastFrameTime = 0;
    int64_t lastPaintTime = 0;
    int64_t rateWindowStart = 0;
    int64_t paintLatency = 0;                    // microseconds
    new_display_thread *displayThread = nullptr; // owned (deleted by the view)
    std::unique_ptr<QTimer> endingTimer;
    QSize overlayReferenceSize{0, 0};
    QSize overlayAreaSize{0, 0};
    // Guards the view's two images and its front index.
    mutable QMutex frameMutex;
    int lastFrameId = -1;
    int viewLimitRetries = 0;
    bool paused = false;
    bool initialRepaint = true;
    // How the view is set up (the accessors above read and write it).
    DisplaySettings m_settings;
    QString dataRateText = QStringLiteral("0");
    QString m_lastTimestamp;
    QString m_lastKeyframeTimestamp;
    bool ending = false;
    int m_codecWidth = -1;
    int m_codecHeight = -1;
    NativePTZInterface *nativePtzDriver = nullptr; // owned (deleted by the view)
    bool m_nativePtzPresent = false;
};

// Now in 100 ns ticks of the system clock, the unit of the view's time fields.
int64_t displayClockTicks();
