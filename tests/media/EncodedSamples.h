#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "media/FFmpegPtr.h"

namespace mediatest {

struct EncodedPacket
{
    QByteArray bytes;
    bool key = false;
};

struct SampleSpec
{
    QString encoder; // ffmpeg encoder name: libx264, libx265, mpeg4, mjpeg
    int width = 320;
    int height = 180;
    int frames = 6;
    int keyInterval = 3;
    int firstNumber = 0; // marker number of the first picture
    int bFrames = 0;     // H.264 and MPEG-4 only
};

// Encodes pictures whose marker is their number with the ffmpeg command line
// into an elementary stream and splits it into one packet per picture.
std::vector<EncodedPacket> encodeSample(const SampleSpec &setup, const QString &workDir);

// A picture with its own buffers (32-byte aligned lines), contents unset.
ff::FramePtr allocPicture(int width, int height, AVPixelFormat format);

// Number carried by a BGRA picture's marker: eight vertical stripes, bit k
// bright in stripe k.
int readStripeMarker(const AVFrame *bgra);

} // namespace mediatest
