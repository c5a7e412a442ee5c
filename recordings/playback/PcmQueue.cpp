#include "recordings/playback/PcmQueue.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

void PcmQueue::push(qint64 startMs, const char *data, qsizetype size)
{
    if (!data || size <= 0)
        return;
    PcmBlock block;
    block.start = startMs;
    block.pcm = QByteArray(data, size);
    QMutexLocker lock(&m_mutex);
    m_blocks.push_back(std::move(block));
}

qint64 PcmQueue::queuedMs() const
{
    QMutexLocker lock(&m_mutex);
    qint64 total = 0;
    for (const PcmBlock &block : m_blocks)
        total += qint64(block.pcm.size() / 4) * 1000 / 48000;
    return total;
}

void PcmQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_blocks.clear();
    m_readOffset = 0;
}

qint64 PcmQueue::pull(char *buffer, qint64 size, qint64 clockMs)
{
    std::memset(buffer, 0, size_t(size));
    if (clockMs < 1 || size < 4)
        return size;

    QMutexLocker lock(&m_mutex);
    // Drop what has been played and what lies too far behind the clock.
    while (!m_blocks.empty()) {
        const PcmBlock &oldest = m_blocks.front();
        const qint64 length = oldest.pcm.size();
        if (m_readOffset < length && oldest.start + length / PcmBlock::bytesPerMs >= clockMs - windowMs)
            break;
        m_blocks.pop_front();
        m_readOffset = 0;
    }
    if (m_blocks.empty())
        return size;

    // Catch up with the clock inside the oldest block.
    const PcmBlock &oldest = m_blocks.front();
    const qint64 position = oldest.start + m_readOffset / PcmBlock::bytesPerMs;
    if (position < clockMs)
        m_readOffset += std::min(oldest.pcm.size() - m_readOffset, (clockMs - position) * PcmBlock::bytesPerMs);
    if (oldest.start + m_readOffset / PcmBlock::bytesPerMs > clockMs + windowMs)
        return size; // ahead of the clock: silence until it catches up

    const qint64 limit = size - size % 4;
    qint64 written = 0;
    qint64 previousEnd = -1;
    while (!m_blocks.empty() && written < limit) {
        const PcmBlock &block = m_blocks.front();
        const qint64 length = block.pcm.size();
        if (previousEnd >= 0 && m_readOffset == 0 && std::abs(block.start - previousEnd) > windowMs)
            break; // a gap: the rest stays silent
        const qint64 count = std::min(limit - written, length - m_readOffset);
        if (count > 0) {
            std::memcpy(buffer + written, block.pcm.constData() + m_readOffset, size_t(count));
            m_readOffset += count;
            written += count;
        }
        if (m_readOffset >= length) {
            previousEnd = block.start + length / PcmBlock::bytesPerMs;
            m_blocks.pop_front();
            m_readOffset = 0;
        }
    }
    return size;
}
