/*
 * Opens a muxer's output for writing through FFmpeg's file protocol.
 */
#include "media/LocalFileOutput.h"

#include "media/FFmpegPtr.h"

#include <QFileInfo>

namespace ff {

int openLocalFileOutput(AVFormatContext *ctx, const QString &path)
{
    if (ctx->oformat->flags & AVFMT_NOFILE)
        return 0;
    const QByteArray url = QByteArrayLiteral("file:") + QFileInfo(path).absoluteFilePath().toUtf8();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&ctx->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    // avio_open2 leaves the options it did not use in the dictionary; this owner frees them.
    const DictPtr notTaken(options);
    return opened;
}

} // namespace ff
