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

    // Hands the queue and its mutex to a reader in buffered mode; a
    // threshold of 0 or less leaves the reader's own.
    void attach(ZTStreamParser *reader, int threshold);
    // Capacity of the queue: 2 x (whole frames per second x buffer ms / 1000),
    // in integer arithmetic, clamped to 3..200.
    static int capacityFor(int fps, int bufferMs);

    // The next frame, or null.
    std::unique_ptr<Frame> takeFront();
    // Tells the attached reader that its REPLAY marker has been handled, so
    // that it reconnects. Not to be called with the mutex held.
    void ackReplay();
    // Cuts the attached reader off from the queue before it goes or is left
    // to end on its own: once this returns it touches neither the queue nor
    // its mutex again, and no ack reaches it.
    void detach();
    static bool isReplayMarker(const Frame &frame) { return frame.get_frame_id() == -99; }

    // Read under the mutex: the queue changes on other threads.
    int size() const;
    FrameQueue &frames() { return m_frames; }
    QMutex &mutex() { return m_mutex; }

private:
    FrameQueue m_frames; // guarded by m_mutex
    mutable QMutex m_mutex;
    ZTStreamParser *m_reader = nullptr; // guarded by m_mutex
};
