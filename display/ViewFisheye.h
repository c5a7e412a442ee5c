#pragma once

#include "display/fisheye/FisheyeUnwrap.h"
#include "media/FFmpegPtr.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>

class QMutex;
class ZTScaler;

// The fisheye state of a video view: the sector's angles (kept in range by
// their setters), the mapping computed for them, the unwrapped picture made
// from the display thread's current frame, and the gestures that aim, pan,
// tilt and widen the sector. Positions are taken from the drawn image's
// top-left corner, with the centre at half the image's size: widget pixels
// against that centre would put it off the picture by the bar's width
// whenever the picture is letterboxed, and every click would aim wrong.
//
// Threads: GUI thread only. The unwrapped picture is written and copied
// under the view's frame lock, given at construction, as its images are.
class ViewFisheye
{
public:
    explicit ViewFisheye(QMutex &frameMutex);
    ~ViewFisheye();
    ViewFisheye(const ViewFisheye &) = delete;
    ViewFisheye &operator=(const ViewFisheye &) = delete;

    // Sizes the mapping and the (black) unwrapped picture for a codec size;
    // false, with the reason logged for the view `name`, when the picture
    // cannot be had.
    bool setup(int codecWidth, int codecHeight, const QString &name);

    void setPan(float angle);
    void setTilt(float percent);
    float pan() const { return m_pan; }
    float tilt() const { return m_tilt; }
    float fieldOfView() const { return m_fieldOfView; }
    // Computes the sector for these angles and the per-column values.
    const DewarpSector &sector(float pan, float tilt, float fieldOfView);
    // Computes the sector again when the angles moved since the last time.
    void refreshSector();
    // Fills the unwrapped picture along sector from a BGRA picture of the
    // set-up size, sampled inside the codec size, under the frame lock.
    void unwrap(const DewarpSector &sector, const uint8_t *pixels, int linesize, int codecWidth, int codecHeight);
    // Converts a source frame to BGRA and unwraps it under the frame lock.
    void unwrapFrame(const AVFrame *source, int codecWidth, int codecHeight, const QString &name);
    const FisheyeUnwrap &unwrapper() const { return m_fisheye; }
    // A copy of the unwrapped picture; null before a successful set-up.
    QImage image() const;
    bool hasScaler() const { return bool(m_scaler); }

    // Gestures on the unwrapped picture.
    void press(QPoint position);
    // A drag pans and tilts by its steps; false when no drag is armed.
    bool drag(QPoint position);
    // A click moves the sector by its offset from the picture's centre.
    void click(QPointF position, QSizeF picture);
    // A click on the circular picture aims the sector at it (field of view
    // 70); false outside the circle.
    bool aim(QPointF position, QSizeF picture);
    // What a left release ends in: nothing armed, a drag, or a click.
    enum class Release { None, Drag, Click };
    Release release();
    void wheel(bool narrow);
    // A zoom gesture ends any drag.
    void forgetDrag() { m_dragged = false; }

private:
    QMutex &m_frameMutex;
    float m_pan = 0;
    float m_tilt = 0;
    float m_fieldOfView = 45;
    float m_cachedPan = -1;
    float m_cachedTilt = -1;
    float m_cachedFieldOfView = -1;
    FisheyeUnwrap m_fisheye;
    // The unwrapped picture: pixels in m_buffer, described by m_frame (both
    // written under the frame lock).
    ff::AvMemPtr<uint8_t> m_buffer;
    ff::FramePtr m_frame;
    std::unique_ptr<ZTScaler> m_scaler; // made on first use
    bool m_dragArmed = false;
    bool m_dragged = false;
    QPoint m_pressPoint;
    QElapsedTimer m_moveTime;
};
