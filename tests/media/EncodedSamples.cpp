/*
 * Encodes numbered test pictures with the ffmpeg program and splits the result into packets held
 * in memory. Each picture carries its number as eight vertical black or white stripes, which
 * readStripeMarker reads back from a decoded BGRA frame. That shows which picture a decoder
 * returned even after lossy coding.
 */
#include "tests/media/EncodedSamples.h"

#include "media/FFmpegPtr.h"
#include "tests/common/TestSupport.h"

#include <QFile>

namespace mediatest {

namespace {

// The name serves as muxer, file extension and, in splitPackets, demuxer, so it must be valid for
// all three.
QString muxerFor(const QString &encoder)
{
    if (encoder == "libx264")
        return "h264";
    if (encoder == "libx265")
        return "hevc";
    if (encoder == "mpeg4")
        return "m4v";
    return "mjpeg";
}

// For x264 and x265 the minimum and maximum key intervals are equal and scene cuts are off, so key
// frames fall at exact multiples of keyInterval. The x265 branch does not use bFrames, and mjpeg
// uses neither setting.
QStringList encoderArgs(const SampleSpec &setup)
{
    const QString gop = QString::number(setup.keyInterval);
    const QString bFrames = QString::number(setup.bFrames);
    if (setup.encoder == "libx264")
        return {"-c:v",        "libx264", "-bf",           bFrames, "-g",       gop,
                "-keyint_min", gop,       "-sc_threshold", "0",     "-pix_fmt", "yuv420p"};
    if (setup.encoder == "libx265")
        return {"-c:v",         "libx265",
                "-x265-params", QString("bframes=0:keyint=%1:min-keyint=%1:scenecut=0:log-level=error").arg(gop),
                "-pix_fmt",     "yuv420p"};
    if (setup.encoder == "mpeg4")
        return {"-c:v", "mpeg4", "-bf", bFrames, "-g", gop, "-q:v", "3", "-pix_fmt", "yuv420p"};
    return {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"};
}

// Packets come in coding order, which differs from display order when B-frames are on.
std::vector<EncodedPacket> splitPackets(const QString &path, const QString &format)
{
    std::vector<EncodedPacket> packets;
    AVFormatContext *raw = nullptr;
    const AVInputFormat *input = av_find_input_format(format.toUtf8().constData());
    if (avformat_open_input(&raw, path.toUtf8().constData(), input, nullptr) < 0)
        return packets;
    // Ownership is taken only after a successful open; on failure avformat_open_input frees the
    // context itself.
    ff::InputFormatContextPtr ctx(raw);
    ff::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        packets.push_back({QByteArray(reinterpret_cast<const char *>(packet->data), packet->size),
                           (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet.get());
    }
    return packets;
}

} // namespace

std::vector<EncodedPacket> encodeSample(const SampleSpec &setup, const QString &workDir)
{
    const QString format = muxerFor(setup.encoder);
    const QString out = QString("%1/%2_%3x%4_%5.%6")
                            .arg(workDir, setup.encoder)
                            .arg(setup.width)
                            .arg(setup.height)
                            .arg(setup.firstNumber)
                            .arg(format);
    // Stripe s, counted from the left, is white (235) when bit s of N + firstNumber is set, else
    // black (16). Number 5 is binary 101, so stripes 0 and 2 are white. Eight stripes hold 0 to
    // 255, and higher numbers wrap.
    const QString source = QString("color=c=black:s=%1x%2:r=25,format=yuv420p,"
                                   "geq=lum='if(mod(floor((N+%3)/pow(2,floor(8*X/W))),2),235,16)':cb=128:cr=128")
                               .arg(setup.width)
                               .arg(setup.height)
                               .arg(setup.firstNumber);
    QStringList args{"-hide_banner", "-loglevel", "error", "-y",        "-f",
                     "lavfi",        "-i",        source,  "-frames:v", QString::number(setup.frames)};
    args << encoderArgs(setup) << "-f" << format << out;
    QByteArray log;
    if (testsupport::runProgram("ffmpeg", args, &log) != 0) {
        qWarning("ffmpeg failed: %s", log.constData());
        return {};
    }
    return splitPackets(out, format);
}

ff::FramePtr allocPicture(int width, int height, AVPixelFormat format)
{
    ff::FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set first, since the buffer is laid out from them. The pixels are
    // left for the caller to fill.
    if (av_frame_get_buffer(frame.get(), 32) < 0)
        return nullptr;
    return frame;
}

// Returns 0 to 255, or -1 for a null frame, another format or fewer than 8 columns, where a stripe
// would have no pixel of its own.
int readStripeMarker(const AVFrame *bgra)
{
    if (!bgra || bgra->format != AV_PIX_FMT_BGRA || bgra->width < 8)
        return -1;
    const int y = bgra->height / 2;
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Samples the middle of each stripe, away from edges blurred by coding: at width 320 the
        // columns are 20, 60 and so on to 300.
        const int x = (2 * bit + 1) * bgra->width / 16;
        const uint8_t *pixel = bgra->data[0] + y * bgra->linesize[0] + 4 * x;
        // Byte 1 of a BGRA pixel is green; in a grey picture any colour channel would do.
        if (pixel[1] > 128)
            value |= 1 << bit;
    }
    return value;
}

} // namespace mediatest
