// The recording file reader as the encoded export runs it: a thread that
// decodes generated recordings into the consumer's queue.
#include "recordings/reading/ZTAudioVideoFileReader.h"

#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tools/SampleMarker.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using testsupport::SampleExport;
using testsupport::SampleRecording;

namespace {

// Light export: 5 pictures a second, key frame every second; cameras 1 and
// 2 at 10:00, 10:01 and 10:03 (10:02 is a gap).
const QStringList kLight{"--fps", "5", "--gop", "5", "--no-audio", "--alarms", "0", "--tags", "0"};

// The additions follow the light options, so a test names only what differs from them.
QStringList lightWith(const QStringList &more)
{
    return kLight + more;
}

// Copy of what the checks need from a frame, so the frame itself can be freed as soon as it is
// taken. A field left at -1 shows up as a mismatch.
struct Received
{
    int id = -1;
    QString stamp;
    QString overlay;
    bool key = false;
    int width = 0, height = 0, format = -1;
    // Stays empty when the frame carries no picture; expectFrames() stops on an empty one before
    // looking inside.
    std::optional<samplemarker::Marker> marker;
};

// The consumer side of the export: a queue, its mutex, and a loop that
// takes frames from the front until the reader has finished.
struct Consumer
{
    // Holds raw pointers that the queue owns until takeFrontFrame() hands one out; the destructor
    // frees what is left.
    FrameQueue queue;
    QMutex mutex;
    std::vector<Received> received;
    // Highest length seen by queued(). It is sampled on the consumer's side, so a peak between two
    // calls goes unnoticed.
    size_t largestQueue = 0;

    // Call before reader.start(), since the reading thread works on this queue under this mutex.
    // The reader is given their addresses, so the consumer has to outlive the read.
    void attach(ZTAudioVideoFileReader &reader, int limit)
    {
        reader.setOutputQueue(&queue);
        reader.outputMutex = &mutex;
        reader.setMaxQueueSize(limit);
    }

    // Takes ownership: the frame is freed on return, so its values and the marker in its luma
    // plane have to be read here.
    void take(std::unique_ptr<Frame> frame)
    {
        Received r;
        r.id = frame->get_frame_id();
        r.stamp = QString::fromUtf8(frame->get_timestamp());
        r.overlay = frame->get_drawoverlay();
        r.key = frame->get_is_keyframe();
        r.width = frame->get_width();
        r.height = frame->get_height();
        r.format = frame->get_pix_fmt();
        const AVFrame *picture = frame->get_avframe();
        if (picture)
            r.marker =
                samplemarker::decodeLuma(picture->data[0], picture->width, picture->height, picture->linesize[0]);
        received.push_back(r);
    }

    // Locks because the reader's thread changes the queue meanwhile. Each call also updates
    // largestQueue, so polling this in waitUntil() counts towards the peak.
    size_t queued()
    {
        QMutexLocker lock(&mutex);
        largestQueue = std::max(largestQueue, queue.size());
        return queue.size();
    }

    // Runs on the calling thread and returns once the reader has finished and the queue is empty.
    // A positive msPerFrame pauses after each frame and so plays a consumer slower than the
    // decoder.
    void drain(ZTAudioVideoFileReader &reader, int msPerFrame = 0)
    {
        for (;;) {
            queued();
            if (std::unique_ptr<Frame> frame = takeFrontFrame(queue, mutex)) {
                take(std::move(frame));
                if (msPerFrame > 0)
                    QThread::msleep(msPerFrame);
                continue;
            }
            // The queue was empty a moment ago, but the reader may have added its last frames and
            // ended since then. After isFinished() nothing more can arrive, so this second
            // emptying is final; without it those frames would be missed.
            if (reader.isFinished()) {
                while (std::unique_ptr<Frame> rest = takeFrontFrame(queue, mutex))
                    take(std::move(rest));
                return;
            }
            QThread::msleep(2);
        }
    }

    // Frees the frames a test leaves behind, such as the two after a stop. It takes no lock, so
    // the reading thread must have ended by now.
    ~Consumer()
    {
        for (Frame *frame : queue)
            std::unique_ptr<Frame> owned(frame);
    }
};

QList<QFileInfo> videoFiles(const QList<SampleRecording> &recordings)
{
    QList<QFileInfo> files;
    for (const SampleRecording &r : recordings)
        files << QFileInfo(r.video);
    return files;
}

CameraNameTable cameraTable(const SampleExport &ex)
{
    CameraNameTable names;
    for (auto it = ex.cameras.cbegin(); it != ex.cameras.cend(); ++it)
        names.insert(it.key(), it.value());
    return names;
}

// The entries of one stream of a recording, in stream order.
QList<testsupport::SampleFrame> streamFrames(const SampleRecording &r, const QString &stream)
{
    QList<testsupport::SampleFrame> out;
    for (const testsupport::SampleFrame &f : r.frames) {
        // Positions in the result count this stream alone, which is what the ranges of Expected
        // refer to even when two streams are interleaved in the file.
        if (f.stream == stream)
            out << f;
    }
    return out;
}

// A run of pictures from one recording. The numbers are positions in the list from streamFrames()
// and have to lie within it, as expectFrames() does not check them.
struct Expected
{
    // Not owned: the recording has to live until expectFrames() returns.
    const SampleRecording *recording;
    int first, last; // frame numbers, inclusive
};

// Walks the ranges in order with one counter n, which is both the place in received and the
// expected frame id. Ids therefore have to run on from 0 across file borders instead of starting
// again with each file.
void expectFrames(const std::vector<Received> &received, const QList<Expected> &expected, const QString &stream,
                  const QString &camera, int width)
{
    size_t n = 0;
    for (const Expected &e : expected) {
        const QList<testsupport::SampleFrame> frames = streamFrames(*e.recording, stream);
        for (int k = e.first; k <= e.last; ++k, ++n) {
            // Guards the access to received below. A failed ASSERT leaves only this helper; the
            // calling test goes on.
            ASSERT_LT(n, received.size()) << "missing frame " << k << " of " << e.recording->base.toStdString();
            const Received &r = received[n];
            EXPECT_EQ(r.id, static_cast<int>(n));
            EXPECT_EQ(r.stamp, frames[k].stamp);
            EXPECT_EQ(r.key, frames[k].key);
            EXPECT_EQ(r.overlay, camera);
            EXPECT_EQ(r.width, width);
            EXPECT_EQ(r.format, AV_PIX_FMT_YUV420P);
            ASSERT_TRUE(r.marker.has_value()) << "frame id " << n;
            // The marker is drawn into the picture itself, so it proves which data was decoded
            // even if stamp and key flag, which come with the index entry, look right.
            EXPECT_EQ(r.marker->file, e.recording->fileNumber);
            EXPECT_EQ(r.marker->frame, frames[k].frame);
        }
    }
    // The loop finds missing frames; this finds surplus ones after the last range.
    EXPECT_EQ(received.size(), n);
}

} // namespace

// 10:00:30 to 10:03:10 over the files of 10:00, 10:01 and (after the gap)
// 10:03: from the first entry at or after the begin to the first at or after
// the end, which is included.
TEST(ZTAudioVideoFileReaderThread, ReadsARangeAcrossFilesAndAGap)
{
    const SampleExport &ex = testsupport::sharedSampleExport(kLight);
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const QList<SampleRecording> rec = ex.days[0].recordingsOf(1);
    ASSERT_EQ(rec.size(), 3);

    // At 5 pictures a second, 10:00:30 is entry 30 * 5 = 150 of the first file, and 10:03:10 is
    // entry 10 * 5 = 50 of the third.
    ZTAudioVideoFileReader reader(videoFiles(rec), "1", "100030", "100310");
    reader.setCameraNames(cameraTable(ex));
    Consumer consumer;
    consumer.attach(reader, 30);
    reader.start();
    consumer.drain(reader);

    // 150 pictures from the first file, 300 from the second and 51 from the third, 501 in all.
    expectFrames(consumer.received, {{&rec[0], 150, 299}, {&rec[1], 0, 299}, {&rec[2], 0, 50}}, "1", "Entrée",
                 ex.width);
    EXPECT_EQ(reader.readResult(), ZTAudioVideoFileReader::ReadResult::Complete);
    // Matches the 51 pictures taken from the last file, not the 501 of the whole read.
    EXPECT_EQ(reader.frameCount(), 51);
    EXPECT_GT(reader.getFps(), 4.0);
    EXPECT_LE(consumer.largestQueue, 30u);
}

TEST(ZTAudioVideoFileReaderThread, RangeOutsideEveryFileReadsNothing)
{
    const SampleExport &ex = testsupport::sharedSampleExport(kLight);
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    testsupport::LogCapture log;
    ZTAudioVideoFileReader reader(videoFiles(ex.days[0].recordingsOf(1)), "1", "110000", "110500");
    // Atomic because the slot runs on the reading thread while the test thread reads the count.
    std::atomic<int> noEntries{0};
    // The direct connection is needed: the reader object belongs to the test thread, which runs no
    // event loop here, so a queued call would not be delivered.
    QObject::connect(
        &reader, &ZTAudioVideoFileReader::error, &reader, [&](int code) { noEntries += code == -10; },
        Qt::DirectConnection);
    Consumer consumer;
    consumer.attach(reader, 30);
    reader.start();
    consumer.drain(reader);
    EXPECT_TRUE(consumer.received.empty());
    EXPECT_GE(noEntries.load(), 1);
    EXPECT_TRUE(log.has("[ERROR] ZTAudioVideo file reader :: init displayer for stream :: failed to read SEEK file"));
    // Finding no entry in the range is reported through error(), yet the read itself still counts
    // as complete.
    EXPECT_EQ(reader.readResult(), ZTAudioVideoFileReader::ReadResult::Complete);
}

TEST(ZTAudioVideoFileReaderThread, SelectsTheStreamAndAdoptsTheDetectedId)
{
    const SampleExport &ex = testsupport::sharedSampleExport(lightWith({"--interleave", "2", "--cameras", "1"}));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    // Copied, because the list it comes from is a temporary.
    const SampleRecording first = ex.days[0].recordingsOf(1)[0];
    // The range flag runs over the entries of both streams: the main
    // stream's picture at 10:00:02 closes the range before the second
    // stream's picture of the same moment.
    struct Row
    {
        const char *requested;
        const char *used;
        int width;
        int last;
    };
    // The end lies 2 s in, at entry 2 * 5 = 10. Stream 1 includes that entry, giving 0 to 10;
    // stream 2 has its own entry 10 after the closing one and ends at 9. Id 9 does not exist in
    // the file, so the reader falls back to stream 1.
    for (const Row &row : {Row{"2", "2", ex.width / 2, 9}, Row{"9", "1", ex.width, 10}}) {
        SCOPED_TRACE(row.requested);
        testsupport::LogCapture log;
        ZTAudioVideoFileReader reader({QFileInfo(first.video)}, row.requested, "100000", "100002");
        reader.setCameraNames(cameraTable(ex));
        Consumer consumer;
        consumer.attach(reader, 30);
        reader.start();
        consumer.drain(reader);
        expectFrames(consumer.received, {{&first, 0, row.last}}, row.used, "Entrée", row.width);
        EXPECT_EQ(reader.streamId(), row.used);
        // Checked both ways: the message has to appear for id 9 and has to be absent for id 2.
        EXPECT_EQ(log.has("[INFO] ZTAudioVideo file reader :: Read Seek File :: ID STREAM NOT FOUND set it to 1"),
                  QString(row.requested) == "9");
    }
}

TEST(ZTAudioVideoFileReaderThread, SlowConsumerNeverSeesMoreThanTheLimit)
{
    const SampleExport &ex = testsupport::sharedSampleExport(kLight);
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording first = ex.days[0].recordingsOf(1)[0];
    ZTAudioVideoFileReader reader({QFileInfo(first.video)}, "1", "100000", "100004");
    Consumer consumer;
    consumer.attach(reader, 3);
    reader.start();
    // Let the queue fill before taking anything; otherwise a quick consumer might never see it
    // reach the limit.
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.queued() == 3; }));
    consumer.drain(reader, 20);
    EXPECT_EQ(consumer.largestQueue, 3u);
    // 4 s * 5 = 20 pictures, plus the one at the end time, which is included.
    EXPECT_EQ(consumer.received.size(), 21u);
    EXPECT_EQ(reader.readResult(), ZTAudioVideoFileReader::ReadResult::Complete);
}

TEST(ZTAudioVideoFileReaderThread, StopEndsAReadWaitingOnAFullQueue)
{
    const SampleExport &ex = testsupport::sharedSampleExport(kLight);
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    testsupport::LogCapture log;
    // Without times the files are read whole, far more than two pictures, so the reader is bound
    // to meet the full queue.
    ZTAudioVideoFileReader reader(videoFiles(ex.days[0].recordingsOf(1)), "1");
    Consumer consumer;
    consumer.attach(reader, 2);
    reader.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return consumer.queued() == 2; }));
    reader.stop();
    // The time limit turns a thread that never wakes into a failed test instead of a hanging one.
    ASSERT_TRUE(reader.wait(10000));
    // Stopping neither adds a frame nor clears the queue; the consumer's destructor frees these
    // two.
    EXPECT_EQ(consumer.queued(), 2u);
    EXPECT_EQ(reader.readResult(), ZTAudioVideoFileReader::ReadResult::Stopped);
    EXPECT_TRUE(log.has("[INFO] ZTAudioVideo file reader :: stop"));
}

// Reads that end early are told apart from complete ones: a data file cut
// short, an index that claims more bytes than the data file holds, and an
// index missing in the middle of the list.
TEST(ZTAudioVideoFileReaderThread, IncompleteReadsAreReported)
{
    enum class Damage { TruncatedData, SizesTripled, LastSizeABillion, MissingIndex };
    struct Row
    {
        const char *name;
        Damage damage;
    };
    const Row rows[] = {
        {"data file cut to half", Damage::TruncatedData},
        {"every size tripled", Damage::SizesTripled},
        {"last size a billion bytes", Damage::LastSizeABillion},
        {"index of the middle file missing", Damage::MissingIndex},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets an export of its own, since the damage is done to the files and would
        // spoil a shared one.
        const SampleExport ex = testsupport::makeSampleExport(lightWith({"--cameras", "1", "--truncate"}));
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const QList<SampleRecording> rec = ex.days[0].recordingsOf(1);
        ASSERT_EQ(rec.size(), 3);
        QList<QFileInfo> files = videoFiles(rec);
        int expectedFrames = 0;
        const SampleRecording &last = rec[2];
        if (row.damage == Damage::TruncatedData) {
            ASSERT_GT(last.truncatedTo, 0);
            // The first two files are whole, 300 pictures each. From the cut one, only entries
            // whose last byte still lies within the file count.
            expectedFrames = 600;
            for (const testsupport::SampleFrame &f : last.frames)
                expectedFrames += f.offset + f.size <= last.truncatedTo ? 1 : 0;
        } else {
            // The index of the first file is rewritten; the other files are
            // not read.
            QFile index(rec[0].videoIndex);
            ASSERT_TRUE(index.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = index.readAll().split('\n');
            index.close();
            if (row.damage == Damage::MissingIndex) {
                ASSERT_TRUE(QFile::remove(rec[1].videoIndex));
                // Only the first file is delivered: the read ends at the missing index and does
                // not skip on to the third file.
                expectedFrames = 300;
            }
            for (int i = 0; i < lines.size(); ++i) {
                QList<QByteArray> fields = lines[i].split(':');
                // Leaves short lines alone, such as the empty piece that split() yields after a
                // final line break; join() then restores that break.
                if (fields.size() < 6)
                    continue;
                if (row.damage == Damage::SizesTripled)
                    fields[5] = QByteArray::number(fields[5].toLongLong() * 3);
                if (row.damage == Damage::LastSizeABillion && i == 299) {
                    fields[5] = "1000000000";
                    expectedFrames = 299;
                }
                lines[i] = fields.join(':');
            }
            ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file object closes at the end of this block, so the new index is written out
            // before the reader opens it.
            index.write(lines.join('\n'));
        }
        testsupport::LogCapture log;
        ZTAudioVideoFileReader reader(files, "1");
        std::atomic<int> failures{0};
        QObject::connect(
            &reader, &ZTAudioVideoFileReader::readingFailed, &reader,
            [&](const QString &message) { failures += message.isEmpty() ? 0 : 1; }, Qt::DirectConnection);
        Consumer consumer;
        consumer.attach(reader, 30);
        reader.start();
        consumer.drain(reader);
        EXPECT_EQ(reader.readResult(), ZTAudioVideoFileReader::ReadResult::Failed);
        EXPECT_EQ(failures.load(), 1);
        // With tripled sizes the number of pictures that still come out is left open; the result
        // and the single message are what count.
        if (row.damage != Damage::SizesTripled) {
            EXPECT_EQ(static_cast<int>(consumer.received.size()), expectedFrames);
        }
        // A missing index is another way to fail than data that runs out, so the short read
        // message is not asked for there.
        if (row.damage != Damage::MissingIndex) {
            EXPECT_TRUE(log.has("read frame :: short read"));
        }
    }
}
