#pragma once

#include <QString>

struct AVFormatContext;

namespace ff {

// Opens the output file of a muxer made with avformat_alloc_output_context2,
// unless its format writes no file. The name is always a local file: it goes
// to FFmpeg as an absolute "file:" address with only the file protocol
// allowed, so a name such as "pipe:1.mp4" or "concat:a|b" selects no other
// protocol. Returns FFmpeg's result (0 or above on success); the context's
// deleter closes what was opened.
int openLocalFileOutput(AVFormatContext *ctx, const QString &path);

} // namespace ff
