#pragma once

#include <QString>
#include <QStringList>

// Streaming readers of two replies the XML reader does not cover: the video
// source tokens of a Media1 GetVideoSources reply and the relative focus
// distance range of an imaging GetMoveOptions reply.
namespace OnvifImagingReader {

struct VideoSources
{
    QStringList tokens; // distinct, in document order; empty after an error
    QString error;      // the stream reader's error text, if any
};
VideoSources videoSourceTokens(const QString &reply);

struct FocusRange
{
    bool found = false; // both Min and Max read
    double min = 0.0;
    double max = 0.0;
    QString error;
};
FocusRange focusDistanceRange(const QString &reply);

} // namespace OnvifImagingReader
