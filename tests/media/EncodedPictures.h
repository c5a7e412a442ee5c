#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Coded pictures made by the ffmpeg command line at test time, one access
// unit each, with their key flags.
struct EncodedPicture
{
    QByteArray bytes;
    bool key = false;
};

// codec: "h264" (parameter sets before every key frame, key frame every 5)
// or "mjpeg"; count pictures of a moving test pattern at the given size.
QList<EncodedPicture> encodedPictures(const QString &codec, int count, int width = 320, int height = 240);
