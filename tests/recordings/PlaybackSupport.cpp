#include "tests/recordings/PlaybackSupport.h"

#include "recordings/playback/ZTAudioFilePlayer.h"
#include "tests/common/Pitch.h"
#include "tests/common/TestSupport.h"
#include "tools/SampleMarker.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <atomic>
#include <memory>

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
    QCryptographicHash rows(QCryptographicHash::Md5);
    for (int y = 0; frame && y < height; ++y)
        rows.addData(QByteArrayView(reinterpret_cast<const char *>(frame) + qsizetype(y) * linesize, width * 4));
    frames.append({marker ? marker->file : -1, marker ? marker->frame : -1, frame_id, is_keyframe, fps, timestamp,
                   rows.result()});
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
    return testsupport::soundingPitch(pcm, 2, 48000);
}

void flushEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void waitForFullQueue(ZTAudioFilePlayer &player)
{
    // The decode pump fills the queue up to a second ahead; only the end of
    // the recording leaves it short, where the wait gives up.
    testsupport::waitUntil([&] { return player.queued_ms() >= 1000; }, std::chrono::seconds(3));
    // The second can be reached in the middle of a block (the audio behind
    // the clock counts too), while the block around the clock is still being
    // decoded. A pump round decodes whole blocks: an event handled on the
    // player's thread after it marks the end of that round.
    const auto roundEnded = std::make_shared<std::atomic_bool>(false);
    QMetaObject::invokeMethod(&player, [roundEnded] { *roundEnded = true; }, Qt::QueuedConnection);
    testsupport::waitUntil([&] { return roundEnded->load(); }, std::chrono::seconds(3));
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
