/*
 * Builds views and pictures for the display tests and compares the pixels they paint. A
 * TestPicture holds one reference to its buffer, and handOver lends the view another, so buffer
 * leaks and early frees can be observed through the reference count and g_freedBuffers.
 */
#include "tests/display/CanvasSupport.h"

#include <cstdlib>
#include <cstring>

namespace canvastest {

std::atomic<int> g_freedBuffers{0};

namespace {

// FFmpeg calls this when the last reference is dropped, whoever held it, so the counter rises once
// per buffer and not once per release.
void freeCounted(void *, uint8_t *data)
{
    av_free(data);
    ++g_freedBuffers;
}

void fillRow(uint8_t *row, int width, QColor left, QColor right)
{
    for (int x = 0; x < width; ++x) {
        const QColor c = x < width / 2 ? left : right;
        row[x * 4 + 0] = uint8_t(c.blue());
        row[x * 4 + 1] = uint8_t(c.green());
        row[x * 4 + 2] = uint8_t(c.red());
        row[x * 4 + 3] = 255;
    }
}

} // namespace

std::unique_ptr<Canvas> playerView(QSize size)
{
    auto view = std::make_unique<Canvas>();
    // Off while the view is configured and on again at the end, so that the grab is the first
    // paint with the stream started.
    view->setStream_start(false);
    view->setDigitalZoom(true);
    view->setExternalFrameSource();
    view->setFullscreenOnDoubleClick(false);
    view->setKeepAspectRatio(true);
    view->resize(size);
    view->setStream_start(true);
    view->grab(); // the initial repaint creates the idle display thread
    return view;
}

TestPicture::TestPicture(int w, int h, QColor left, QColor right, int ls, int off, int extra)
    : width(w), height(h), linesize(ls > 0 ? ls : w * 4), offset(off)
{
    // Leading offset, all rows with their padding, then the extra bytes. A 64 pixel wide picture
    // without a given linesize takes 256 bytes per row.
    const size_t size = size_t(offset) + size_t(linesize) * size_t(h) + size_t(extra);
    auto *data = static_cast<uint8_t *>(av_mallocz(size));
    buf = av_buffer_create(data, size, freeCounted, nullptr, 0);
    // The minimum keeps a row inside its linesize when that is shorter than the width: 160 bytes
    // hold 40 pixels, even if 64 are declared.
    for (int y = 0; y < h; ++y)
        fillRow(data + offset + size_t(y) * linesize, std::min(w, linesize / 4), left, right);
}

TestPicture::~TestPicture()
{
    // Gives up only this object's reference; the memory stays while anyone else holds one.
    av_buffer_unref(&buf);
}

void handOver(Canvas &view, const TestPicture &picture, const QString &timestamp, int frameId,
              const QString &drawoverlay)
{
    AVBufferRef *ref = picture.ref();
    view.displayFrame(picture.pixels(), picture.linesize, picture.width, picture.height, timestamp, drawoverlay, false,
                      frameId, 25.0, true, ref);
    // Pairs with the reference taken above; without this call the buffer would outlive the
    // picture.
    view.onReleaseDisplayBuf(ref);
}

QImage grabImage(QWidget &view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor pixelAt(const QImage &grab, int x, int y)
{
    return grab.pixelColor(x, y);
}

// Alpha is ignored, and a difference equal to the tolerance still passes.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace canvastest
