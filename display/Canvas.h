#pragma once

#include "display/DisplayInterface.h"
#include "display/FrameImagePair.h"
#include "display/OverlayItems.h"
#include "display/PtzGestures.h"
#include "display/SnapshotUploader.h"
#include "display/ViewFisheye.h"
#include "display/ViewShapes.h"
#include "display/ViewStatus.h"
#include "display/ViewZoom.h"
#include "media/FFmpegPtr.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

class Frame;
class NativePTZInterface;
class PtzCtrlWeb;
class QMouseEvent;
class QWheelEvent;
class QPainter;
class QTimer;
class new_display_thread;

// The video view: shows the frames of one stream with its status texts and
// time-stamp band. Frames arrive through the hand-over slots (displayFrame,
// then onReleaseDisplayBuf with the same buffer reference) from the player's
// playback engine or from the view's own display thread; the last one is kept
// in a pair of images (FrameImagePair, guarded by frameMutex) so that a new
// frame never overwrites the image being painted.
//
// The view is the face its callers use; the jobs behind it are parts it
// owns: the digital zoom and its regions (ViewZoom), the clickable shapes
// (ViewShapes), the fisheye state (ViewFisheye), the PTZ gestures with their
// timers and status line (PtzGestures), the snapshot upload
// (SnapshotUploader). The view keeps the stream lifecycle, the frame intake,
// the painting and the routing of the input events to those parts.
//
// Threads: GUI thread only; frameMutex is the only lock.
class Canvas : public QWidget, public DisplayInterface
{
    Q_OBJECT
public:
    explicit Canvas(QWidget *parent = nullptr);
    ~Canvas() override;

    // DisplayInterface
    void setShapes(const QString &shapes) override;
    void setCameraId(const QString &id) override;
    void setVideoQuality(int flags) override;

    void setup_parameters(const QString &proto, const QString &ip, const QString &port, const QString &videoport2,
                          const QString &request);
    void setDisplayThread(new_display_thread *thread) { displayThread = thread; }
    void setPausedAndHide(bool pause);
    QString stateSummary() const;

    // Stream lifecycle.
    void setStream_start(bool on);
    bool isStreamStart() const { return streamStart; }
    void setExternalFrameSource() { externalFrameSource = true; }
    bool isExternalFrameSource() const { return externalFrameSource; }
    void force_start_stream();
    void recreate();
    void start_video_stream();
    void stopAndDeleteDisplayThread();
    void setEnding();
    void setDisconnecting(bool on);
    void restore_from_fullscreen();
    QString sourceKey() const;

    // Frame intake.
    // True when the picture is now the front image.
    bool setFrameForDisplay(const uint8_t *data, int linesize, int w, int h);

    // Painting and texts.
    void drawImage(QPainter &painter);
    QRect imageTargetRect(QSize image) const;
    static QRect mapRectToSize(const QRect &rect, int fromW, int fromH, int toW, int toH);
    double suggestedZoomFactor(const QRect &rect) const;
    void drawTimestampBand(QPainter &painter);
    void drawSnapshotStamp(QPainter &painter, int width);
    static void drawTextAtPoint(QPainter &painter, QPointF point, int flags, const QString &text);
    int textPointSize() const;
    static QString formatDataRate(double bytesPerSecond);

    // Snapshots.
    void uploadImage_multipart(const QImage &picture, const QMap<QString, QString> &params, const QString &url,
                               const QString &sessionId);

    // Digital zoom and zoom regions (CanvasZoom.cpp; the work is ViewZoom's).
    void setZoom(int level, double x, double y);
    void resetZoom();
    void refitZoom();
    int zoomHint() const;
    int zoomLevel() const;
    double zoomOriginX() const;
    double zoomOriginY() const;
    bool isZoomActive() const;
    QRect zoomRect() const;
    const QList<ZoomRegion> &zoomRegions() const;
    int regionAt(QPointF position) const;
    QPoint clampToImage(QPoint point) const;
    QRect widgetToImageRect(const QRect &rect) const;
    QRect imageToWidgetRect(const QRect &rect) const;
    // The part of the region's source shown in the visible rectangle around
    // centre, which comes back limited to the source.
    QRect regionViewRect(const ZoomRegion &region, const QRect &visible, QPointF &centre) const;
    static QRect zoomRectAt(QPointF point, int w, int h, int W, int H, int level);
    static QRect clampToFrame(const QRect &rect, int w, int h);
    static QRect normalizedInFrame(const QRect &rect, int w, int h);
    static QPoint mapToSource(QPointF position, const QRect &imageRect, const QRect &source);
    static QRect fitToAspect(const QRect &rect, double ratio);
    void setExternalFullscreen(bool on) { m_externalFullscreen = on; }
    bool externalFullscreen() const { return m_externalFullscreen; }

    // Clickable shapes (CanvasShapes.cpp; the work is ViewShapes').
    void resetShapes();
    QPainterPath shapePath(int index) const;
    int shapeAt(QPointF position) const;
    bool setHoveredShape(int index);
    int hoveredShape() const;
    int shapeCount() const;

    // Fisheye unwrapping (CanvasDewarp.cpp; the work is ViewFisheye's).
    void setDewarpPan(float angle);
    void setDewarpTilt(float percent);
    float dewarpPan() const;
    float dewarpTilt() const;
    float dewarpFieldOfView() const;
    const DewarpSector &dewarpSector(float pan, float tilt, float fieldOfView);
    // Fills the unwrapped picture along sector from a BGRA picture of the
    // size given to setup_scaler_dewrap, sampled inside the codec size.
    // Takes frameMutex.
    void unwrapFisheye(const DewarpSector &sector, const uint8_t *pixels, int linesize);
    const FisheyeUnwrap &fisheye() const;
    // A copy of the unwrapped picture; null before a successful set-up.
    QImage dewarpImage() const;

    // Per-frame overlay items (CanvasPaint.cpp).
    static int clampOverlayCoordinate(int a, int bound);

    // What the view shows and counts, for its owner and the tests.
    QImage frontImage() const { return m_images.front(); }
    int frontImageIndex() const { return m_images.frontIndex(); }
    uint64_t imageAllocFailures() const { return m_images.allocationFailures(); }
    uint64_t imageAllocations() const { return m_images.allocations(); }
    QRect imageRect() const { return m_imageRect; }
    QSize lastDrawnImageSize() const { return m_lastDrawnImageSize; }
    const ViewStatus &status() const { return m_status; }
    bool isPaused() const { return paused; }
    bool isInitialRepaint() const { return initialRepaint; }
    int getViewLimitRetries() const { return viewLimitRetries; }

    // PTZ from the view (CanvasPtz.cpp; gestures in PtzGestures, drawings
    // in CanvasPtzDrawing.cpp).
    void set_native_ptz(QString brand, QString proto, QString ip, QString port, QString user, QString password,
                        double panTiltSpeed, double zoomSpeed, QString camera);
    // A driver the host made itself. The view keeps the first one it is
    // given for its life; a later one is deleted.
    void set_native_ptz_driver(std::unique_ptr<NativePTZInterface> driver);
    void set_ptz_speeds(double panTilt, double zoom);
    void connect_ptz_driver();
    bool nativePtzUsable() const;
    const PtzGestures &ptzGestures() const { return m_ptz; }
    PtzCtrlWeb *webPtzClient() const { return m_ptz.webClient(); }
    const CanvasPtzState &ptzState() const { return m_ptz.state(); }
    QString ptzStatusCommand() const { return m_ptz.commandText(); }
    bool isPtzContinuousActive() const { return m_ptz.isContinuousActive(); }
    QRect ptzArea() const { return m_ptz.area(); }
    // Whether a PTZ gesture still has a timer to run (click delay, hold,
    // wheel block, delayed and repeated stops): once false, the gesture has
    // sent all it will.
    bool ptzGesturePending() const { return m_ptz.gesturePending(); }

signals:
    void emitPTZ(QRect rect);
    void emitBandeau(QString name);
    void ff_stop();
    void ff_closeall();
    void ff_start();
    void ff_pause();
    void ending_done();
    void close_fullscreen();
    void onchange_timestamp(QString timestamp, QString fps, QString dataRate);
    void send_snapshot(QString name, QImage image);
    void paint_done(qlonglong duration);
    void send_duration(qlonglong duration);
    void replay_frame_displayed();
    void display_stop();
    void display_start();
    void display_pause();
    void signal_set_pause();
    void display_hidden(bool paused);
    void display_show();
    void change_camera_id(int oldId, int newId);
    void hide_all_plugins();
    void show_all_plugins();
    void send_clic_event(QString type, int x, int y, int level);
    void send_status_message(QString message);
    void stream_ready();
    void entered_fullscreen();
    void exited_fullscreen();

public slots:
    void timerEnding();
    void setup_scaler_dewrap(int codec_width, int codec_height);
    void codec_resize(int w, int h);
    void resizeDone();
    void display_update();
    void delete_display_thread();
    void displayFrame(uint8_t *_frame, int _linesize, int frame_width, int frame_height, QString _timestamp,
                      QString _drawoverlay, bool isUnwrapped, int frame_id, double fps, bool is_keyframe,
                      AVBufferRef *held_buf);
    void displayFrame(uint8_t *_frame, int _linesize, int frame_width, int frame_height, QString _timestamp,
                      QString _drawoverlay, bool isUnwrapped, int frame_id, double fps, bool is_keyframe);
    void onReleaseDisplayBuf(AVBufferRef *buf);
    void onDeleteConsumedFrame(Frame *f);
    void displayError(QString error, QString error_message, bool is_opacity);
    void checkEnding();
    void setPause();
    void setStart();
    void go();
    void speed_receive(double bytesPerSecond);
    void setup_codecSize(int w, int h);
    void stop_buffering();
    void buffering(bool is_buffering, double percentage);
    void reset_direct_ptz_message();
    void pluginptz(QString action, QString type, QString sensibility);
    void mousehold();
    void mousehold_Stop();
    void mouse_release_post_event();
    void setWheelOn();
    void onvif_request_finished(int request_code);
    void onvif_request_security();
    void onvif_request_security_stop();
    void ztptz_request_security_stop();
    void get_direct_ptz_message(int status, QString command, QString fault, QString driver);
    QImage get_snapshot(QString session_id, QString upload_uri);
    QImage get_snapshot(QString session_id) { return get_snapshot(session_id, QString()); }
    QImage get_snapshot() { return get_snapshot(QString(), QString()); }
    QImage get_snapshot_full(QString session_id, QString upload_uri);
    QImage get_snapshot_full(QString session_id) { return get_snapshot_full(session_id, QString()); }
    QImage get_snapshot_full() { return get_snapshot_full(QString(), QString()); }
    void snapshot_slot_send();
    void snapshot_slot_uploadProgress(qlonglong sent, qlonglong total);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void info(const QString &text) const;
    void warn(const QString &text) const;
    void error(const QString &text) const;

    void reportTimestampChange(const QString &timestamp);
    void paintInitialRepaint(QPainter &painter);
    void paintUnbuffered(QPainter &painter);
    void paintBuffered(QPainter &painter);
    void paintBlack(QPainter &painter);
    void drawStatusText(QPainter &painter);
    void drawMarks(QPainter &painter);
    void drawTopLayers(QPainter &painter);
    QImage chooseImage(bool *stop);
    void refreshDisplayThreadSize();
    // A new reference to the source picture of the frame shown (for the
    // full snapshot and the fisheye path); -1 when there is none.
    int copyShownFrame(AVFrame *dst) const;
    void wireDisplayThread();
    ViewZoom::Frame zoomFrame() const;
    // Sends the outcome's click event, repaints, tells the display thread.
    void applyZoom(const ViewZoom::Outcome &outcome);
    PtzGestures::Geometry ptzGeometry() const;

    // Call points of the drawings that other parts of the view fill in: the
    // shapes, the per-frame overlay items and the fisheye path.
    void drawShapes(QPainter &painter);
    void hoverShapes(QPointF position);
    // The linked id of the shape under the position, -1 for none.
    int shapeLinkAt(QPointF position) const;
    // The items draw with overlayPainter, set while draw_overlay_items runs.
    void draw_overlay_items(QPainter &painter);
    void drawOverlayItem(const QString &name, const QString &body);
    void drawOverlayLine(const QString &body);
    void drawOverlayText(const QString &body);
    void drawOverlayFilledRect(const QString &body);
    void drawOverlayRect(const QString &body);
    void drawOverlayCircle(const QString &body);
    OverlayItems::Mapping overlayMapping() const;
    // PTZ status line, centre mark and gesture (CanvasPtzDrawing.cpp).
    void drawPtzStatus(QPainter &painter);
    void drawPtzCentre(QPainter &painter);
    void drawPtzGesture(QPainter &painter);
    void drawPtzArrow(QPainter &painter, int x1, int y1, int x2, int y2);
    // Fisheye (CanvasDewarp.cpp).
    void dewarpFrame();
    void dewarpPress(QMouseEvent *event);
    void dewarpMove(QMouseEvent *event);
    void dewarpRelease(QMouseEvent *event);
    void dewarpWheel(QWheelEvent *event);
    bool insideImage(QPointF position) const;
    void leaveFullscreen();

    // The parts (see above).
    ViewZoom m_zoom;
    ViewShapes m_shapes;
    ViewFisheye m_fisheye{frameMutex};
    PtzGestures m_ptz;
    SnapshotUploader m_uploader{*this};
    // The image as last drawn, widget pixels.
    QRect m_imageRect{0, 0, 0, 0};
    QWidget *m_parent = nullptr;
    bool m_pointerLeft = false;
    bool externalFrameSource = false;
    QTimer *resizeTimer = nullptr; // child of the view
    bool streamStart = true;
    QPainter *overlayPainter = nullptr; // the current paint's, while its overlay items are drawn
    QSize m_lastDrawnImageSize;
    bool m_externalFullscreen = false;
    // The two images, their front index and failure count (frameMutex).
    FrameImagePair m_images{frameMutex};
    bool recreatePending = false;
    QElapsedTimer m_doubleClickTimer;
    QString streamSourceKey;
    bool m_viewLimitRetryPending = false;
    ViewStatus m_status;
};
