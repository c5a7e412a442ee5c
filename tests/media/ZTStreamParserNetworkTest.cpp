#include "media/ZTStreamParser.h"

#include "EncodedPictures.h"
#include "tests/common/MultipartServer.h"
#include "app/base/DeploymentSettings.h"
#include "display/DisplayFrameQueue.h"
#include "media/MultipartParser.h"
#include "media/VideoDecoder.h"
#include "tests/common/LocalHttpServer.h"
#include "tests/common/SignalRecorder.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using Part = MultipartServer::Part;
using testsupport::waitUntil;

namespace {

QList<Part> h264Parts(int count)
{
    QList<Part> parts;
    int i = 0;
    for (const EncodedPicture &p : encodedPictures("h264", count)) {
        const QByteArray stamp = "20261221101500" + QByteArray::number(100 + i++);
        parts.append(
            {{{"Content-Type", "frame/h264"}, {"Timestamp", stamp}, {"Fps", "10.00"}, {"Keyframe", p.key ? "1" : "0"}},
             p.bytes});
    }
    return parts;
}

// A display-side consumer: its queue, and the reader that fills it.
struct Consumer
{
    DisplayFrameQueue queue;
    std::unique_ptr<ZTStreamParser> reader;

    explicit Consumer(const QString &scheme, quint16 port, const QString &path = "/stream", bool loop = false)
    {
        reader = std::make_unique<ZTStreamParser>(scheme, "127.0.0.1", QString::number(port), "-1", path, false,
                                                  "h.264", loop, nullptr);
        reader->setLabel("cam #1");
        queue.attach(reader.get(), DisplayFrameQueue::capacityFor(10, 2000));
    }
    ~Consumer()
    {
        reader->threadStop(false);
        reader->forceStop();
        reader->wait(10000);
    }
    int pictures()
    {
        QMutexLocker lock(&queue.mutex());
        int n = 0;
        for (const Frame *f : queue.frames())
            n += f->get_avframe() ? 1 : 0;
        return n;
    }
};

} // namespace

TEST(StreamParserNetwork, StreamIntoTheQueueThenRestartWhenTheServerCloses)
{
    MultipartServer server(h264Parts(10), MultipartServer::End::Close);
    Consumer c("http", server.port());
    testsupport::SignalRecorder restart(c.reader.get(), &ZTStreamParser::set_restart);
    testsupport::SignalRecorder status(c.reader.get(), &ZTStreamParser::send_status_message);
    c.reader->start();
    ASSERT_TRUE(waitUntil([&] { return restart.count() == 1; }));
    ASSERT_TRUE(c.reader->wait(5000));

    ASSERT_EQ(c.queue.size(), 10);
    std::unique_ptr<Frame> first = c.queue.takeFront();
    EXPECT_EQ(QString(first->get_timestamp()), "2026-12-21 10:15:00.100");
    EXPECT_EQ(first->get_fps(), 10.0);
    EXPECT_TRUE(first->get_is_keyframe());
    EXPECT_EQ(first->get_width(), 320);
    EXPECT_EQ(c.pictures(), 9);
    QStringList texts;
    for (const QList<QVariant> &args : status.all())
        texts << args.at(0).toString();
    EXPECT_EQ(texts, QStringList({"connected", "disconnecting", "disconnected"}));
    EXPECT_TRUE(server.requests().first().startsWith("GET /stream HTTP/1.0"));
}

TEST(StreamParserNetwork, StopDuringAStalledTransferEndsPromptly)
{
    MultipartServer server(h264Parts(2), MultipartServer::End::Stall);
    Consumer c("http", server.port());
    c.reader->start();
    ASSERT_TRUE(waitUntil([&] { return c.queue.size() == 2; }));
    c.reader->threadStop(false);
    c.reader->forceStop();
    EXPECT_TRUE(c.reader->wait(3000));
}

// A stop given as soon as the reader is started, before its thread has run,
// is kept: the reader reads nothing and ends without waiting for the stall.
TEST(StreamParserNetwork, StopRightAfterStartIsKept)
{
    MultipartServer server(h264Parts(2), MultipartServer::End::Stall);
    Consumer c("http", server.port());
    c.reader->start();
    c.reader->threadStop(false);
    EXPECT_TRUE(c.reader->wait(10000));
    EXPECT_EQ(c.queue.size(), 0);
}

TEST(StreamParserNetwork, RefusedRequestsOpenNoTransfer)
{
    struct Case
    {
        QString host, path, token;
    };
    const Case cases[] = {{"", "/stream", ""},
                          {"127.0.0.1", "", ""},
                          {"127.0.0.1", "/a\r\nX-Evil: 1", ""},
                          {"127.0.0.1", "/stream", "tok\r\nX-Evil: 1"}};
    const quint16 port = testsupport::freePort();
    for (const Case &c : cases) {
        ZTStreamParser reader("http", c.host, QString::number(port), "-1", c.path, false, "h264", false, nullptr);
        reader.setAuthToken(c.token);
        testsupport::SignalRecorder canDelete(&reader, &ZTStreamParser::can_delete);
        testsupport::SignalRecorder restart(&reader, &ZTStreamParser::set_restart);
        reader.start();
        ASSERT_TRUE(reader.wait(5000));
        EXPECT_EQ(canDelete.count(), 1) << c.path.toStdString();
        EXPECT_EQ(restart.count(), 0);
    }
}

TEST(StreamParserNetwork, HttpsNeedsTheCaAndCarriesTheTokenOnlyThere)
{
    QTemporaryDir certs;
    ASSERT_TRUE(testsupport::makeTestCertificates(certs.path()));
    MultipartServer tls(h264Parts(3), MultipartServer::End::Close, 10, certs.path() + "/server.pem",
                        certs.path() + "/server.key");
    {
        testsupport::writeDeploymentSettings(certs.path(), {});
        Consumer c("https", tls.port());
        testsupport::SignalRecorder restart(c.reader.get(), &ZTStreamParser::set_restart);
        c.reader->start();
        ASSERT_TRUE(waitUntil([&] { return restart.count() == 1; }));
        EXPECT_EQ(c.queue.size(), 0); // certificate not trusted
    }
    {
        testsupport::writeDeploymentSettings(certs.path(), {{"tls/ca_file", certs.path() + "/ca.pem"}});
        Consumer c("https", tls.port());
        c.reader->setAuthToken("secret-token");
        testsupport::SignalRecorder restart(c.reader.get(), &ZTStreamParser::set_restart);
        c.reader->start();
        ASSERT_TRUE(waitUntil([&] { return restart.count() == 1; }));
        EXPECT_EQ(c.queue.size(), 3);
        EXPECT_TRUE(tls.requests().last().contains("x-auth-token: secret-token"));
    }
    DeploymentSettings::setPathOverride({});

    MultipartServer plain(h264Parts(1), MultipartServer::End::Close);
    Consumer c("http", plain.port());
    c.reader->setAuthToken("secret-token");
    testsupport::SignalRecorder restart(c.reader.get(), &ZTStreamParser::set_restart);
    c.reader->start();
    ASSERT_TRUE(waitUntil([&] { return restart.count() == 1; }));
    EXPECT_EQ(c.queue.size(), 1);
    EXPECT_FALSE(plain.requests().last().contains("x-auth-token"));
}

TEST(StreamParserNetwork, LoopModeWaitsForTheReplayAcknowledgement)
{
    MultipartServer server(h264Parts(2), MultipartServer::End::Close);
    Consumer c("http", server.port(), "/stream", true);
    c.reader->start();
    ASSERT_TRUE(waitUntil([&] { return c.queue.size() == 3; }));
    // The reader waits where one that did not would connect again.
    ASSERT_TRUE(waitUntil([&] { return c.reader->waitingForReplayAck(); }));
    EXPECT_EQ(server.connections(), 1); // no new connection before the ack
    std::unique_ptr<Frame> f;
    while ((f = c.queue.takeFront()) && !DisplayFrameQueue::isReplayMarker(*f)) {
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(QString(f->get_timestamp()), "REPLAY");
    EXPECT_FALSE(f->filled);
    c.queue.ackReplay();
    EXPECT_TRUE(waitUntil([&] { return server.connections() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return c.queue.size() >= 2; }));
}

TEST(StreamParserNetwork, ThirdPartyMjpegServerDoesNotUpsetTheReader)
{
    const quint16 port = testsupport::freePort();
    QProcess ffmpeg;
    // Its progress on its output says how many pictures it has sent.
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-stats_period", "0.1", "-re",
                            "-f", "lavfi", "-i", "testsrc=size=640x360:rate=10", "-t", "20", "-c:v", "mjpeg", "-f",
                            "mpjpeg", "-boundary_tag", "myboundary", "-listen", "1",
                            QString("http://127.0.0.1:%1/").arg(port)});
    ASSERT_TRUE(ffmpeg.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return testsupport::isListening(port); }));
    QByteArray progress;
    const auto picturesSent = [&] {
        progress += ffmpeg.readAllStandardOutput();
        const qsizetype at = progress.lastIndexOf("\nframe=");
        return at < 0 ? 0 : progress.mid(at + 7, progress.indexOf('\n', at + 1) - at - 7).trimmed().toInt();
    };

    Consumer c("http", port, "/");
    c.reader->start();
    // A reader that took these parts would have handed on some of the first
    // ten by the time the tenth is out.
    ASSERT_TRUE(waitUntil([&] { return picturesSent() >= 10; }, std::chrono::seconds(20)));
    // Its part headers are written "Content-length" and "Content-type",
    // which are not the names the reader knows: it hands on no part, and
    // stops cleanly.
    EXPECT_EQ(c.queue.size(), 0);
    EXPECT_FALSE(c.reader->isFinished());
    c.reader->threadStop(false);
    c.reader->forceStop();
    EXPECT_TRUE(c.reader->wait(3000));
    ffmpeg.kill();
    ffmpeg.waitForFinished();
}

// A self-deleting reader goes once its thread has ended, never while the
// thread still runs (which aborts the program).
TEST(StreamParserNetwork, SelfDeletingReaderGoesAfterItsThread)
{
    MultipartServer server(h264Parts(3), MultipartServer::End::Stall);
    DisplayFrameQueue queue;
    auto owned = std::make_unique<ZTStreamParser>("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream",
                                                  false, "h.264", false, nullptr);
    queue.attach(owned.get(), DisplayFrameQueue::capacityFor(10, 2000));
    QPointer<ZTStreamParser> reader(owned.release());
    std::atomic<bool> threadEnded{false};
    bool endedBeforeDeletion = false;
    QObject::connect(
        reader, &QThread::finished, reader, [&] { threadEnded = true; }, Qt::DirectConnection);
    QObject::connect(reader, &QObject::destroyed, [&] { endedBeforeDeletion = threadEnded.load(); });
    testsupport::SignalRecorder canDelete(reader.data(), &ZTStreamParser::can_delete);
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return queue.size() == 3; }));
    reader->self_delete();
    reader->destroyHandles();
    reader->forceStop();
    ASSERT_TRUE(waitUntil([&] { return reader.isNull(); }));
    EXPECT_TRUE(endedBeforeDeletion);
    EXPECT_EQ(canDelete.count(), 0);
}

// A reader that never ran opens no transfer whose end would announce it:
// its teardown ends it at once, by can_delete or by its own deletion.
TEST(StreamParserNetwork, ReaderThatNeverRanEndsOnTeardown)
{
    for (const bool selfDelete : {false, true}) {
        SCOPED_TRACE(selfDelete ? "self delete" : "can_delete");
        auto owned =
            std::make_unique<ZTStreamParser>("http", "127.0.0.1", "1", "-1", "/stream", false, "h.264", false, nullptr);
        testsupport::SignalRecorder canDelete(owned.get(), &ZTStreamParser::can_delete);
        if (selfDelete) {
            QPointer<ZTStreamParser> reader(owned.release());
            reader->self_delete();
            reader->destroyHandles();
            // Deleted later through the event loop; outside one, as here,
            // deferred deletions are carried out on request.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(reader.isNull());
        } else {
            owned->destroyHandles();
            EXPECT_EQ(canDelete.count(), 1);
        }
    }
}

// The figures of the status line and the getters are read by other threads
// while the reader's thread writes them; the queue's length is read under
// its mutex.
TEST(StreamParserNetwork, FiguresReadWhileTheReaderRuns)
{
    MultipartServer server(h264Parts(10), MultipartServer::End::Stall);
    Consumer c("http", server.port());
    c.reader->start();
    QString status;
    std::future<void> poll = std::async(std::launch::async, [&] {
        while (c.queue.size() < 10 || status.isEmpty()) {
            status = c.reader->statusText();
            (void)c.reader->isErrorBody();
            (void)c.reader->isTaggedPart();
            (void)c.reader->isBufferedMode();
            (void)c.reader->restartAttempts();
        }
    });
    ASSERT_EQ(poll.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(status.startsWith("byte_cap=")) << status.toStdString();

    std::future<int> length;
    {
        QMutexLocker lock(&c.queue.mutex());
        length = std::async(std::launch::async, [&] { return c.queue.size(); });
        EXPECT_EQ(length.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "the length is read under the queue's mutex";
    }
    EXPECT_EQ(length.get(), 10);
}

// One hostile part of Content-Length 67,108,863 (one byte under the cap)
// among ordinary pictures. Once it has been handed over, neither the reader's
// two part buffers nor the decoder's memory of its last packet keep its
// size: ordinary parts keep ordinary buffers.
TEST(StreamParserNetwork, OneOutsizedPartLeavesNoLastingMemory)
{
    constexpr int kOutsized = MultipartParser::kMaxPartBytes - 1;
    QList<Part> parts = h264Parts(10);
    parts.insert(5, {{{"Content-Type", "frame/h264"}, {"Timestamp", "20261221101500150"}, {"Fps", "10.00"}},
                     QByteArray(kOutsized, '\0')});
    MultipartServer server(parts, MultipartServer::End::Stall);
    Consumer c("http", server.port());
    c.reader->start();
    ASSERT_TRUE(waitUntil([&] { return c.queue.size() == 11; }, std::chrono::seconds(60)));

    // "byte_cap=%1 img_cap=%2 ..."
    const QStringList figures = c.reader->statusText().split(' ');
    const int bodyCapacity = figures.at(0).section('=', 1).toInt();
    const int partCapacity = figures.at(1).section('=', 1).toInt();
    EXPECT_GT(bodyCapacity, 0) << "ordinary parts keep their buffers";
    EXPECT_LE(bodyCapacity, MultipartParser::kKeptBufferBytes);
    EXPECT_GT(partCapacity, 0);
    EXPECT_LE(partCapacity, MultipartParser::kKeptBufferBytes);
    {
        QMutexLocker lock(&c.queue.mutex());
        EXPECT_NE(c.queue.frames().back()->get_avframe(), nullptr) << "the pictures after it still decode";
    }
    c.reader->threadStop(false);
    c.reader->forceStop();
    ASSERT_TRUE(c.reader->wait(5000));
    EXPECT_GT(c.reader->decoderKeptPacketBytes(), 0u);
    EXPECT_LE(c.reader->decoderKeptPacketBytes(), VideoDecoder::kCopiedPacketBytes);
}

// The owner gives a looping reader new paths while it reconnects, and reads
// the path back meanwhile: every read gives a whole path, and every transfer
// asks for one of the paths given, in the order they were given.
TEST(StreamParserNetwork, PathReplacedWhileTheReaderReconnects)
{
    MultipartServer server({}, MultipartServer::End::Close, 0);
    Consumer c("http", server.port(), "/stream?v=0", true);
    std::atomic<bool> consuming{true};
    std::thread consumer([&] {
        while (consuming) {
            c.queue.ackReplay();
            while (c.queue.takeFront()) {
            }
            std::this_thread::yield();
        }
    });
    c.reader->start();
    int given = 0;
    bool readsWhole = true;
    const QDeadlineTimer deadline(std::chrono::seconds(120));
    while (server.connections() < 100 && !deadline.hasExpired()) {
        const QString path = QString("/stream?v=%1").arg(++given);
        c.reader->setPath(path);
        readsWhole = readsWhole && c.reader->getPath() == path;
    }
    c.reader->threadStop(false);
    c.reader->forceStop();
    const bool ended = c.reader->wait(10000);
    consuming = false;
    consumer.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(readsWhole);
    const QStringList requests = server.requests();
    ASSERT_GE(requests.size(), 100);
    int last = -1;
    for (const QString &request : requests) {
        const QString line = request.section("\r\n", 0, 0);
        ASSERT_TRUE(line.startsWith("GET /stream?v=") && line.endsWith(" HTTP/1.0")) << line.toStdString();
        const int v = line.mid(14).section(' ', 0, 0).toInt();
        EXPECT_GE(v, last) << line.toStdString();
        last = v;
    }
    EXPECT_GT(last, 0) << "paths given while it ran were asked for";
}
