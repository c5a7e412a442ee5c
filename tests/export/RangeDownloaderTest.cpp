/*
 * Runs whole download jobs against local playback servers and checks the signals they emit, the
 * files they leave and the log. The fixture starts two servers and a temporary home once for the
 * suite; job() builds a worker, watch() gathers its signals in an Outcome, and the test then
 * starts it and waits. Signals must be connected before start(), and a job's thread can end before
 * its last signals are delivered, so tests wait for both. Raw jobs share one temporary file and
 * must run one after the other, while encode jobs may overlap.
 */
#include "export/download/ZTDownload_encode_data.h"

#include "app/base/Logging.h"
#include "app/base/UserFolder.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/PythonServer.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The servers are started with this key and the jobs send it, so the log check can search for it
// by value.
const QString kKey = QStringLiteral("s3cretPlaybackKey");
const QString kStart = QStringLiteral("20240506101500");

// Recordings of the playback server (tests/export/playback_server.py).
enum Camera { H264 = 1, Jpeg = 2, ClosesEarly = 3, Stalls = 4, NotFound = 5, HtmlPage = 6 };

// Extracts every entry of a zip with Python's zipfile into folder; the entry
// names in order, empty when the archive does not read.
QStringList extractZip(const QString &archive, const QString &folder)
{
    QByteArray out;
    // The script exits with an error when an entry fails its checksum, because of the assert on
    // testzip(), so a damaged archive also takes the empty return below.
    const int rc = testsupport::runProgram(
        "python3",
        {"-c",
         "import json, sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "assert z.testzip() is None\n"
         "z.extractall(sys.argv[2])\n"
         "print(json.dumps(z.namelist()))\n",
         archive, folder},
        &out);
    QStringList names;
    if (rc != 0)
        return names;
    for (const auto &name : QJsonDocument::fromJson(out).array())
        names << name.toString();
    return names;
}

// What one job has signalled so far. The lambdas of watch() write it in the test thread, so it
// needs no lock. A job counts as ended once it has given a finished or an error signal.
struct Outcome
{
    int finished = 0;
    QList<int> errors;
    int positions = 0;
    QString lastPosition, lastEnd;
    QStringList messages;
    bool ended() const { return finished + errors.size() > 0; }
};

class RangeDownloaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<QTemporaryDir>();
        // Kept so that TearDownTestSuite() can restore it: the variable belongs to the whole
        // process, and later suites would see the change.
        savedHome = qgetenv("HOME");
        // The work folder lives in the per-user folder under the home.
        qputenv("HOME", home->path().toUtf8());
        // userFolderPath() is asked after HOME has changed, so this makes the folder inside the
        // temporary home.
        QDir().mkpath(userFolderPath());
        server = std::make_unique<testsupport::PythonServer>(
            QString(VZ_SOURCE_DIR) + "/tests/export/playback_server.py", QStringList{"--key", kKey});
        // Started with a delay so that a stop can arrive while frames are still coming;
        // StopInTheMiddle is the one test that uses it.
        slowServer = std::make_unique<testsupport::PythonServer>(
            QString(VZ_SOURCE_DIR) + "/tests/export/playback_server.py",
            QStringList{"--key", kKey, "--delay-ms", "40"});
    }
    static void TearDownTestSuite()
    {
        server.reset();
        slowServer.reset();
        qputenv("HOME", savedHome);
        home.reset();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, so no job is built for a
        // server without a port.
        ASSERT_TRUE(tmp.isValid());
        ASSERT_NE(server->port(), 0);
        ASSERT_NE(slowServer->port(), 0);
    }

    // Builds a job without starting it, so that the caller can still set the descriptor, the
    // archive path and the signal connections. The range begins at kStart and lasts duration
    // seconds; slow picks the delayed server.
    std::unique_ptr<ZTDownload_encode_data> job(int camera, const QString &format, const QString &output,
                                                int duration, bool slow = false)
    {
        const quint16 port = slow ? slowServer->port() : server->port();
        return std::make_unique<ZTDownload_encode_data>("http", "127.0.0.1", QString::number(port), kKey, kStart,
                                                        output, format, QString(), "Caméra", camera, 0, 1, duration);
    }

    // Connects the job's signals to an outcome that the test thread fills.
    std::shared_ptr<Outcome> watch(ZTDownload_encode_data *worker)
    {
        // Shared with the lambdas, which hold their own copies: a signal delivered after the
        // caller has dropped its pointer still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        // context lives in the test thread, so Qt queues the signals of the job's thread and runs
        // the lambdas when the test processes events, as it does while waiting.
        QObject::connect(worker, &ZTDownload_encode_data::finished, &context, [outcome] { ++outcome->finished; });
        QObject::connect(worker, &ZTDownload_encode_data::error, &context,
                         [outcome](int code) { outcome->errors << code; });
        QObject::connect(worker, &ZTDownload_encode_data::generic_message, &context,
                         [outcome](const QString &m) { outcome->messages << m; });
        QObject::connect(worker, &ZTDownload_encode_data::frame_downloaded_encoded, &context,
                         [outcome](const QString &current, const QString &end) {
                             ++outcome->positions;
                             outcome->lastPosition = current;
                             outcome->lastEnd = end;
                         });
        return outcome;
    }

    std::shared_ptr<Outcome> runToEnd(ZTDownload_encode_data *worker, std::chrono::milliseconds timeout = 60s)
    {
        auto outcome = watch(worker);
        worker->start();
        // EXPECT and not ASSERT, as gtest's fatal checks cannot be used in a function that returns
        // a value; after a timeout the outcome is still returned.
        EXPECT_TRUE(testsupport::waitUntil([&] { return worker->isFinished(); }, timeout));
        // Queued signals of the job's last moments.
        testsupport::waitUntil([&] { return outcome->ended(); }, 2s);
        return outcome;
    }

    QString path(const QString &name) const { return tmp.filePath(name); }
    static QString base64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

    QTemporaryDir tmp;
    QObject context;
    static inline std::unique_ptr<QTemporaryDir> home;
    static inline QByteArray savedHome;
    static inline std::unique_ptr<testsupport::PythonServer> server;
    static inline std::unique_ptr<testsupport::PythonServer> slowServer;
};

// 6 s at 10 frames a second: the frames from the start to the end, both
// included.
constexpr int kRangeSeconds = 6;
// 61 frames: one at each tenth of a second from 0.0 to 6.0.
constexpr int kRangeFrames = kRangeSeconds * 10 + 1;

TEST_F(RangeDownloaderTest, RawAndEncodedJobsEndInAPackage)
{
    struct Case
    {
        const char *name;
        const char *folder; // with blanks: they stay in folders
        int camera;
        QString format;
        QString output;     // blanks: the remuxer writes under "_"
        QString videoEntry; // the video's name in the package
        QString codec;
    };
    // In raw jobs the blanks of the file name become underscores, as in plage_camera_1.mp4, and
    // the recording's own codec stays: mjpeg for the JPEG camera. The encoded job keeps blanks and
    // accents. RAW DATA selects the raw path just as raw does.
    const Case cases[] = {
        {"raw H.264", "raw h264", H264, "raw", "plage camera 1.mp4", "plage_camera_1.mp4", "h264"},
        {"raw JPEG", "raw jpeg", Jpeg, "RAW DATA", "plage jpeg.mp4", "plage_jpeg.mp4", "mjpeg"},
        {"JPEG encoded with H.264", "plage encodée", Jpeg, "H264", "plage encodée.mp4", "plage encodée.mp4", "h264"},
    };
    testsupport::LogCapture log;
    std::vector<std::unique_ptr<ZTDownload_encode_data>> jobs;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const Case &c : cases) {
        const QString folder = path(c.folder);
        QDir().mkpath(folder);
        auto worker = job(c.camera, c.format, folder + "/" + c.output, kRangeSeconds);
        worker->setDescriptor(base64(QString("plage %1 ; caméra %2").arg(c.name).arg(c.camera)), folder + "/d.txt");
        worker->setArchivePath(folder + "/paquet.zip");
        outcomes.push_back(watch(worker.get()));
        jobs.push_back(std::move(worker));
    }
    // One at a time: the raw jobs share the work folder's temporary file.
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i]->start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return jobs[i]->isFinished(); }, 60s)) << cases[i].name;
        testsupport::waitUntil([&] { return outcomes[i]->ended(); }, 2s);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Case &c = cases[i];
        const Outcome &o = *outcomes[i];
        const QString folder = path(c.folder);
        EXPECT_EQ(o.finished, 1) << c.name;
        // Prints the remuxer's lines for a failed job, since the signals alone do not tell at
        // which step it stopped.
        if (o.finished != 1)
            for (const QString &line : log.lines())
                if (line.contains("Remux") || line.contains("Raw data"))
                    std::cerr << line.toStdString() << "\n";
        EXPECT_TRUE(o.errors.isEmpty()) << c.name << " " << o.errors.value(0);
        // One position is signalled for each frame, 61 here, and the last one equals the end:
        // 10:15:00 plus 6 seconds.
        EXPECT_EQ(o.positions, kRangeFrames) << c.name;
        EXPECT_EQ(o.lastPosition, "2024-05-06 10:15:06.000") << c.name;
        EXPECT_EQ(o.lastEnd, "2024-05-06 10:15:06.000") << c.name;
        EXPECT_EQ(o.messages.size(), 2) << c.name;

        const QString unpacked = folder + "/unpacked";
        ASSERT_EQ(extractZip(folder + "/paquet.zip", unpacked), QStringList({"d.txt", c.videoEntry})) << c.name;
        QFile descriptor(unpacked + "/d.txt");
        ASSERT_TRUE(descriptor.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(descriptor.readAll()), QString("plage %1 ; caméra %2\n").arg(c.name).arg(c.camera));
        const auto info = testsupport::probeMedia(unpacked + "/" + c.videoEntry);
        ASSERT_TRUE(info.ok) << c.name << " " << info.error.toStdString();
        const testsupport::ProbedStream *video = info.stream("video");
        ASSERT_NE(video, nullptr) << c.name;
        EXPECT_EQ(video->codec, c.codec) << c.name;
        EXPECT_EQ(video->frames, kRangeFrames) << c.name;
        EXPECT_EQ(video->width, 160) << c.name;
        // The loose files went into the package.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"paquet.zip"})) << c.name;
    }
    EXPECT_FALSE(QFile::exists(userFolderPath() + "/ZTDOWNLOAD/tmp.raw"));
    // The key travels in the request; the log sink masks it in every line.
    bool requestLogged = false;
    for (const QString &line : log.lines()) {
        // Without a request line in the log the key check could pass with nothing to check, so the
        // test insists on having seen one.
        if (line.contains("/cgi-bin/playback"))
            requestLogged = true;
        EXPECT_FALSE(redactSecrets(line).contains(kKey)) << line.toStdString();
    }
    EXPECT_TRUE(requestLogged);
}

// Each failure must give one error signal, no finished signal and no file. A raw job answers -1 to
// all four faults of the server. An encode job tells a missing recording (-10) from one that is
// too short (-14): 3 seconds make 3 * 10 + 1 = 31 frames, below the 50 it needs.
TEST_F(RangeDownloaderTest, ServerFailuresEndWithTheirCodeAndNoFile)
{
    struct Case
    {
        const char *name;
        int camera;
        QString format;
        int duration;
        int expected;
    };
    const Case cases[] = {
        {"raw, server closes early", ClosesEarly, "raw", kRangeSeconds, -1},
        {"raw, server stalls", Stalls, "raw", kRangeSeconds, -1},
        {"raw, 404", NotFound, "raw", kRangeSeconds, -1},
        {"raw, HTML page", HtmlPage, "raw", kRangeSeconds, -1},
        {"encode, 404", NotFound, "h264", kRangeSeconds, -10},
        {"encode, fewer than 50 frames", Jpeg, "h264", 3, -14},
    };
    // The encode jobs first, in parallel (the raw ones share the temporary
    // file and run one after the other meanwhile).
    std::vector<std::unique_ptr<ZTDownload_encode_data>> jobs;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const Case &c : cases) {
        auto worker = job(c.camera, c.format, path(QString(c.name) + ".mp4"), c.duration);
        worker->setDescriptor(base64("d"), path(QString(c.name) + ".txt"));
        worker->setArchivePath(path(QString(c.name) + ".zip"));
        outcomes.push_back(watch(worker.get()));
        jobs.push_back(std::move(worker));
    }
    for (size_t i = 0; i < jobs.size(); ++i)
        if (cases[i].format != "raw")
            jobs[i]->start();
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (cases[i].format != "raw")
            continue;
        jobs[i]->start();
        // Once the thread has ended, the next raw job may use the temporary file; the signals are
        // awaited in the loop after this one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return jobs[i]->isFinished(); }, 30s)) << cases[i].name;
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcomes[i]->ended(); }, 30s)) << cases[i].name;
        EXPECT_EQ(outcomes[i]->finished, 0) << cases[i].name;
        EXPECT_EQ(outcomes[i]->errors, QList<int>{cases[i].expected}) << cases[i].name;
    }
    // Covers the descriptor and the archive as well as the video, as all three paths lie in tmp.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList());
    EXPECT_FALSE(QFile::exists(userFolderPath() + "/ZTDOWNLOAD/tmp.raw"));
}

// The stream goes silent before the end of the range: after its empty waits
// the job ends with -10 and keeps a file of 50 frames or more; fewer make
// -14 and no file.
TEST_F(RangeDownloaderTest, StreamGoingSilentKeepsAFileOfFiftyFramesOrMore)
{
    struct Case
    {
        int frames;
        int expected;
        bool kept;
    };
    // 49 and 50 stand on either side of the limit. The 20 second range would hold 20 * 10 + 1 =
    // 201 frames, so all three streams stop short of its end.
    const Case cases[] = {{49, -14, false}, {50, -10, true}, {80, -10, true}};
    std::vector<std::unique_ptr<ZTDownload_encode_data>> jobs;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const Case &c : cases) {
        // Camera 100 + N of the server sends N frames of the 20 s range.
        jobs.push_back(job(100 + c.frames, "h264", path(QString("silent %1.mp4").arg(c.frames)), 20));
        outcomes.push_back(watch(jobs.back().get()));
        jobs.back()->start();
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.frames);
        ASSERT_TRUE(testsupport::waitUntil([&] { return jobs[i]->isFinished(); }, 90s));
        testsupport::waitUntil([&] { return outcomes[i]->ended(); }, 2s);
        EXPECT_EQ(outcomes[i]->finished, 0);
        EXPECT_EQ(outcomes[i]->errors, QList<int>{c.expected});
        // Positions count the frames received, so the job that keeps no file still reports its 49.
        EXPECT_EQ(outcomes[i]->positions, c.frames);
        const QString output = path(QString("silent %1.mp4").arg(c.frames));
        ASSERT_EQ(QFile::exists(output), c.kept);
        if (!c.kept)
            continue;
        const auto info = testsupport::probeMedia(output);
        ASSERT_TRUE(info.ok) << info.error.toStdString();
        EXPECT_EQ(info.stream("video")->frames, c.frames);
    }
}

TEST_F(RangeDownloaderTest, RefusedAtOnce)
{
    // An empty file is enough here: its existence alone gets the job refused.
    const QString archive = path("exists.zip");
    QFile existing(archive);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct Case
    {
        const char *name;
        int duration;
        QString archive;
        int expected;
    };
    const Case cases[] = {
        {"archive exists", kRangeSeconds, archive, -29},
        {"duration 0", 0, "", -13},
        {"negative duration", -5, "", -13},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so that the check for the remuxer's start line sees this
        // job alone.
        testsupport::LogCapture log;
        auto worker = job(Jpeg, "raw", path("v.mp4"), c.duration);
        worker->setArchivePath(c.archive);
        const auto outcome = runToEnd(worker.get(), 5s);
        EXPECT_EQ(outcome->errors, QList<int>{c.expected}) << c.name;
        EXPECT_EQ(outcome->finished, 0) << c.name;
        EXPECT_FALSE(log.has("[INFO] Raw data downloader :: start ztstream remuxer")) << c.name;
    }
}

TEST_F(RangeDownloaderTest, StopInTheMiddle)
{
    // Raw: what came is remuxed and packed like a whole range. Encode: the
    // user's stop is reported and the partial file removed. A stop given as
    // soon as the job is started, before its thread has run, is kept: nothing
    // is written and the stop is reported.
    struct Case
    {
        const char *name;
        QString format;
        int stopAfter;
        bool finished;
    };
    // The encode case stops after 55 frames, past the minimum of 50, so the missing file is due to
    // the stop and not to a stream that was too short. With 0 the wait below is over at once and
    // the stop follows directly on start().
    const Case cases[] = {
        {"raw", "raw", 10, true},
        {"encode", "h264", 55, false},
        {"rawAtOnce", "raw", 0, false},
        {"encodeAtOnce", "h264", 0, false},
    };
    for (const Case &c : cases) {
        auto worker = job(Jpeg, c.format, path(QString(c.name) + ".mp4"), 20, true);
        auto outcome = watch(worker.get());
        worker->start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->positions >= c.stopAfter; }, 30s)) << c.name;
        worker->set_stop_from_user();
        ASSERT_TRUE(testsupport::waitUntil([&] { return worker->isFinished(); }, 30s)) << c.name;
        testsupport::waitUntil([&] { return outcome->ended(); }, 2s);
        if (c.finished) {
            EXPECT_EQ(outcome->finished, 1) << c.name;
            const auto info = testsupport::probeMedia(path(QString(c.name) + ".mp4"));
            ASSERT_TRUE(info.ok) << c.name;
            // Frames go on arriving between the wait and the stop, so the count is checked as a
            // span: at least 10, and below the 20 * 10 + 1 = 201 of the whole range.
            EXPECT_GE(info.stream("video")->frames, c.stopAfter) << c.name;
            EXPECT_LT(info.stream("video")->frames, 201) << c.name;
        } else {
            EXPECT_EQ(outcome->errors, QList<int>{-34}) << c.name;
            EXPECT_FALSE(QFile::exists(path(QString(c.name) + ".mp4"))) << c.name;
        }
    }
}

TEST_F(RangeDownloaderTest, FullDiskIsReportedAndLeavesNoPackage)
{
    auto worker = job(Jpeg, "raw", path("full.mp4"), kRangeSeconds);
    worker->setDescriptor(base64("d"), path("d.txt"));
    worker->setArchivePath(path("full.zip"));
    std::shared_ptr<Outcome> outcome;
    {
        // Writing past 16 KiB fails while the block lasts, which plays the part of a full disk.
        // limit.active is checked because without a limit the job would simply succeed.
        testsupport::FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.active);
        outcome = runToEnd(worker.get());
    }
    EXPECT_EQ(outcome->finished, 0);
    EXPECT_EQ(outcome->errors.size(), 1);
    EXPECT_FALSE(QFile::exists(path("full.zip")));
}

} // namespace
