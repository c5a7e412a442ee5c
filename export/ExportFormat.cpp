/*
 * Lists the output formats as rows of label, encoder, extension and name tag; lookups scan from
 * the top and fall back to the first row, so order matters.
 */
#include "export/ExportFormat.h"

const QList<ExportFormat> exportFormatTable{
    {QStringLiteral("H.264"), QStringLiteral("libx264"), QStringLiteral(".mp4"), QStringLiteral("H264")},
    {QStringLiteral("H.265"), QStringLiteral("hevc"), QStringLiteral(".mp4"), QStringLiteral("H265")},
    {QStringLiteral("MJPEG"), QStringLiteral("mjpeg"), QStringLiteral(".avi"), QStringLiteral("MJPEG")},
    {QStringLiteral("VP9"), QStringLiteral("vp9"), QStringLiteral(".webm"), QStringLiteral("VP9")},
    {QStringLiteral("RAW"), QStringLiteral("raw"), QStringLiteral(".mirevo"), QStringLiteral("RAW")},
};
