#pragma once

// The road of an encoded export in a test: a recording file reader thread
// decodes a range of recording files into a frame queue, and the stream
// encoder writes the frames (from the first key frame on), with the audio
// packets of the same files between them when asked.

#include <QString>
#include <QStringList>

#include <cstdio>

class QDateTime;

namespace exporttest {

struct EncodeRequest
{
    QStringList videoFiles; // .ztvideo files in time order
    QString begin, end;     // "HHmmss", empty for the whole files
    QString output;
    QString codec = "libx264";
    bool audio = false;
    bool overlay = false;
    QString overlaySize = "normal";
    // Raw mode: packets into these files instead of the container.
    FILE *rawData = nullptr;
    FILE *rawIndex = nullptr;
    QDateTime *rawClock = nullptr;
    bool setRawStart = false; // start the raw clock at the first frame's time
};

struct EncodeResult
{
    bool initialised = false;
    bool ended = false; // end_encoding's result
    int framesEncoded = 0;
    int audioPackets = 0;
    int fps = 0;
    int width = 0, height = 0;
    QList<int> errors; // codes of the encoder's error signal
};

EncodeResult encodeFromReader(const EncodeRequest &request);

} // namespace exporttest
