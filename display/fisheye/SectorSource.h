#pragma once

#include "media/FFmpegPtr.h"

#include <QRect>

class FisheyeUnwrap;
class ZTScaler;

// The source of an unwrapped sector: the part of a decoded picture that the
// sector samples, converted to BGRA. A sector samples a band of the circle,
// often half the picture or less, so only that part is converted; the part
// is cut out of the decoded picture by moving its plane pointers, without a
// copy. The pixels converted are those a conversion of the whole picture
// gives there, so the unwrapped picture is the same.
class SectorSource
{
public:
    struct Converted
    {
        // The scaler's output frame (valid until its next conversion), null
        // when nothing was converted.
        const AVFrame *bgra = nullptr;
        // The rectangle of the source picture that bgra holds.
        QRect area;
    };

    // Converts with scaler (its flags set by the caller) the part of frame
    // that unwrap's sector samples within boundWidth x boundHeight; the whole
    // frame for a format that cannot be cut. Nothing when no sample falls
    // inside.
    static Converted convert(FisheyeUnwrap &unwrap, ZTScaler &scaler, const AVFrame *frame, int boundWidth,
                             int boundHeight);

    // The rectangle converted for the sampled one: its corners on whole
    // chroma samples of format, its size rounded up to kSizeStep (so that a
    // sector turned a little keeps the scaler's set-up), its height as even
    // or odd as the picture's, inside width x height. The whole picture
    // when its size is not a whole number of chroma samples; empty when the
    // format is unknown.
    static QRect convertedArea(QRect sampled, int format, int width, int height);

    // A new reference to frame's buffers that shows only area; null for
    // formats whose planes cannot be cut (hardware and bitstream formats).
    static ff::FramePtr cutOut(const AVFrame *frame, QRect area);

    static constexpr int kSizeStep = 64;
};
