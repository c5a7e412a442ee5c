// A consumer cuts its reader off from its queue and attaches it again while
// the reader hands frames over. Built alone with ThreadSanitizer as well
// (scripts/tsan-queue-link.sh): every read of the queue's pointer and length
// must be ordered with the detach.
#include "display/DisplayFrameQueue.h"
#include "media/ZTStreamParser.h"
#include "tests/common/MultipartServer.h"
#include "tests/common/TestSupport.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

using testsupport::waitUntil;

TEST(StreamParserQueueLink, DetachAndAttachAgainWhileFramesArrive)
{
    // Bodies that decode to no picture: cheap parts, each still queued.
    QList<MultipartServer::Part> parts;
    for (int i = 0; i < 3000; ++i)
        parts.append({{{"Timestamp", "20261221101500123"}, {"Fps", "25.00"}}, "x"});
    MultipartServer server(parts, MultipartServer::End::Stall, 1);
    DisplayFrameQueue queue;
    ZTStreamParser reader("http", "127.0.0.1", QString::number(server.port()), "-1", "/stream", false, "h264", false,
                          nullptr);
    reader.setLabel("relink");
    queue.attach(&reader, 0);
    reader.start();
    ASSERT_TRUE(waitUntil([&] { return queue.size() > 0; }));

    int attachments = 0;
    int attachmentsWithFrames = 0;
    int lastId = 0;
    bool idsRise = true;
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (lastId < 1500 && !reader.isFinished() && !deadline.hasExpired()) {
        bool got = false;
        for (int i = 0; i < 50; ++i) {
            while (std::unique_ptr<Frame> f = queue.takeFront()) {
                idsRise = idsRise && f->get_frame_id() > lastId;
                lastId = f->get_frame_id();
                got = true;
            }
        }
        attachmentsWithFrames += got ? 1 : 0;
        queue.detach();
        EXPECT_FALSE(reader.isBufferedMode());
        queue.attach(&reader, 0);
        ++attachments;
    }
    EXPECT_GE(lastId, 1500);
    EXPECT_TRUE(idsRise);
    EXPECT_GT(attachmentsWithFrames, 10) << "frames came in across many attachments (" << attachments << ")";
    queue.detach();
    reader.threadStop(false);
    reader.forceStop();
    EXPECT_TRUE(reader.wait(5000));
}
