// A live multipart stream shown through the view's own display thread: the
// project's multipart test server on 127.0.0.1 sends the H.264 pictures of a
// generated recording, whose markers are read back from the painted view.
#include "display/DisplayFrameQueue.h"
#include "display/new_display_thread.h"
#include "media/ZTStreamParser.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MultipartServer.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"
#include "tools/SampleMarker.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

using namespace canvastest;
using testsupport::waitUntil;

namespace {

// The recording's pictures as a server sends them, one part per entry.
QList<MultipartServer::Part> recordingParts(const testsupport::SampleRecording &r, int count)
{
    QList<MultipartServer::Part> parts;
    QFile data(r.video);
    if (!data.open(QIODevice::ReadOnly))
        return parts;
    for (const testsupport::SampleFrame &f : r.frames) {
        if (parts.size() == count)
            break;
        data.seek(f.offset);
        parts.append({{{"Content-Type", "frame/h264"},
                       {"Timestamp", f.stamp.toLatin1()},
                       {"Fps", "25.00"},
                       {"Keyframe", f.key ? "1" : "0"}},
                      data.read(f.size)});
    }
    return parts;
}

std::optional<samplemarker::Marker> shownMarker(Canvas &view)
{
    const QRect picture = view.imageRect();
    if (picture.isEmpty())
        return std::nullopt;
    const QImage shown = grabImage(view).copy(picture);
    return samplemarker::decodeBgra(shown.constBits(), shown.width(), shown.height(), int(shown.bytesPerLine()));
}

bool holdsReplayMarker(new_display_thread &thread)
{
    QMutexLocker lock(&thread.queue().mutex());
    const FrameQueue &frames = thread.queue().frames();
    return std::any_of(frames.begin(), frames.end(),
                       [](const Frame *f) { return DisplayFrameQueue::isReplayMarker(*f); });
}

// Threads of this process, as the system counts them.
int processThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class LiveView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const testsupport::SampleExport &sample =
            testsupport::sharedSampleExport({"--cameras", "1", "--alarms", "0", "--tags", "0"});
        ASSERT_TRUE(sample.ok) << sample.error.toStdString();
        recording = sample.days.first().recordingsOf(1).first();
    }

    std::unique_ptr<Canvas> liveView(quint16 port, bool replay = false)
    {
        auto view = std::make_unique<Canvas>();
        view->resize(640, 360);
        view->setup_parameters("http", "127.0.0.1", QString::number(port), "-1", "/stream?cam=1&id=quai");
        view->setBufferMs(400);
        view->setLoop(replay);
        view->show();
        view->grab(); // the initial repaint starts the stream
        return view;
    }

    testsupport::SampleRecording recording;
};

TEST_F(LiveView, ShowsTheStreamPacedFromItsOwnThread)
{
    MultipartServer server(recordingParts(recording, 100), MultipartServer::End::Stall, 40);
    auto view = liveView(server.port());
    new_display_thread *thread = view->getDisplayThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->isRunning()) << "buffered: the thread paces";
    EXPECT_EQ(view->getDisplayName(), QStringLiteral("quai"));
    std::optional<samplemarker::Marker> marker;
    ASSERT_TRUE(waitUntil([&] {
        marker = view->status().firstFrameShown ? shownMarker(*view) : std::nullopt;
        return marker.has_value() && marker->frame > 10;
    }));
    EXPECT_EQ(marker->file, recording.fileNumber);
    EXPECT_EQ(view->codecWidth(), 320);
    EXPECT_EQ(view->codecHeight(), 180);
    QDir().mkpath(QStringLiteral(VZ_BINARY_DIR "/screenshots/display"));
    grabImage(*view).save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/live-stream.png"));
    // The markers move on: pictures keep coming, in order.
    const int seen = marker->frame;
    ASSERT_TRUE(waitUntil([&] {
        const auto next = shownMarker(*view);
        return next && next->frame > seen + 10;
    }));
}

TEST_F(LiveView, HiddenViewReceivesNothingUntilShownAgain)
{
    MultipartServer server(recordingParts(recording, 250), MultipartServer::End::Stall, 40);
    auto view = liveView(server.port());
    new_display_thread *thread = view->getDisplayThread();
    std::atomic<int> emitted{0};
    QObject::connect(thread, &new_display_thread::release_display_buf, thread, [&](AVBufferRef *) { ++emitted; },
                     Qt::DirectConnection);
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; }));
    view->hide();
    ASSERT_TRUE(thread->is_view_hidden());
    EXPECT_FALSE(thread->is_pause_requested()) << "a view that is not paused only hides";
    const int shown = emitted;
    const int consumed = view->status().deletedFrames;
    // The thread goes on consuming the stream without handing pictures over.
    ASSERT_TRUE(waitUntil([&] { return view->status().deletedFrames > consumed + 10; }));
    EXPECT_LE(emitted.load(), shown + 1);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return emitted > shown + 5; }));
}

TEST_F(LiveView, SurvivesTheServerClosingAndTearsDownWithFramesInFlight)
{
    MultipartServer server(recordingParts(recording, 30), MultipartServer::End::Close, 40);
    auto view = liveView(server.port());
    QPointer<new_display_thread> thread = view->getDisplayThread();
    ASSERT_TRUE(waitUntil([&] { return server.connections() >= 2; }, std::chrono::seconds(20)))
        << "the parser reconnects after the server closed";
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; }));
    EXPECT_FALSE(thread.isNull());
    view.reset(); // while the stream runs
    EXPECT_TRUE(thread.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A source change waits for the running display thread to end before the
// new stream starts. A view destroyed meanwhile starts nothing: the new
// source is never asked for and none of the view's threads is left.
TEST_F(LiveView, DestroyedWhileASourceChangeWaitsStartsNothing)
{
    MultipartServer server(recordingParts(recording, 250), MultipartServer::End::Stall, 40);
    auto view = liveView(server.port());
    QPointer<new_display_thread> thread = view->getDisplayThread();
    QPointer<ZTStreamParser> parser = thread->stream_parser();
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; }));
    const int streaming = processThreads(); // with the display and parser threads
    testsupport::LogCapture log;
    view->setup_parameters("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream?cam=2&id=quai");
    view->setStream_start(true);
    view->grab(); // the initial repaint asks the running thread to stop first
    ASSERT_TRUE(log.has("recreate async :: wait for finished"));
    view.reset();
    EXPECT_TRUE(thread.isNull());
    EXPECT_TRUE(parser.isNull());
    EXPECT_FALSE(log.has("Start video stream"));
    EXPECT_TRUE(waitUntil([&] { return processThreads() <= streaming - 2; })) << "the view's threads end with it";
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(server.requests().join('\n').contains("cam=2"));
}

// With the replay flag a finished transfer ends with a REPLAY marker in the
// queue; once the pacing loop has taken it the parser opens the next
// transfer, whose pictures are shown in turn.
TEST_F(LiveView, ReplayStartsAgainOnceItsMarkerIsTaken)
{
    MultipartServer server(recordingParts(recording, 30), MultipartServer::End::Close, 40);
    auto view = liveView(server.port(), true);
    ASSERT_TRUE(waitUntil([&] { return server.connections() >= 2; }, std::chrono::seconds(20)))
        << "the parser connects again after the server closed";
    const int released = view->status().releasedBuffers;
    EXPECT_TRUE(waitUntil([&] { return view->status().releasedBuffers > released + 5; })) << "the replay is shown";
}

// A replay parser waits after its transfer until its marker is taken. The
// view going ends that wait, whether the marker still waits behind pictures
// to be shown or a paused, hidden view runs no pacing loop to take it: the
// parser is deleted with the view, not left waiting past it.
TEST_F(LiveView, DestroyingTheViewEndsAReplayWait)
{
    struct Case
    {
        const char *name;
        int parts, intervalMs;
        MultipartServer::End end;
        bool pauseAndHide;
    };
    const Case cases[] = {{"marker behind pictures", 60, 1, MultipartServer::End::Close, false},
                          {"paused and hidden", 400, 40, MultipartServer::End::Stall, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MultipartServer server(recordingParts(recording, c.parts), c.end, c.intervalMs);
        testsupport::LogCapture log;
        auto view = liveView(server.port(), true);
        new_display_thread *thread = view->getDisplayThread();
        QPointer<ZTStreamParser> parser = thread->stream_parser();
        if (c.pauseAndHide) {
            ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; }));
            view->setPause();
            view->hide(); // the transfer ends on the pause
        }
        // Paused, the marker must come after the pacing loop's end, so that
        // nothing is left to take it.
        ASSERT_TRUE(waitUntil([&] { return holdsReplayMarker(*thread) && !(c.pauseAndHide && thread->isRunning()); }));
        ASSERT_TRUE(parser && parser->isRunning()) << "the parser waits";
        view.reset();
        EXPECT_TRUE(parser.isNull()) << "deleted with the view";
        EXPECT_FALSE(log.has("abandon de l'attente"));
    }
}

// A paused view that is hidden pauses its stream: the parser's transfer ends
// and the pacing loop with it; shown again, the thread runs again and the
// parser opens a new transfer.
TEST_F(LiveView, PausedAndHiddenStopsTheStreamUntilShown)
{
    MultipartServer server(recordingParts(recording, 400), MultipartServer::End::Stall, 40);
    auto view = liveView(server.port());
    new_display_thread *thread = view->getDisplayThread();
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; }));
    view->setPause();
    view->hide();
    EXPECT_TRUE(thread->is_view_hidden());
    EXPECT_TRUE(thread->is_pause_requested());
    ASSERT_TRUE(waitUntil([&] { return !thread->isRunning(); })) << "the pacing loop ends";
    ZTStreamParser *parser = thread->stream_parser();
    ASSERT_NE(parser, nullptr) << "a pause keeps the parser";
    ASSERT_TRUE(waitUntil([&] { return parser->isFinished(); })) << "the transfer ends on the pause";
    EXPECT_EQ(server.connections(), 1);

    const int released = view->status().releasedBuffers;
    view->show();
    EXPECT_FALSE(view->isPaused());
    ASSERT_TRUE(waitUntil([&] { return server.connections() == 2; })) << "shown again, the parser reconnects";
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > released + 5; }));
    EXPECT_TRUE(thread->isRunning());
}

// A paused view hidden while its camera sends nothing: the transfer that
// gets no byte never sees the pause and goes on. Shown again, the view must
// not wait for that transfer to end on its own (the camera may stay silent
// on it for good): its run is ended, the parser connects again, and once the
// camera sends again the pictures come.
TEST_F(LiveView, ShownAgainWhileItsCameraIsSilentComesBackWhenTheCameraSends)
{
    MultipartServer server({}, MultipartServer::End::Stall, 40);
    testsupport::LogCapture log;
    auto view = liveView(server.port());
    new_display_thread *thread = view->getDisplayThread();
    ASSERT_TRUE(waitUntil([&] { return server.connections() == 1; }));
    view->setPause();
    view->hide();
    ASSERT_TRUE(waitUntil([&] { return !thread->isRunning(); })) << "the pacing loop ends";
    ASSERT_TRUE(thread->stream_parser()->isRunning()) << "the silent transfer goes on";

    server.setParts(recordingParts(recording, 250));
    view->show();
    EXPECT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; })) << "the pictures come back";
    EXPECT_EQ(server.connections(), 2);
    EXPECT_FALSE(log.has("relance abandonnee"));
}

// The server stops sending without closing: ten seconds without progress of
// the time stamps, the display thread restarts the parser, which connects
// again and the pictures come back.
TEST_F(LiveView, StalledServerIsLeftAndTheStreamComesBack)
{
    MultipartServer server(recordingParts(recording, 30), MultipartServer::End::Stall, 40);
    auto view = liveView(server.port());
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > 5; }));
    ASSERT_TRUE(waitUntil([&] { return server.connections() >= 2; }, std::chrono::seconds(25)))
        << "the stale stream is restarted";
    const int released = view->status().releasedBuffers;
    ASSERT_TRUE(waitUntil([&] { return view->status().releasedBuffers > released + 5; }));
    std::optional<samplemarker::Marker> marker = shownMarker(*view);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->file, recording.fileNumber);
}

// ffmpeg's own multipart JPEG server as an independent peer. Its part headers
// are written "Content-length" and "Content-type": the reader matches the
// part header names exactly, so it reads no part of this stream. The view
// stays responsive and shows no picture, and its teardown closes the
// connection, which ends ffmpeg's server.
TEST_F(LiveView, ThirdPartyMultipartServerGivesNoPictureAndTearsDownCleanly)
{
    const quint16 port = testsupport::freePort();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                            "testsrc=size=320x180:rate=25", "-t", "60", "-c:v", "mjpeg", "-f", "mpjpeg",
                            "-boundary_tag", "myboundary", "-listen", "1", QString("http://127.0.0.1:%1/stream").arg(port)});
    ASSERT_TRUE(ffmpeg.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return testsupport::isListening(port); }));
    {
        auto view = liveView(port);
        ASSERT_NE(view->getDisplayThread(), nullptr);
        // Well past the pre-buffering of a stream at 25 fps; the waits run
        // the view's event loop, so a frozen view would fail them.
        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_TRUE(waitUntil([&] { return elapsed.elapsed() > 2000; }));
        EXPECT_FALSE(view->status().firstFrameShown);
        EXPECT_EQ(view->status().releasedBuffers, 0);
        ZTStreamParser *parser = view->getDisplayThread()->stream_parser();
        ASSERT_NE(parser, nullptr);
        EXPECT_TRUE(parser->isRunning()) << "the reader goes on reading the stream";
        EXPECT_EQ(ffmpeg.state(), QProcess::Running);
    }
    EXPECT_TRUE(ffmpeg.waitForFinished(10000)) << "the view's teardown closed the connection";
    if (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
    }
}

} // namespace
