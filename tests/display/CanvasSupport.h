#pragma once

// Helpers for the video view tests: a view set up as the player window sets
// it up, BGRA pictures in real FFmpeg buffers, and pixel probes.

#include "display/Canvas.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <memory>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

namespace canvastest {

// A view as the player window builds it (stream start off, digital zoom,
// external frame source, keep aspect), armed for a recording and painted
// once, so that its idle display thread exists and frames are drawn.
std::unique_ptr<Canvas> playerView(QSize size = QSize(640, 360));

// Buffers freed so far by the FFmpeg free callback of TestPicture buffers.
extern std::atomic<int> g_freedBuffers;

// A width x height BGRA picture in an FFmpeg buffer of its own; the rows are
// linesize bytes apart and start offset bytes into the buffer, which has
// room for extra bytes at its end.
struct TestPicture
{
    TestPicture(int width, int height, QColor left, QColor right, int linesize = 0, int offset = 0, int extra = 0);
    ~TestPicture();
    TestPicture(const TestPicture &) = delete;
    TestPicture &operator=(const TestPicture &) = delete;

    uint8_t *pixels() const { return buf->data + offset; }
    // A new reference, for one hand-over.
    AVBufferRef *ref() const { return av_buffer_ref(buf); }
    int refCount() const { return av_buffer_get_ref_count(buf); }

    int width, height, linesize, offset;
    AVBufferRef *buf = nullptr;
};

// Hands the picture over as the playback engine does: the frame, then the
// release of the same new reference.
void handOver(Canvas &view, const TestPicture &picture, const QString &timestamp = QStringLiteral("2024-03-15 10:00:00.000"),
              int frameId = 0, const QString &drawoverlay = QString());

// The view as painted now.
QImage grabImage(QWidget &view);
// Colour of a pixel of the view's grab.
QColor pixelAt(const QImage &grab, int x, int y);
// Channels within tolerance.
bool near(QColor a, QColor b, int tolerance = 12);

} // namespace canvastest
