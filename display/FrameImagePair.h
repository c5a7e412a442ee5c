#pragma once

#include <QImage>
#include <QMutex>

#include <cstdint>

struct AVBufferRef;

// Where a handed-over picture lies in the buffer that holds it, in 64 bits so
// that a large line size cannot wrap.
struct FrameSpan
{
    int64_t offset = 0;     // first pixel minus the buffer's data pointer
    int64_t end = 0;        // one past the last byte of the last row
    int64_t bufferSize = 0; // bytes of the buffer
    bool inside = false;    // offset >= 0, linesize >= width x 4, end <= size
};

// The span of a width x height BGRA picture with rows linesize bytes apart,
// starting at pixels, inside buf. The caller has checked buf and its data.
FrameSpan frameSpanIn(const uint8_t *pixels, int linesize, int width, int height, const AVBufferRef *buf);

// The view's last picture kept twice: the front image is painted while the
// back image receives the next frame, then the two swap by index. The
// mutex is the view's frameMutex; it guards both images, the front index and
// the failure count.
class FrameImagePair
{
public:
    explicit FrameImagePair(QMutex &mutex) : m_mutex(mutex) {}

    enum class Store { Stored, AllocationFailed };

    // Copies the rows into the back image (re-allocated only when the size
    // changes) and makes it the front one. On a refused allocation the front
    // image stays and the failure count grows; failures gives the new count.
    Store store(const uint8_t *pixels, int linesize, int width, int height, uint64_t *failures = nullptr);
    // Both images null, front index 0.
    void reset();
    // Same without taking the mutex, for a caller that holds it.
    void resetLocked();
    // A shallow copy of the front image, taken under the mutex.
    QImage front() const;
    QImage image(int index) const;
    int frontIndex() const;
    uint64_t allocationFailures() const;
    // Images allocated so far (a new size, or the first picture).
    uint64_t allocations() const;

    // Largest image the view allocates (pixels); a bigger frame counts as a
    // refused allocation rather than exhausting memory.
    static constexpr int64_t kMaxPixels = int64_t(8192) * 8192;

private:
    QMutex &m_mutex;
    QImage m_images[2];     // guarded by m_mutex
    int m_front = 0;        // guarded by m_mutex
    uint64_t m_failures = 0; // guarded by m_mutex
    uint64_t m_allocations = 0; // guarded by m_mutex
};
