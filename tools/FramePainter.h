#pragma once

#include "media/FFmpegPtr.h"

#include <QImage>

namespace sampleexport {

// Paints the generator's pictures into 8-bit 4:2:0 frames: a camera-tinted
// background with a moving bar, and the frame marker of tools/SampleMarker.h
// in the top band.
class FramePainter
{
public:
    FramePainter(int width, int height, int camera);

    // Paints picture `frame` of file `file` into a writable YUV 4:2:0 frame
    // of the painter's size.
    void paint(AVFrame *target, int file, int frame) const;

    // The same picture as an RGB image (for the JPEG stills).
    QImage image(int file, int frame) const;

private:
    void paintBackground(AVFrame *target) const;

    int width_;
    int height_;
    int camera_;
    ff::FramePtr background_; // painted once, copied into every picture
};

} // namespace sampleexport
