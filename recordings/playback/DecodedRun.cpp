/*
 * Holds references to decoded pictures as one unbroken stretch of entry indexes, so that a lookup
 * is a subtraction from m_first. keep() extends the stretch at its back and trims its front by
 * bytes.
 */
#include "recordings/playback/DecodedRun.h"

#include <algorithm>

void DecodedRun::start(int key)
{
    clear();
    m_key = key;
    m_first = key;
}

void DecodedRun::clear()
{
    m_pictures.clear();
    m_bytes = 0;
    m_key = -1;
    m_first = 0;
}

void DecodedRun::keep(int index, const AVFrame *decoded)
{
    // An index out of turn would shift every later lookup, so it is ignored.
    if (m_key < 0 || index != m_first + int(m_pictures.size()))
        return;
    ff::FramePtr picture(decoded ? av_frame_clone(decoded) : nullptr);
    m_bytes += sizeOf(picture.get());
    m_pictures.push_back(std::move(picture));
    // The newest picture stays even when it alone exceeds the limit.
    while (m_bytes > m_maxBytes && m_pictures.size() > 1) {
        m_bytes -= sizeOf(m_pictures.front().get());
        m_pictures.pop_front();
        ++m_first;
    }
    m_peak = std::max(m_peak, m_bytes);
}

const AVFrame *DecodedRun::picture(int key, int index) const
{
    if (key != m_key || index < m_first || index >= m_first + int(m_pictures.size()))
        return nullptr;
    return m_pictures.at(size_t(index - m_first)).get();
}

qint64 DecodedRun::sizeOf(const AVFrame *picture)
{
    qint64 size = 0;
    for (int i = 0; picture && i < AV_NUM_DATA_POINTERS; ++i) {
        if (picture->buf[i])
            size += qint64(picture->buf[i]->size);
    }
    return size;
}
