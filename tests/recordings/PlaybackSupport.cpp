#include "tests/recordings/PlaybackSupport.h"

#include "tools/SampleMarker.h"

#include <cstring>

FrameConsumer::FrameConsumer(ZTStreamReadAndControl *engine)
{
    connect(engine, &ZTStreamReadAndControl::set_display_frame, this, &FrameConsumer::displayFrame,
            Qt::QueuedConnection);
    connect(engine, &ZTStreamReadAndControl::release_display_buf, this, &FrameConsumer::onReleaseDisplayBuf,
            Qt::QueuedConnection);
}

FrameConsumer::~FrameConsumer()
{
    for (AVBufferRef *ref : std::as_const(held))
        av_buffer_unref(&ref);
}

QList<int> FrameConsumer::frameNumbers() const
{
    QList<int> numbers;
    for (const ShownFrame &f : frames)
        numbers.append(f.frame);
    return numbers;
}

void FrameConsumer::displayFrame(uint8_t *frame, int linesize, int width, int height, QString timestamp, QString, bool,
                                 int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf)
{
    if (held_buf) {
        ++references;
        held.insert(held_buf);
    }
    const std::optional<samplemarker::Marker> marker = samplemarker::decodeBgra(frame, width, height, linesize);
    if (!marker)
        ++unreadable;
    frames.append({marker ? marker->file : -1, marker ? marker->frame : -1, frame_id, is_keyframe, fps, timestamp});
}

void FrameConsumer::onReleaseDisplayBuf(AVBufferRef *buf)
{
    ++releases;
    if (!buf)
        return;
    if (!held.remove(buf)) {
        ++badReleases;
        return;
    }
    av_buffer_unref(&buf);
}

double dominantFrequency(const QByteArray &pcm)
{
    const qsizetype frames = pcm.size() / 4;
    if (frames < 2)
        return 0;
    int crossings = 0;
    int16_t previous = 0;
    bool any = false;
    for (qsizetype i = 0; i < frames; ++i) {
        int16_t left = 0;
        std::memcpy(&left, pcm.constData() + i * 4, 2);
        if (std::abs(left) > 200)
            any = true;
        if (i > 0 && ((previous < 0 && left >= 0) || (previous >= 0 && left < 0)))
            ++crossings;
        previous = left;
    }
    if (!any)
        return 0;
    return crossings / 2.0 / (double(frames) / 48000.0);
}

CameraDay cameraDay(const QStringList &generatorOptions)
{
    const QStringList options = QStringList{"--cameras", "1", "--alarms", "0", "--tags", "0"} + generatorOptions;
    const testsupport::SampleExport &sample = testsupport::sharedSampleExport(options);
    CameraDay day;
    if (!sample.ok || sample.days.isEmpty())
        return day;
    day.recordings = sample.days.first().recordingsOf(1);
    for (const testsupport::SampleRecording &r : std::as_const(day.recordings)) {
        day.videoFiles.append(QFileInfo(r.video));
        day.indexFiles.append(QFileInfo(r.videoIndex));
    }
    day.ok = !day.recordings.isEmpty();
    return day;
}
