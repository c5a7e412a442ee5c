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

int DisplayFrameQueue::capacityFor(double fps, int bufferMs)
{
    const int capacity = int(fps * bufferMs / 1000.0 * 2);
    return qBound(3, capacity, 200);
}

void DisplayFrameQueue::attach(ZTStreamParser *reader, double fps, int bufferMs)
{
    m_reader = reader;
    reader->setFrameQueue(&m_frames);
    reader->m_queueMutex = &m_mutex;
    reader->setBufferedMode(true);
    reader->setQueueThreshold(capacityFor(fps, bufferMs));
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
    if (m_reader)
        m_reader->ackReplay();
}
