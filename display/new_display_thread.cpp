#include "display/new_display_thread.h"

#include "app/Logging.h"
#include "media/Frame.h"
#include "media/ZTScaler.h"

#include <QMetaType>

#include <cstdlib>

namespace {

std::atomic<int> g_instances{0};

void registerHandOverTypes()
{
    static const bool once = [] {
        qRegisterMetaType<Frame *>("Frame*");
        qRegisterMetaType<AVBufferRef *>("AVBufferRef*");
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

new_display_thread::new_display_thread()
    : instance_number(g_instances.fetch_add(1)), scaler(std::make_unique<ZTScaler>()), last_frame(av_frame_alloc())
{
    registerHandOverTypes();
}

new_display_thread::~new_display_thread()
{
    info(QStringLiteral("Destroy "));
    if (!stop_requested)
        set_stop();
    for (int i = 0; isRunning() && i < 20; ++i)
        wait(1000);
    info(QStringLiteral("Destroy done"));
}

void new_display_thread::info(const QString &text) const
{
    logMessage(QStringLiteral("[INFO] Display [%1#%2] :: ").arg(display_name).arg(instance_number) + text);
}

void new_display_thread::set_scaler_quality(int flags)
{
    if (flags != -1)
        scaler_quality = flags;
}

void new_display_thread::set_display_size(int width, int height, bool keepAspect, int zoomFactor)
{
    if (std::abs(width - m_displayWidth) < 4 && std::abs(height - m_displayHeight) < 4
        && keepAspect == m_keepAspect && zoomFactor == m_zoomFactor)
        return;
    m_displayWidth = width;
    m_displayHeight = height;
    m_keepAspect = keepAspect;
    m_zoomFactor = zoomFactor;
    m_scalerDirty = true;
}

int new_display_thread::copy_last_frame(AVFrame *dst)
{
    if (!dst)
        return -1;
    QMutexLocker lock(&m_lastFrameMutex);
    if (!last_frame || !last_frame->data[0])
        return -1;
    return av_frame_ref(dst, last_frame.get());
}

void new_display_thread::store_last_frame(const AVFrame *src)
{
    if (!src || !src->data[0])
        return;
    QMutexLocker lock(&m_lastFrameMutex);
    if (!last_frame)
        return;
    av_frame_unref(last_frame.get());
    av_frame_ref(last_frame.get(), src);
}

void new_display_thread::set_stop()
{
    info(QStringLiteral("set stop"));
    stop_requested = true;
    if (buffer_ms == 0) {
        info(QStringLiteral("set stop :: self async delete"));
        deleteLater();
    }
}

void new_display_thread::get_duration(qlonglong)
{
    if (m_inFlight.fetch_sub(1) < 1)
        m_inFlight = 0;
}
