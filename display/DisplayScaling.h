#pragma once

#include "media/FFmpegPtr.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

class ZTScaler;

// The scaling side of a display thread: the view's size, keep-aspect flag
// and zoom level that the pictures are scaled for, the scaler set up from
// them, and the source picture of the last frame handed over (for the full
// snapshot and the fisheye path).
//
// Threads: the size, flag, zoom and source size are set on the GUI thread
// and read by the display thread, hence atomics; the scaler has its own
// mutex; the last source picture is guarded by its mutex.
class DisplayScaling
{
public:
    DisplayScaling();
    ~DisplayScaling();
    DisplayScaling(const DisplayScaling &) = delete;
    DisplayScaling &operator=(const DisplayScaling &) = delete;

    // False when the change is under 4 pixels with the same flag and level.
    bool setDisplaySize(int width, int height, bool keepAspect, int zoomFactor);
    int displayWidth() const { return m_displayWidth; }
    int displayHeight() const { return m_displayHeight; }
    int zoomFactor() const { return m_zoomFactor; }
    bool isDirty() const { return m_dirty; }

    // What a source of w x h is scaled to: the view's size (the source's
    // without one), up to the zoom level times it but never past the
    // source; bilinear below 500,000 output pixels, else the quality flags.
    struct Plan
    {
        int width = 0, height = 0, flags = 0;
        bool keepAspect = true;
    };
    Plan plan(int w, int h, int quality) const;
    void setUp(const Plan &plan, int w, int h, AVPixelFormat format, const QString &name);
    // True when a source of this size and format can be scaled as set up.
    bool fits(int w, int h, int format) const;
    // Its getters take its own mutex, hence not const.
    ZTScaler &scaler() const { return *m_scaler; }

    // The source size and format last seen (set up, or reported by a frame).
    void setLastSource(int w, int h, int format);
    int lastSourceWidth() const { return m_lastWidth; }
    int lastSourceHeight() const { return m_lastHeight; }
    int lastSourceFormat() const { return m_lastFormat; }

    // New reference to the last source picture in dst; -1 when dst is null
    // or there is none, else av_frame_ref's result.
    int copyLastFrame(AVFrame *dst);
    void storeLastFrame(const AVFrame *src);

private:
    std::unique_ptr<ZTScaler> m_scaler;
    std::atomic<int> m_lastWidth{-1};
    std::atomic<int> m_lastHeight{-1};
    std::atomic<int> m_lastFormat{-1};
    std::atomic<int> m_displayWidth{0};
    std::atomic<int> m_displayHeight{0};
    std::atomic<bool> m_keepAspect{true};
    std::atomic<int> m_zoomFactor{0};
    std::atomic<bool> m_dirty{false};
    QMutex m_lastFrameMutex;
    ff::FramePtr m_lastFrame; // guarded by m_lastFrameMutex
};
