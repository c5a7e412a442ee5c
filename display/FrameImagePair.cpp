/*
 * Checks where a picture lies in its buffer and copies pictures into a pair of images for
 * painting. store fills the image that is not in front and flips the index last, so a painter sees
 * a whole picture or the previous one. The accessors take the same mutex and return shallow
 * copies, which later stores leave intact.
 */
#include "display/FrameImagePair.h"

#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
}

FrameSpan frameSpanIn(const uint8_t *pixels, int linesize, int width, int height, const AVBufferRef *buf)
{
    FrameSpan span;
    span.offset = int64_t(reinterpret_cast<uintptr_t>(pixels)) - int64_t(reinterpret_cast<uintptr_t>(buf->data));
    // The last row counts only its pixels, not its padding: 4x2 pixels with a line size of 32 end
    // at 32 + 16 = 48.
    span.end = span.offset + (int64_t(height) - 1) * int64_t(linesize) + int64_t(width) * 4;
    span.bufferSize = int64_t(buf->size);
    span.inside = span.offset >= 0 && int64_t(linesize) >= int64_t(width) * 4 && span.end <= span.bufferSize;
    return span;
}

FrameImagePair::Store FrameImagePair::store(const uint8_t *pixels, int linesize, int width, int height,
                                            uint64_t *failures)
{
    QMutexLocker lock(&m_mutex);
    const int back = 1 - m_front;
    QImage &image = m_images[back];
    // Each image is sized when its turn as back image comes, so a size change costs two
    // allocations over two frames.
    if (image.width() != width || image.height() != height) {
        image = int64_t(width) * height <= kMaxPixels ? QImage(width, height, QImage::Format_RGB32) : QImage();
        m_allocations += image.isNull() ? 0 : 1;
    }
    if (image.isNull()) {
        ++m_failures;
        if (failures)
            *failures = m_failures;
        return Store::AllocationFailed;
    }
    const size_t rowBytes = size_t(width) * 4;
    // Copied row by row because the source's line size may differ from the image's own.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels + int64_t(y) * linesize, rowBytes);
    m_front = back;
    if (failures)
        *failures = m_failures;
    return Store::Stored;
}

void FrameImagePair::reset()
{
    QMutexLocker lock(&m_mutex);
    resetLocked();
}

void FrameImagePair::resetLocked()
{
    m_images[0] = QImage();
    m_images[1] = QImage();
    m_front = 0;
}

QImage FrameImagePair::front() const
{
    QMutexLocker lock(&m_mutex);
    return m_images[m_front];
}

QImage FrameImagePair::image(int index) const
{
    QMutexLocker lock(&m_mutex);
    // The mask keeps any index within the two images.
    return m_images[index & 1];
}

int FrameImagePair::frontIndex() const
{
    QMutexLocker lock(&m_mutex);
    return m_front;
}

uint64_t FrameImagePair::allocationFailures() const
{
    QMutexLocker lock(&m_mutex);
    return m_failures;
}

uint64_t FrameImagePair::allocations() const
{
    QMutexLocker lock(&m_mutex);
    return m_allocations;
}
