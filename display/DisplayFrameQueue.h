#pragma once

#include "media/Frame.h"

#include <QMutex>

class ZTStreamParser;

// The display thread's queue of frames waiting to be shown. Producers append
// at the back under the mutex and read the length under it too; from the
// append on, a frame belongs to the queue's owner, which takes frames from the
// front and deletes them once shown.
class DisplayFrameQueue
{
public:
    DisplayFrameQueue() = default;
    ~DisplayFrameQueue();
    DisplayFrameQueue(const DisplayFrameQueue &) = delete;
    DisplayFrameQueue &operator=(const DisplayFrameQueue &) = delete;

    // Hands the queue to a reader: buffered mode, with a threshold of
    // fps × buffer ms / 1000 × 2 frames, clamped to 3..200.
    void attach(ZTStreamParser *reader, double fps, int bufferMs);
    static int capacityFor(double fps, int bufferMs);

    // The next frame, or null.
    std::unique_ptr<Frame> takeFront();
    // Tells the attached reader that its REPLAY marker has been handled, so
    // that it reconnects.
    void ackReplay();
    static bool isReplayMarker(const Frame &frame) { return frame.get_frame_id() == -99; }

    // Read under the mutex: the queue changes on other threads.
    int size() const;
    FrameQueue &frames() { return m_frames; }
    QMutex &mutex() { return m_mutex; }

private:
    FrameQueue m_frames; // guarded by m_mutex
    mutable QMutex m_mutex;
    ZTStreamParser *m_reader = nullptr;
};
