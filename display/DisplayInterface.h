#pragma once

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
// and what it last received. The view (Canvas) reads and writes the time
// fields, the counters, `paused`, `initialRepaint` and the timers itself;
// everything else is reached through the plain accessors below.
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
    virtual void setCameraId(int id) = 0;
    virtual void setVideoQuality(int flags) = 0;

    // Text sizes: "auto" follows the image height; "tiny" 8, "small" 12,
    // "normal" 16, "large" 20 points; another word keeps the size (and still
    // switches the automatic size off). Case-sensitive.
    void setTextSize(const QString &keyword);
    // A plain point size; switches the automatic size off.
    void setTextPointSize(int points);
    int textPointSizeSetting() const { return textSize; }
    bool isAutoTextSize() const { return autoTextSize; }

    void setup_resize(int w, int h);
    void setProxy(const QString &host, const QString &port, bool enabled);
    void setEndingFlag(bool on);

    // Plain accessors.
    QString lastTimestamp() const { return m_lastTimestamp; }
    QString lastKeyframeTimestamp() const { return m_lastKeyframeTimestamp; }
    QString getStreamCodec() const { return streamCodec.toLower(); }
    void setStreamCodec(const QString &codec) { streamCodec = codec; }
    QString getStreamProto() const { return streamProto; }
    QString getStreamIp() const { return streamIp; }
    QString getStreamPort() const { return streamPort; }
    QString getStreamVideoPort2() const { return streamVideoPort2; }
    QString getStreamRequest() const { return streamRequest; }
    void setStreamRequest(const QString &request) { streamRequest = request; }
    QString getDisplayName() const { return displayName; }
    void setDisplayName(const QString &name) { displayName = name; }
    QString getBandeauText() const { return bandeauText; }
    void setBandeauText(const QString &text) { bandeauText = text; }
    QString getWebPtzUrl() const { return webPtzUrl; }
    void setWebPtzUrl(const QString &url) { webPtzUrl = url; }
    QString getSessionId() const { return sessionId; }
    void setSessionId(const QString &id) { sessionId = id; }
    QString getAuthToken() const { return authToken; }
    void setAuthToken(const QString &token) { authToken = token; }
    QString getCameraName() const { return cameraName; }
    void setCameraName(const QString &name) { cameraName = name; }
    QString getShapesText() const { return shapesText; }
    QStringList getWebPtzCapabilities() const { return webPtzCapabilities; }
    void setWebPtzCapabilities(const QStringList &list) { webPtzCapabilities = list; }
    QString getDataRateText() const { return dataRateText; }
    QString getProxyHost() const { return proxyHost; }
    QString getProxyPort() const { return proxyPort; }
    bool isProxyEnabled() const { return proxyEnabled; }

    bool isPtzMode() const { return ptzMode; }
    void setPtzMode(bool on) { ptzMode = on; }
    bool isBandeauMode() const { return bandeauMode; }
    void setBandeauMode(bool on) { bandeauMode = on; }
    bool isFullscreen() const { return fullscreen; }
    bool isShowTimestamp() const { return showTimestamp; }
    void setShowTimestamp(bool on) { showTimestamp = on; }
    bool isBandeauTimestamp() const { return bandeauTimestamp; }
    void setBandeauTimestamp(bool on) { bandeauTimestamp = on; }
    bool isReportTimestampChanges() const { return reportTimestampChanges; }
    void setReportTimestampChanges(bool on) { reportTimestampChanges = on; }
    bool isOverlayItemsEnabled() const { return overlayItemsEnabled; }
    void setOverlayItemsEnabled(bool on) { overlayItemsEnabled = on; }
    bool isDigitalZoom() const { return digitalZoomEnabled; }
    void setDigitalZoom(bool on) { digitalZoomEnabled = on; }
    bool isObjectFramesOnly() const { return objectFramesOnly; }
    void setObjectFramesOnly(bool on) { objectFramesOnly = on; }
    bool isDewarpMode() const { return dewarpMode; }
    void setDewarpMode(bool on) { dewarpMode = on; }
    bool isShowRateInfo() const { return showRateInfo; }
    void setShowRateInfo(bool on) { showRateInfo = on; }
    bool isEnding() const { return ending; }
    bool isLoop() const { return loop; }
    void setLoop(bool on) { loop = on; }
    bool isFullscreenOnDoubleClick() const { return fullscreenOnDoubleClick; }
    void setFullscreenOnDoubleClick(bool on) { fullscreenOnDoubleClick = on; }
    bool isDewarpedFrame() const { return dewarpedFrame; }
    void setDewarpedFrame(bool on) { dewarpedFrame = on; }
    bool isReportTimestampPerSecond() const { return reportTimestampPerSecond; }
    void setReportTimestampPerSecond(bool on) { reportTimestampPerSecond = on; }
    bool isReportEveryTimestamp() const { return reportEveryTimestamp; }
    void setReportEveryTimestamp(bool on) { reportEveryTimestamp = on; }
    bool isKeepAspectRatio() const { return keepAspectRatio; }
    void setKeepAspectRatio(bool on) { keepAspectRatio = on; }
    int getBufferMs() const { return bufferMs; }
    void setBufferMs(int ms) { bufferMs = ms; }
    int codecWidth() const { return m_codecWidth; }
    int codecHeight() const { return m_codecHeight; }
    int getVideoQuality() const { return videoQuality; }
    int getCameraId() const { return cameraId; }
    double getPanTiltSpeed() const { return panTiltSpeed; }
    void setPanTiltSpeed(double speed) { panTiltSpeed = speed; }
    double getZoomSpeed() const { return zoomSpeed; }
    void setZoomSpeed(double speed) { zoomSpeed = speed; }
    bool isNativePtzPresent() const { return nativePtzPresent; }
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
    int64_t paintLatency = 0; // microseconds
    new_display_thread *displayThread = nullptr; // owned (deleted by the view)
    std::unique_ptr<QTimer> endingTimer;
    QSize overlayReferenceSize{0, 0};
    QSize overlayAreaSize{0, 0};
    QRect selectionRect{0, 0, 0, 0};
    // Guards the view's two images and its front index.
    mutable QMutex frameMutex;
    int lastFrameId = -1;
    int viewLimitRetries = 0;
    bool paused = false;
    bool initialRepaint = true;
    QString dataRateText = QStringLiteral("0");
    QStringList webPtzCapabilities;
    QString streamProto, streamIp, streamPort, streamVideoPort2, streamRequest;
    QString streamCodec;
    QString webPtzUrl;
    QString displayName;
    QString bandeauText;
    QString m_lastTimestamp;
    QString m_lastKeyframeTimestamp;
    QString sessionId;
    QString authToken;
    bool ptzMode = false;
    bool bandeauMode = false;
    bool fullscreen = false;
    bool showTimestamp = false;
    bool bandeauTimestamp = false;
    bool reportTimestampChanges = false;
    bool overlayItemsEnabled = false;
    bool digitalZoomEnabled = false;
    bool objectFramesOnly = false;
    bool dewarpMode = false;
    bool showRateInfo = false;
    bool ending = false;
    bool loop = false;
    bool fullscreenOnDoubleClick = true;
    bool dewarpedFrame = false;
    bool reportTimestampPerSecond = false;
    bool reportEveryTimestamp = false;
    bool keepAspectRatio = false;
    int textSize = 16;
    bool autoTextSize = false;
    int bufferMs = 0;
    int m_codecWidth = -1;
    int m_codecHeight = -1;
    NativePTZInterface *nativePtzDriver = nullptr; // owned (deleted by the view)
    QStringList nativePtzParameters{8, QString()};
    QString proxyHost, proxyPort;
    QString cameraName;
    QString ptzCommandText, ptzFaultText, ptzDriverText;
    QString shapesText;
    int videoQuality = -1;
    int cameraId = -1;
    double panTiltSpeed = 1.0;
    double zoomSpeed = 0.5;
    bool nativePtzPresent = false;
    bool proxyEnabled = false;
    bool ptzHoldTracking = false;
    bool ptzReady = true;
    int ptzWaitCounter = 0;
};

// Now in 100 ns ticks of the system clock, the unit of the view's time fields.
int64_t displayClockTicks();
