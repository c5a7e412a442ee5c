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

void FrameConsumer::displayFrame(uint8_t *frame, int linesize, int width, int height, QString timestamp, QString,
                                 bool, int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf)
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

#include "tests/common/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

namespace {

SampleDay listDay(const QString &root)
{
    SampleDay day;
    day.root = root;
    QStringList videos;
    QDirIterator it(root, {"1_*.ztvideo"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        videos.append(it.next());
    videos.sort();
    for (const QString &video : videos) {
        day.videoFiles.append(QFileInfo(video));
        day.indexFiles.append(QFileInfo(QString(video).replace(".ztvideo", ".ztseek")));
    }
    day.ok = !videos.isEmpty();
    return day;
}

} // namespace

SampleDay sampleDay(const QStringList &generatorArgs)
{
    const QString key =
        QCryptographicHash::hash(generatorArgs.join('\n').toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString base = QString(VZ_BINARY_DIR) + "/test-exports";
    const QString done = base + "/" + key;
    const QString root = done + "/mirevo_0000-0000-0000-0001";
    if (QFileInfo::exists(done + "/ready"))
        return listDay(root);

    QDir().mkpath(base);
    QTemporaryDir work(base + "/tmp-XXXXXX");
    work.setAutoRemove(true);
    QStringList args{"--out", work.path(), "--write-settings", work.path() + "/deployment.ini", "--cameras", "1",
                     "--alarms", "0", "--tags", "0", "--threads", "2"};
    args += generatorArgs;
    QByteArray output;
    if (testsupport::runProgram(testsupport::builtProgram("tools/vz-sample-export"), args, &output) != 0) {
        qWarning("sample export failed: %s", output.constData());
        return {};
    }
    QFile ready(work.path() + "/ready");
    ready.open(QIODevice::WriteOnly);
    ready.close();
    // Another test process may have finished the same export first: then
    // its copy is used and ours goes with the temporary folder.
    if (QDir().rename(work.path(), done))
        work.setAutoRemove(false);
    return listDay(root);
}
