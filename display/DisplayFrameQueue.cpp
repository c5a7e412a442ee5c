/*
 * Holds frames between a reader thread that appends and the display side that takes them, all
 * under one mutex. attach lends the reader the list and mutex, detach takes them back, and the
 * destructor deletes whatever was never taken.
 */
#include "display/DisplayFrameQueue.h"

#include "media/ZTStreamParser.h"

#include <QtGlobal>

#include <utility>

DisplayFrameQueue::~DisplayFrameQueue()
{
    QMutexLocker lock(&m_mutex);
    for (Frame *frame : m_frames)
        delete frame;
    m_frames.clear();
}

int DisplayFrameQueue::capacityFor(int fps, int bufferMs)
{
    // At 25 fps and 300 ms, 7500 / 1000 truncates to 7, so the capacity is 14.
    const int capacity = fps * bufferMs / 1000 * 2;
    return qBound(3, capacity, 200);
}

// The reader takes its own link lock and then this mutex to append: its
// setters are never called with this mutex held.
void DisplayFrameQueue::attach(ZTStreamParser *reader, int threshold)
{
    reader->setBufferedMode(true);
    if (threshold > 0)
        reader->setQueueThreshold(threshold);
    reader->setFrameQueue(&m_frames, &m_mutex);
    QMutexLocker lock(&m_mutex);
    m_reader = reader;
}

void DisplayFrameQueue::detach()
{
    ZTStreamParser *reader = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        reader = std::exchange(m_reader, nullptr);
    }
    if (!reader)
        return;
    reader->setFrameQueue(nullptr, nullptr);
    reader->setBufferedMode(false);
}

int DisplayFrameQueue::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_frames.size());
}

std::unique_ptr<Frame> DisplayFrameQueue::takeFront()
{
    return takeFrontFrame(m_frames, m_mutex);
}

void DisplayFrameQueue::ackReplay()
{
    // Held across the call so that detach cannot clear the reader while the ack is under way.
    QMutexLocker lock(&m_mutex);
    if (m_reader)
        m_reader->ackReplay();
}
