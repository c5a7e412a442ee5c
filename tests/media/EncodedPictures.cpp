/*
 * Makes coded test pictures by running ffmpeg into a temporary folder, then reads the raw stream
 * back with libavformat and copies out each packet with its key flag. A failed run or open gives
 * an empty list.
 */
#include "EncodedPictures.h"

#include "media/FFmpegPtr.h"
#include "tests/common/TestSupport.h"

#include <QTemporaryDir>

QList<EncodedPicture> encodedPictures(const QString &codec, int count, int width, int height)
{
    QTemporaryDir dir;
    const bool h264 = codec == "h264";
    const QString file = dir.path() + (h264 ? "/pictures.h264" : "/pictures.mjpeg");
    QStringList args = {"-hide_banner",
                        "-loglevel",
                        "error",
                        "-f",
                        "lavfi",
                        "-i",
                        QString("testsrc=size=%1x%2:rate=10").arg(width).arg(height),
                        "-frames:v",
                        QString::number(count)};
    // Without B-frames the pictures are stored in display order. Repeated headers let a decoder
    // start at any key frame, not just the first. Any codec name other than h264 falls to the
    // mjpeg branch.
    if (h264)
        args << "-c:v"
             << "libx264"
             << "-g"
             << "5"
             << "-bf"
             << "0"
             << "-pix_fmt"
             << "yuv420p"
             << "-x264-params"
             << "repeat-headers=1"
             << "-f"
             << "h264";
    else
        args << "-c:v"
             << "mjpeg"
             << "-pix_fmt"
             << "yuvj420p"
             << "-f"
             << "mjpeg";
    args << file;
    if (testsupport::runProgram("ffmpeg", args) != 0)
        return {};

    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, file.toUtf8().constData(), nullptr, nullptr) < 0)
        return {};
    // Declared after dir, so the file is closed before its folder is removed.
    ff::InputFormatContextPtr input(raw);
    ff::PacketPtr packet(av_packet_alloc());
    QList<EncodedPicture> pictures;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // The bytes are copied because the packet's buffer is released just below.
        pictures.append({QByteArray(reinterpret_cast<const char *>(packet->data), packet->size),
                         (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet.get());
    }
    return pictures;
}
