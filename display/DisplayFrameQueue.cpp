#include "display/DisplayFrameQueue.h"

#include "media/ZTStreamParser.h"

#include <QtGlobal>

DisplayFrameQueue::~DisplayFrameQueue()
{
    QMutexLocker lock(&m_mutex);
    for (Frame *frame : m_frames)
        delete frame;
    m_frames.clear();
}

int DisplayFrameQueue::capacityFor(int fps, int bufferMs)
{
    const int capacity = fps * bufferMs / 1000 * 2;
    return qBound(3, capacity, 200);
}

void DisplayFrameQueue::attach(ZTStreamParser *reader, int threshold)
{
    QMutexLocker lock(&m_mutex);
    m_reader = reader;
    reader->setBufferedMode(true);
    if (threshold > 0)
        reader->setQueueThreshold(threshold);
    reader->setFrameQueue(&m_frames);
    reader->m_queueMutex = &m_mutex;
}

void DisplayFrameQueue::detach()
{
    QMutexLocker lock(&m_mutex);
    if (!m_reader)
        return;
    m_reader->setFrameQueue(nullptr);
    m_reader->setBufferedMode(false);
    m_reader = nullptr;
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
    QMutexLocker lock(&m_mutex);
    if (m_reader)
        m_reader->ackReplay();
}
