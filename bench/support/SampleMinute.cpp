/*
 * Runs the sample generator as a separate process, then cuts the video file it wrote into entries
 * by the offsets and sizes in its frame index. The path returned by generate is what read expects,
 * and both report failure by an empty result.
 */
#include "bench/support/SampleMinute.h"

#include "recordings/format/ZTFrameIndex.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace sampleminute {

QString generate(const QString &dir, const QString &size, int fps, int gop)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VZ_BINARY_DIR "/tools/vz-sample-export"),
            {"--out", dir, "--write-settings", dir + "/deployment.ini", "--cameras", "1", "--minutes", "1", "--gaps",
             "", "--size", size, "--fps", QString::number(fps), "--gop", QString::number(gop), "--codec", "h264"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "generator failed: %s\n", p.readAll().constData());
        return {};
    }
    // One camera and one minute are asked for, so the first video found is taken.
    QDirIterator it(dir, {"*.ztvideo"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

std::vector<Entry> read(const QString &videoPath)
{
    const ZTFrameIndex::Content index =
        ZTFrameIndex::read(videoPath, ZTFrameIndex::Options::recordingReader(videoPath, nullptr, nullptr));
    QFile data(videoPath);
    if (!index.opened || !data.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = data.readAll();
    std::vector<Entry> entries;
    for (const ZTFrame &frame : index.entries) {
        // Added in 64 bits so a large offset cannot overflow. One entry past the end, such as
        // offset 900 and size 200 in 1,000 bytes, rejects the whole recording.
        if (qint64(frame.get_offset()) + frame.get_size() > all.size())
            return {};
        entries.push_back({all.mid(frame.get_offset(), frame.get_size()), frame.get_timestamp(),
                           frame.get_keyframe() == "1"});
    }
    return entries;
}

} // namespace sampleminute
