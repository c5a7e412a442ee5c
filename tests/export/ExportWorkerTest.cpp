// The encoded export worker on generated recordings: ranges across files
// and gaps, formats, sound, stop and every way it can fail.
#include "export/encode/ff_export.h"

#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/Pitch.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tools/SampleMarker.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

struct Outcome
{
    int endings = 0;
    QList<int> errors;
    int encoded = 0;
    QList<int> percents;
};

QList<QFileInfo> videoFiles(const testsupport::SampleExport &ex, int camera = 1)
{
    QList<QFileInfo> files;
    for (const auto &r : ex.days[0].recordingsOf(camera))
        files << QFileInfo(r.video);
    return files;
}

struct Job
{
    QList<QFileInfo> files;
    QString begin, end;
    QString output;
    QString encoder = "H264";
    bool audio = false;
    bool overlay = false;
};

// Runs the worker to its end; the queued signals are delivered afterwards
// on the test's thread.
Outcome runExport(const Job &job, const std::function<void(ff_export &, const Outcome &)> &whileRunning = {})
{
    ff_export worker;
    worker.setFileList(job.files);
    worker.setBeginTime(job.begin);
    worker.setEndTime(job.end);
    worker.setStreamId("1");
    worker.setCameraNames({{1, "Entrée"}});
    worker.configure(job.output, job.encoder, job.overlay, "normal");
    worker.setAudioEnabled(job.audio);
    Outcome outcome;
    QObject receiver;
    QObject::connect(&worker, &ff_export::endingsignal, &receiver, [&] { ++outcome.endings; });
    QObject::connect(&worker, &ff_export::error, &receiver, [&](int code) { outcome.errors << code; });
    QObject::connect(&worker, &ff_export::frame_downloaded_encoded, &receiver, [&] { ++outcome.encoded; });
    QObject::connect(&worker, &ff_export::valueChanged, &receiver, [&](int p) { outcome.percents << p; });
    worker.start();
    if (whileRunning)
        whileRunning(worker, outcome);
    EXPECT_TRUE(testsupport::waitUntil([&] { return worker.isFinished(); }, std::chrono::seconds(120)));
    QCoreApplication::sendPostedEvents();
    return outcome;
}

std::optional<samplemarker::Marker> markerOf(const QString &path, int index, const QString &work)
{
    const QImage picture = testsupport::decodePicture(path, index, work);
    if (picture.isNull())
        return std::nullopt;
    return samplemarker::decodeBgra(picture.constBits(), picture.width(), picture.height(),
                                    int(picture.bytesPerLine()));
}

// The file's sound as 16 kHz mono samples.
QByteArray monoSamples(const QString &file)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", file, "-vn", "-f", "s16le", "-ac", "1", "-ar", "16000", "-"});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// Pitch of the middle half of second k of 16 kHz mono samples, from its zero
// crossings; 0 when the samples end before.
double pitchOfSecond(const QByteArray &pcm, int k)
{
    if ((qsizetype(k) * 16000 + 12000) * 2 > pcm.size())
        return 0;
    return testsupport::zeroCrossingPitch(pcm, 1, 16000, qsizetype(k) * 16000 + 4000, qsizetype(k) * 16000 + 12000);
}

// The tone recorded in a second of a recording (-1 when it has none).
int toneOf(const testsupport::SampleRecording &r, int second)
{
    for (const auto &b : r.audioBlocks) {
        if (b.second == second)
            return b.frequency;
    }
    return -1;
}

class ExportWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex().ok) << ex().error.toStdString();
        ASSERT_TRUE(out.isValid());
    }
    static const testsupport::SampleExport &ex() { return testsupport::sharedSampleExport(); }
    int fileNumber(int recording) const { return ex().days[0].recordingsOf(1)[recording].fileNumber; }
    QTemporaryDir out;
};

TEST_F(ExportWorkerTest, RangesAcrossFilesAndAGapInEveryFormat)
{
    struct Row
    {
        const char *name;
        const char *encoder;
        const char *extension;
        const char *probed;
        const char *begin, *end;
        bool audio;
        int firstRecording, firstFrame, lastRecording, lastFrame;
    };
    // 25 fps with a key frame every second: a range opens on its first
    // second and holds the first picture at or after its end.
    const Row rows[] = {
        {"H264AcrossTheGapWithSound", "H264", ".mp4", "h264", "100158", "100302", true, 1, 1450, 2, 50},
        {"MjpegAcrossTwoFiles", "MJPEG", ".avi", "mjpeg", "100058", "100102", false, 0, 1450, 1, 50},
        {"H265WithSound", "h265", ".mp4", "hevc", "100010", "100012", true, 0, 250, 0, 300},
        {"Vp9", "vp9", ".webm", "vp9", "100010", "100012", false, 0, 250, 0, 300},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Job job{videoFiles(ex()), row.begin, row.end, out.filePath(QString(row.name) + row.extension),
                row.encoder,      row.audio};
        const Outcome outcome = runExport(job);
        EXPECT_EQ(outcome.endings, 1);
        EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.first();
        const int expected = (row.lastRecording == row.firstRecording ? row.lastFrame - row.firstFrame
                                                                      : 1500 - row.firstFrame + row.lastFrame) +
                             1;
        EXPECT_EQ(outcome.encoded, expected);
        ASSERT_FALSE(outcome.percents.isEmpty());
        EXPECT_LE(outcome.percents.last(), 100);

        const auto info = testsupport::probeMedia(job.output);
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        const testsupport::ProbedStream *video = info.stream("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codec, row.probed);
        EXPECT_EQ(video->width, ex().width);
        EXPECT_EQ(video->height, ex().height);
        EXPECT_EQ(video->frames, expected);
        EXPECT_EQ(info.count("audio"), row.audio ? 1 : 0);
        if (row.audio) {
            // The sound starts with the first picture and ends with the last.
            EXPECT_NEAR(info.stream("audio")->duration, video->duration > 0 ? video->duration : info.duration, 0.25);
        }
        const auto first = markerOf(job.output, 0, out.path());
        const auto last = markerOf(job.output, expected - 1, out.path());
        ASSERT_TRUE(first && last);
        EXPECT_EQ(*first, (samplemarker::Marker{fileNumber(row.firstRecording), row.firstFrame}));
        EXPECT_EQ(*last, (samplemarker::Marker{fileNumber(row.lastRecording), row.lastFrame}));
    }
}

TEST_F(ExportWorkerTest, OutputStartsAtTheFirstKeyFrameOfTheRange)
{
    const auto &sparse = testsupport::sharedSampleExport({"--gop", "50"});
    ASSERT_TRUE(sparse.ok);
    Job job{videoFiles(sparse), "100001", "100003", out.filePath("gop.avi"), "MJPEG"};
    const Outcome outcome = runExport(job);
    EXPECT_EQ(outcome.endings, 1);
    // 10:00:01 is no key frame: the export opens at 10:00:02.
    EXPECT_EQ(outcome.encoded, 26);
    const auto first = markerOf(job.output, 0, out.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame, 50);
}

TEST_F(ExportWorkerTest, StopInTheMiddleFinishesTheFileWithTheFramesSoFar)
{
    Job job{videoFiles(ex()), "100000", "100300", out.filePath("stopped.mp4")};
    const Outcome outcome = runExport(job, [](ff_export &worker, const Outcome &) {
        // Stop once the file has some pictures in it.
        testsupport::waitUntil([&] { return QFileInfo(worker.outputPath()).size() > 20000; });
        worker.set_stop();
    });
    EXPECT_EQ(outcome.endings, 1);
    EXPECT_TRUE(outcome.errors.isEmpty());
    const auto info = testsupport::probeMedia(job.output);
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    EXPECT_GT(info.stream("video")->frames, 0);
    EXPECT_LT(info.stream("video")->frames, 3000);
}

TEST_F(ExportWorkerTest, FailuresEndWithTheirCodeAndNoFileUnderTheOutputName)
{
    {
        SCOPED_TRACE("UnknownEncoder");
        Job job{videoFiles(ex()), "100000", "100001", out.filePath("bad.mp4"), "no-such-encoder"};
        const Outcome outcome = runExport(job);
        EXPECT_EQ(outcome.errors, QList<int>{-5});
        EXPECT_EQ(outcome.endings, 0);
        EXPECT_FALSE(QFile::exists(job.output));
    }
    {
        SCOPED_TRACE("RangeInTheGap");
        Job job{videoFiles(ex()), "100210", "100220", out.filePath("gap.mp4")};
        const Outcome outcome = runExport(job);
        EXPECT_EQ(outcome.errors, QList<int>{-10});
        EXPECT_FALSE(QFile::exists(job.output));
    }
    {
        SCOPED_TRACE("FullDisk");
        Job job{videoFiles(ex()), "100000", "100005", out.filePath("full.avi"), "MJPEG"};
        Outcome outcome;
        {
            testsupport::FileSizeLimit limit(30000);
            ASSERT_TRUE(limit.active);
            outcome = runExport(job);
        }
        EXPECT_EQ(outcome.errors, QList<int>{-9});
        EXPECT_EQ(outcome.endings, 0);
        EXPECT_FALSE(QFile::exists(job.output));
    }
}

TEST_F(ExportWorkerTest, UnreadableRecordingKeepsTheFramesUnderAnIncompleteName)
{
    const auto truncated = testsupport::makeSampleExport({"--truncate"});
    ASSERT_TRUE(truncated.ok);
    const QList<QFileInfo> files = videoFiles(truncated, 2);
    Job job{files, "100320", "100400", out.filePath("cut.avi"), "MJPEG"};
    const Outcome outcome = runExport(job);
    EXPECT_EQ(outcome.errors, QList<int>{-14});
    EXPECT_EQ(outcome.endings, 0);
    EXPECT_FALSE(QFile::exists(job.output));
    const QString kept = ff_export::incompletePath(job.output);
    EXPECT_EQ(kept, out.filePath("cut_incomplet.avi"));
    EXPECT_TRUE(testsupport::probeMedia(kept).ok);
}

// Each recording's sound runs a little past its end (its encoder's delay):
// across the crossing the muxer still gets a sound stream that never runs
// back, and the sound lasts as long as the pictures.
TEST_F(ExportWorkerTest, SoundAcrossAFileCrossingIsWholeAndNeverRunsBack)
{
    Job job{videoFiles(ex()), "100059", "100159", out.filePath("crossing.mp4"), "H264", true};
    testsupport::LogCapture log;
    const Outcome outcome = runExport(job);
    ASSERT_EQ(outcome.endings, 1);
    EXPECT_FALSE(log.has("packet refused"));
    const auto info = testsupport::probeMedia(job.output);
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    const testsupport::ProbedStream *video = info.stream("video");
    const testsupport::ProbedStream *audio = info.stream("audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->frames, 60 * 25 + 1);
    // One AAC packet of 1024 samples.
    EXPECT_NEAR(audio->duration, video->duration, 1024.0 / audio->sampleRate);
}

TEST_F(ExportWorkerTest, StopBetweenStartAndTheFirstFrameIsKept)
{
    // A minute to export, stopped at once after start(): most often before
    // the thread body has begun. The stop holds wherever it lands.
    Job job{videoFiles(ex()), "100000", "100059", out.filePath("early.avi"), "MJPEG"};
    const Outcome outcome = runExport(job, [](ff_export &worker, const Outcome &) { worker.set_stop(); });
    EXPECT_EQ(outcome.endings, 1);
    EXPECT_TRUE(outcome.errors.isEmpty());
    EXPECT_LT(outcome.encoded, 25);
}

// The sanitizer runtime loaded into this program, which a child must preload
// first (the runtime insists on coming first); empty when it is linked in.
QString sanitizerRuntime()
{
    QString found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const QString name = QString::fromLocal8Bit(info->dlpi_name);
            if (!name.contains("libasan.so"))
                return 0;
            *static_cast<QString *>(data) = name;
            return 1;
        },
        &found);
    return found;
}

// Runs the current test again in a child of this program with
// tests/export/HoldOpen.c preloaded, holding back the first open of held for
// reading; the gate FIFO lets it go. The child has the same sanitizers, so a
// touch of freed memory or a leak fails it.
void runWithHeldOpen(const QString &held, const QStringList &env)
{
    QTemporaryDir dir;
    const QString gate = dir.filePath("gate");
    ASSERT_EQ(mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList preload{VZ_HOLD_OPEN_LIBRARY};
    if (!sanitizerRuntime().isEmpty())
        preload.prepend(sanitizerRuntime());
    environment.insert("LD_PRELOAD", preload.join(':'));
    environment.insert("VZ_HOLD_OPEN_FILE", held);
    environment.insert("VZ_HOLD_OPEN_GATE", gate);
    for (const QString &pair : env)
        environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(240000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    EXPECT_TRUE(ended);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// A reader held back by a slow open of the range's second file outlives the
// export that is stopped and destroyed meanwhile; when the open goes on, the
// reader must neither fill the freed queue nor be left behind.
TEST(ExportWorkerHeldReader, StoppedExportLetsGoOfAReaderHeldBackByASlowOpen)
{
    const QString gate = qEnvironmentVariable("VZ_HOLD_OPEN_GATE");
    if (gate.isEmpty()) {
        const auto &ex = testsupport::sharedSampleExport();
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const auto recordings = ex.days[0].recordingsOf(1);
        runWithHeldOpen(recordings[1].video, {"VZ_HELD_EXPORT_FILES=" + recordings[0].video + "\n" +
                                              recordings[1].video});
        return;
    }
    QList<QFileInfo> files;
    for (const QString &path : qEnvironmentVariable("VZ_HELD_EXPORT_FILES").split('\n'))
        files << QFileInfo(path);
    auto worker = std::make_unique<ff_export>();
    worker->setFileList(files);
    worker->setBeginTime("100058");
    worker->setEndTime("100102");
    worker->setStreamId("1");
    worker->configure(QFileInfo(gate).path() + "/held.avi", "MJPEG", false, "normal");
    worker->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(gate + ".held"); }, std::chrono::seconds(120)));
    // As the export row does: stop, then let go of the worker.
    worker->set_stop();
    worker.reset();
    testsupport::LogCapture log;
    const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return log.has("[INFO] ZTAudioVideo file reader :: destruct");
        },
        std::chrono::seconds(60)));
}

} // namespace

// The sound is in step with the pictures across a file boundary: second k
// of the file sounds the tone recorded at the time of its pictures (the
// tones change every second, so a shift of one second shows).
TEST_F(ExportWorkerTest, SoundIsInStepWithThePictures)
{
    Job job{videoFiles(ex()), "100050", "100130", out.filePath("sound.mp4"), "H264", true};
    const Outcome outcome = runExport(job);
    ASSERT_EQ(outcome.endings, 1);
    const QByteArray pcm = monoSamples(job.output);
    const auto recordings = ex().days[0].recordingsOf(1);
    for (int k : {0, 3, 9, 10, 11, 25, 39}) {
        SCOPED_TRACE(k);
        const int tone = k < 10 ? toneOf(recordings[0], 50 + k) : toneOf(recordings[1], k - 10);
        ASSERT_GT(tone, 0);
        EXPECT_NEAR(pitchOfSecond(pcm, k), tone, 8.0);
    }
}
