/*
 * Decides what size and quality a source picture is scaled to, and remembers the last source
 * picture. A changed view size marks the setup dirty, fits then refuses it, and a new plan passed
 * to setUp makes it valid again. The last picture is kept apart, under its own mutex.
 */
#include "display/DisplayScaling.h"

#include "media/ZTScaler.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>

DisplayScaling::DisplayScaling() : m_scaler(std::make_unique<ZTScaler>()), m_lastFrame(av_frame_alloc()) {}

DisplayScaling::~DisplayScaling() = default;

bool DisplayScaling::setDisplaySize(int width, int height, bool keepAspect, int zoomFactor)
{
    // Compared with the last accepted size, so small steps add up: from 640, a width of 643 is
    // ignored but 644 is taken.
    if (std::abs(width - m_displayWidth) < 4 && std::abs(height - m_displayHeight) < 4 && keepAspect == m_keepAspect &&
        zoomFactor == m_zoomFactor)
        return false;
    m_displayWidth = width;
    m_displayHeight = height;
    m_keepAspect = keepAspect;
    m_zoomFactor = zoomFactor;
    m_dirty = true;
    return true;
}

DisplayScaling::Plan DisplayScaling::plan(int w, int h, int quality) const
{
    const int dw = m_displayWidth;
    const int dh = m_displayHeight;
    const int zoom = m_zoomFactor;
    Plan p;
    p.width = dw > 0 ? dw : w;
    p.height = dh > 0 ? dh : h;
    // A 640x360 view at zoom 4 asks for 2560x1440; a 1920x1080 source limits that to 1920x1080.
    if (zoom > 1) {
        p.width = std::min(w, zoom * p.width);
        p.height = std::min(h, zoom * p.height);
    }
    // 800x600 is 480,000 pixels and gets 2; 1024x576 is 589,824 and gets the caller's quality, or
    // 1024 when that is -1.
    p.flags = int64_t(p.width) * p.height < 500000 ? 2 : (quality == -1 ? 1024 : quality);
    p.keepAspect = m_keepAspect;
    return p;
}

void DisplayScaling::setUp(const Plan &plan, int w, int h, AVPixelFormat format, const QString &name)
{
    m_scaler->set_name(name);
    m_scaler->set_video_quality(plan.flags);
    m_scaler->setup_scaler(w, h, plan.width, plan.height, plan.keepAspect, format, AV_PIX_FMT_BGRA);
    setLastSource(w, h, format);
    m_dirty = false;
}

bool DisplayScaling::fits(int w, int h, int format) const
{
    return m_scaler->is_configured() && m_scaler->get_src_width() == w && m_scaler->get_src_height() == h &&
           format == m_lastFormat && !m_dirty;
}

void DisplayScaling::setLastSource(int w, int h, int format)
{
    m_lastWidth = w;
    m_lastHeight = h;
    m_lastFormat = format;
}

int DisplayScaling::copyLastFrame(AVFrame *dst)
{
    if (!dst)
        return -1;
    QMutexLocker lock(&m_lastFrameMutex);
    if (!m_lastFrame || !m_lastFrame->data[0])
        return -1;
    // Adds a reference instead of copying pixels, so dst must arrive blank or its old buffers
    // leak.
    return av_frame_ref(dst, m_lastFrame.get());
}

void DisplayScaling::storeLastFrame(const AVFrame *src)
{
    if (!src || !src->data[0])
        return;
    QMutexLocker lock(&m_lastFrameMutex);
    if (!m_lastFrame)
        return;
    // av_frame_ref expects an empty destination, so the previous picture is released first.
    av_frame_unref(m_lastFrame.get());
    av_frame_ref(m_lastFrame.get(), src);
}
