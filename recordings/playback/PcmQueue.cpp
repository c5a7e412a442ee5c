/*
 * Joins stamped PCM blocks into one line of sound and hands it out against the clock time the
 * caller passes in. A pull loops over its buffer: stale blocks go, the read position is compared
 * with the time the next output byte is heard at, and the sound is then placed on its stamps, bent
 * slightly in speed or left waiting. The read position belongs to the front block alone, so it
 * must be kept in step with pops there. The private helpers rely on the public caller holding
 * m_mutex, which is not recursive.
 */
#include "recordings/playback/PcmQueue.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr qint64 frameBytes = 4;
constexpr double framesPerMs = 48.0;

qint64 endOf(const PcmBlock &block)
{
    return block.start + block.durationMs();
}

} // namespace

void PcmQueue::push(qint64 startMs, const char *data, qsizetype size)
{
    if (!data || size <= 0)
        return;
    PcmBlock block;
    block.start = startMs;
    block.pcm = QByteArray(data, size);
    // Taken after the bytes are copied, so a pull on the audio thread waits only for the append.
    QMutexLocker lock(&m_mutex);
    m_blocks.push_back(std::move(block));
}

qint64 PcmQueue::queuedMs() const
{
    QMutexLocker lock(&m_mutex);
    qint64 total = 0;
    // The oldest block counts in full, including the part already played.
    for (const PcmBlock &block : m_blocks)
        total += qint64(block.pcm.size() / 4) * 1000 / 48000;
    return total;
}

void PcmQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_blocks.clear();
    m_readOffset = 0;
    m_onLine = false;
    m_phase = 0;
    // The end of the last sound pulled stays: it tells what the output
    // still holds.
}

void PcmQueue::cutFrom(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    while (!m_blocks.empty() && m_blocks.back().start >= ms)
        m_blocks.pop_back();
    if (m_blocks.empty()) {
        m_readOffset = 0;
        return;
    }
    PcmBlock &last = m_blocks.back();
    // Positive, because blocks starting at or after ms are gone. With a start of 1000 and ms 1010
    // it keeps 1920 bytes, a whole number of frames.
    const qint64 keep = (ms - last.start) * PcmBlock::bytesPerMs;
    if (keep < last.pcm.size())
        last.pcm.truncate(keep);
    // The cut may fall before the read position; a sole block with nothing left to play then goes
    // too.
    if (m_blocks.size() == 1 && m_readOffset >= last.pcm.size()) {
        m_blocks.pop_back();
        m_readOffset = 0;
    }
}

bool PcmQueue::covers(qint64 ms) const
{
    QMutexLocker lock(&m_mutex);
    // The line being played may already be past ms by the output's delay.
    return !m_blocks.empty() && m_blocks.front().start <= ms + windowMs && endOf(m_blocks.back()) >= ms + windowMs;
}

qint64 PcmQueue::lastPullEnd() const
{
    QMutexLocker lock(&m_mutex);
    return m_pullEnd;
}

qint64 PcmQueue::pull(char *buffer, qint64 size, qint64 heardMs)
{
    // Silence is the default: every early exit below just leaves the rest of the buffer as it is.
    std::memset(buffer, 0, size_t(size));
    QMutexLocker lock(&m_mutex);
    m_pullEnd = -1;
    if (heardMs < 1 || size < 4) {
        m_onLine = false;
        return size;
    }

    const qint64 limit = size - size % frameBytes;
    qint64 written = 0;
    while (written < limit) {
        const qint64 at = heardMs + written / PcmBlock::bytesPerMs;
        dropStale(at);
        if (m_blocks.empty()) {
            m_onLine = false;
            break;
        }
        const PcmBlock &oldest = m_blocks.front();
        // An offset of 960 bytes is 240 frames, so the position is 5 ms after the block's start.
        const double position = double(oldest.start) + (double(m_readOffset / frameBytes) + m_phase) / framesPerMs;
        const double lag = position - double(at); // above 0: the line is ahead of the time it is heard at
        if (lag > windowMs) {
            m_onLine = false; // ahead of the clock: silence until it catches up
            break;
        }
        double step = 1.0;
        if (!m_onLine || lag < -windowMs) {
            // The silence is already zeroed, so it is only stepped over. When it would fill the
            // rest of the buffer, the block stays queued and is placed again by a later pull.
            const qint64 silence = place(at);
            if (silence < 0 || silence >= limit - written) {
                m_onLine = false;
                break;
            }
            written += silence;
            m_onLine = true;
        } else if (std::abs(lag) > deadBandMs) {
            // A lag of 8 ms gives 0.992, so input is used up more slowly and the clock catches up;
            // from 10 ms on the change stays at 1 %.
            step = 1.0 + std::clamp(-lag / 1000.0, -maxRateChange, maxRateChange);
        }
        const qint64 before = written;
        written = copyLine(buffer, written, limit, step);
        // Without progress the loop would never end.
        if (written == before) {
            m_onLine = false;
            break;
        }
    }
    // The buffer ended silent, so its own end replaces the sound's end that copyLine recorded.
    if (written < limit)
        m_pullEnd = heardMs + size / PcmBlock::bytesPerMs;
    return size;
}

void PcmQueue::dropStale(qint64 fromMs)
{
    while (!m_blocks.empty()) {
        const PcmBlock &oldest = m_blocks.front();
        if (m_readOffset < oldest.pcm.size() && endOf(oldest) >= fromMs - windowMs)
            return;
        m_blocks.pop_front();
        m_readOffset = 0;
        m_phase = 0;
        m_onLine = false;
    }
}

qint64 PcmQueue::place(qint64 heardMs)
{
    // Stricter than dropStale: a new line has no use for sound that is already over, even within
    // the window.
    while (!m_blocks.empty() && endOf(m_blocks.front()) <= heardMs)
        m_blocks.pop_front();
    m_phase = 0;
    m_readOffset = 0;
    if (m_blocks.empty())
        return -1;
    const PcmBlock &oldest = m_blocks.front();
    if (heardMs >= oldest.start) {
        m_readOffset =
            std::min<qint64>(oldest.pcm.size() - frameBytes, (heardMs - oldest.start) * PcmBlock::bytesPerMs);
        return 0;
    }
    return (oldest.start - heardMs) * PcmBlock::bytesPerMs;
}

bool PcmQueue::joins(const PcmBlock &next, qint64 lineEnd) const
{
    // Block ends are rounded down to whole milliseconds, so stamps of continuous sound need not
    // match exactly.
    return std::abs(next.start - lineEnd) <= joinToleranceMs;
}

void PcmQueue::frameAt(qint64 ahead, qint16 out[2]) const
{
    const PcmBlock &oldest = m_blocks.front();
    // Once past the oldest block, the offset is made relative to the next one inside the condition
    // below.
    qint64 offset = m_readOffset + ahead * frameBytes;
    const char *source = nullptr;
    if (offset + frameBytes <= oldest.pcm.size()) {
        source = oldest.pcm.constData() + offset;
    } else if (m_blocks.size() > 1 && joins(m_blocks[1], endOf(oldest)) &&
               (offset -= oldest.pcm.size()) + frameBytes <= m_blocks[1].pcm.size()) {
        source = m_blocks[1].pcm.constData() + offset;
    } else {
        source = oldest.pcm.constData() + oldest.pcm.size() - frameBytes;
    }
    std::memcpy(out, source, size_t(frameBytes));
}

qint64 PcmQueue::copyLine(char *buffer, qint64 written, qint64 limit, double step)
{
    // Moves the read position by `bytes`; false when the line breaks there.
    auto advance = [this](qint64 bytes) {
        m_readOffset += bytes;
        const PcmBlock &oldest = m_blocks.front();
        m_pullEnd = oldest.start + m_readOffset / PcmBlock::bytesPerMs;
        if (m_readOffset < oldest.pcm.size())
            return true;
        // Read before the pop, which destroys the block that oldest refers to.
        const qint64 lineEnd = endOf(oldest);
        m_blocks.pop_front();
        m_readOffset = 0;
        if (!m_blocks.empty() && joins(m_blocks.front(), lineEnd))
            return true;
        // A break, or the pump behind: what comes next is placed on its
        // stamp.
        m_onLine = false;
        m_phase = 0;
        return false;
    };

    // A leftover phase needs interpolation even at normal speed; a plain copy would jump by that
    // fraction.
    if (step == 1.0 && m_phase == 0) {
        while (written < limit && !m_blocks.empty()) {
            const PcmBlock &oldest = m_blocks.front();
            const qint64 count = std::min(limit - written, oldest.pcm.size() - m_readOffset);
            std::memcpy(buffer + written, oldest.pcm.constData() + m_readOffset, size_t(count));
            written += count;
            if (!advance(count))
                break;
        }
        return written;
    }

    // Linear interpolation between neighbouring frames: at 1 % off the
    // recorded rate the wave stays smooth, where dropping or repeating
    // samples would click.
    while (written < limit && !m_blocks.empty()) {
        qint16 a[2];
        qint16 b[2];
        frameAt(0, a);
        frameAt(1, b);
        qint16 out[2];
        for (int c = 0; c < 2; ++c)
            out[c] = qint16(std::lround(a[c] + (b[c] - a[c]) * m_phase));
        std::memcpy(buffer + written, out, size_t(frameBytes));
        written += frameBytes;
        m_phase += step;
        bool onLine = true;
        // At step 1.01 a phase of 0.995 becomes 2.005 and moves two frames; at 0.99 a phase of 0
        // moves none, and the same pair is blended again.
        while (onLine && m_phase >= 1.0) {
            m_phase -= 1.0;
            onLine = advance(frameBytes);
        }
        if (!onLine)
            break;
    }
    return written;
}
