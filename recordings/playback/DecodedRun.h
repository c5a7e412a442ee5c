#pragma once

#include "media/FFmpegPtr.h"

#include <QtGlobal>

#include <deque>

// The decoded pictures of one run of a recording file, from a key frame on,
// kept in the decoder's own format so that backward play and steps show
// them again without decoding the run once more. Only the picture that is
// shown is converted for the view.
//
// Bounded: at most kMaxBytes of pictures (192 MiB: a 2-second run of
// 1920 x 1080 at 25 fps in 4:2:0 takes about 150 MiB; the engine keeps two
// runs, the shown one and the one before it). When a run is longer, its first
// pictures give way, so that what stays is the end of the run, which
// backward play shows first; a picture that gave way is decoded again from
// the key frame when it is needed.
//
// The owner releases the run on a seek, a change of file, of stream, of
// decoder or of size. One thread (the playback engine's).
class DecodedRun
{
public:
    static constexpr qint64 kMaxBytes = qint64(192) << 20;

    explicit DecodedRun(qint64 max_bytes = kMaxBytes) : m_maxBytes(max_bytes) {}

    // Drops every picture; the run starts anew at key.
    void start(int key);
    void clear();
    // Keeps a reference to the picture decoded for entry index (the next
    // after the last kept); a null picture keeps a gap.
    void keep(int index, const AVFrame *decoded);
    // The picture of entry index in the run of key, null when not kept.
    const AVFrame *picture(int key, int index) const;

    int key() const { return m_key; }
    // Entry index of the last picture kept (key - 1 when none).
    int last() const { return m_key < 0 ? -2 : m_first + int(m_pictures.size()) - 1; }
    qint64 bytes() const { return m_bytes; }
    // Largest size the run reached since construction.
    qint64 peakBytes() const { return m_peak; }

private:
    static qint64 sizeOf(const AVFrame *picture);

    qint64 m_maxBytes;
    int m_key = -1;
    int m_first = 0; // entry index of m_pictures.front()
    std::deque<ff::FramePtr> m_pictures;
    qint64 m_bytes = 0;
    qint64 m_peak = 0;
};
