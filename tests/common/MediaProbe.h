#pragma once

// What ffprobe says about a media file, for tests that check exported and
// remuxed files from the outside.
//
//     const auto info = testsupport::probeMedia(path);
//     ASSERT_TRUE(info.ok) << info.error.toStdString();
//     const testsupport::ProbedStream *video = info.stream("video");
//     EXPECT_EQ(video->codec, "h264");
//     EXPECT_EQ(video->frames, 50);   // decoded pictures (-count_frames)

#include <QImage>
#include <QList>
#include <QString>

namespace testsupport {

struct ProbedStream
{
    QString type;  // "video", "audio", "data", ...
    QString codec; // ffprobe's codec_name
    int width = 0, height = 0;
    int sampleRate = 0;
    qint64 frames = -1;   // nb_read_frames
    qint64 packets = -1;  // nb_read_packets
    double duration = -1; // seconds, -1 when ffprobe gives none
};

struct ProbedFile
{
    bool ok = false;
    QString error;
    QString format; // format_name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    double duration = -1;
    QList<ProbedStream> streams;

    // First stream of the type; null when there is none.
    const ProbedStream *stream(const QString &type) const;
    int count(const QString &type) const;
};

// Runs ffprobe with frame and packet counting.
ProbedFile probeMedia(const QString &path);

// Picture number index (decode order of the file's video stream) as an
// image, through the ffmpeg command line and a PNG in workDir; null when it
// could not be made.
QImage decodePicture(const QString &path, int index, const QString &workDir);

// Mean absolute difference of grey levels of row y of two images of the
// same size.
double rowDifference(const QImage &a, const QImage &b, int y);

} // namespace testsupport
