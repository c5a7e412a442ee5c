// A looping reader in buffered mode, replayed many times against a server
// that closes every transfer at once, on a thread with a small stack.
#include "display/DisplayFrameQueue.h"
#include "media/ZTStreamParser.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MultipartServer.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::waitUntil;

namespace {

// The reader's lines from one "stream parsing finished" to the next.
QList<QStringList> replays(const QStringList &lines, const QString &label)
{
    QList<QStringList> out;
    for (const QString &line : lines) {
        if (!line.contains("Stream parser [" + label + "]"))
            continue;
        if (line.contains("] :: stream parsing finished\""))
            out.append(QStringList());
        if (!out.isEmpty())
            out.last().append(line);
    }
    return out;
}

} // namespace

// Each replay used to open the next transfer from inside the end of the last
// one: the stack grew with every reconnection until the thread overflowed it.
TEST(StreamParserLoop, ManyReplaysOnASmallStack)
{
    constexpr int kReplays = 1000;
    MultipartServer server({}, MultipartServer::End::Close, 0);
    DisplayFrameQueue queue;
    ZTStreamParser reader("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream", false, "h264", true,
                          nullptr);
    reader.setLabel("loop");
    queue.attach(&reader, 0);
    reader.setStackSize(256 * 1024);
    testsupport::LogCapture log;

    // A consumer that acknowledges at once: the reader never waits for it.
    std::atomic<bool> consuming{true};
    std::atomic<int> markers{0};
    std::thread consumer([&] {
        while (consuming) {
            reader.ackReplay();
            while (std::unique_ptr<Frame> f = queue.takeFront())
                markers += DisplayFrameQueue::isReplayMarker(*f) ? 1 : 0;
            std::this_thread::yield();
        }
    });
    reader.start();
    const bool replayed = waitUntil([&] { return markers >= kReplays; }, std::chrono::seconds(120));
    reader.threadStop(false);
    reader.forceStop();
    const bool ended = reader.wait(10000);
    consuming = false;
    consumer.join();
    ASSERT_TRUE(replayed) << markers;
    ASSERT_TRUE(ended);

    EXPECT_GE(server.connections(), kReplays);
    const QList<QStringList> each = replays(log.lines(), "loop");
    ASSERT_GE(each.size(), kReplays);
    // Every replay before the stop logs these lines, in this order.
    const QString prefix = "\"[INFO] Stream parser [loop] :: ";
    const QStringList expected = {prefix + "stream parsing finished\"",
                                  prefix + "get stream :: /stream\"",
                                  prefix + QString("get stream :: create url full :: http://127.0.0.1:%1/stream\"")
                                               .arg(server.port()),
                                  prefix + "get stream :: get data\"",
                                  prefix + "get stream :: transfer completed :: 0\"",
                                  prefix + "get stream :: curl handle cleanup :: 0\""};
    const std::string lines = expected.join('\n').toStdString();
    for (int i = 0; i < kReplays - 1; ++i)
        ASSERT_EQ(each.at(i).join('\n').toStdString(), lines) << "replay " << i;
    EXPECT_EQ(log.count("] :: stream parsing finished :: quit"), 1);
}
