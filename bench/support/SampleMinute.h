#pragma once

// One generated minute of H.264 for the benchmarks that decode or stream
// real pictures: written by the project's sample-export generator and read
// back entry by entry through the recording's own index.

#include <QByteArray>
#include <QString>

#include <vector>

namespace sampleminute {

struct Entry
{
    QByteArray bytes;
    QString timestamp;
    bool keyframe = false;
};

// Writes one camera's minute of `size` ("1280x720") at fps pictures a second
// with a key picture every gop into dir; returns the recording's video file,
// empty when the generator failed (its output is printed).
QString generate(const QString &dir, const QString &size, int fps, int gop);

// The recording's entries in index order; empty when the file or its index
// cannot be read or an entry lies past the end of the file.
std::vector<Entry> read(const QString &videoPath);

} // namespace sampleminute
