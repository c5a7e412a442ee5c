#pragma once

#include "media/FFmpegPtr.h"
#include "tools/SampleOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sampleexport {

// One coded picture as the server stores it: the packet as it stands, with
// the parameter sets in band on key frames.
struct CodedPicture
{
    QByteArray data;
    bool key = false;
};

// Encoder of one recording's video stream, set up the way the export
// format needs: no reordering (one packet per picture, in picture order),
// key frames at a fixed interval and no global headers.
class VideoStreamEncoder
{
public:
    // HEVC only: key frames after the first as CRA pictures of an open GOP
    // (libx265's default) instead of IDR pictures. Set before open().
    void setOpenGop(bool on) { openGop_ = on; }
    bool open(VideoCodec codec, int width, int height, double fps, int gop, QString *error);

    // A writable frame to paint picture `index` into before encode().
    AVFrame *frame();
    // Encodes the painted frame; packets that come out are appended.
    bool encode(int index, QList<CodedPicture> *out);
    // Drains the encoder at the end of the recording.
    bool flush(QList<CodedPicture> *out);

private:
    bool drain(QList<CodedPicture> *out);

    ff::CodecContextPtr ctx_;
    ff::FramePtr frame_;
    ff::PacketPtr packet_;
    int gop_ = 1;
    bool openGop_ = false;
};

} // namespace sampleexport
