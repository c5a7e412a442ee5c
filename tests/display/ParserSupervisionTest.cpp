// The display thread's hold on its stream parser, with real parsers reading
// the project's multipart test server on 127.0.0.1. Run under ASan, a
// pointer kept to a parser that has deleted itself fails these at once.
#include "display/new_display_thread.h"
#include "media/ZTStreamParser.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MultipartServer.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// Parts whose bodies decode to no picture: each still reaches the queue.
QList<MultipartServer::Part> blankParts(int count)
{
    QList<MultipartServer::Part> parts;
    for (int i = 0; i < count; ++i)
        parts.append({{{"Timestamp", "20261221101500" + QByteArray::number(100 + i)}, {"Fps", "25.00"}}, "x"});
    return parts;
}

void initParser(new_display_thread &thread, quint16 port)
{
    thread.init_stream_parser("http", "127.0.0.1", QString::number(port), "-1", "/stream?cam=1", 0, "h264", false,
                              "", "", 0, "");
}

} // namespace

// can_delete can reach the display thread while the parser's thread still
// runs (a teardown between two transfers announces it at once). The parser
// is then told to delete itself: the display thread must let go of it, or
// the next pause, show, new source or its own end touches freed memory.
TEST(ParserSupervision, ParserStillRunningWhenCanDeleteArrivesIsLetGo)
{
    MultipartServer stalled({}, MultipartServer::End::Stall);
    MultipartServer next(blankParts(3), MultipartServer::End::Stall);
    testsupport::LogCapture log;
    auto thread = std::make_unique<new_display_thread>();
    thread->set_display_name("cam");
    thread->set_buffer_ms(400);
    initParser(*thread, stalled.port());
    QPointer<ZTStreamParser> first(thread->stream_parser());
    ASSERT_TRUE(first);
    thread->start_stream_parser();
    ASSERT_TRUE(waitUntil([&] { return stalled.connections() == 1; }));

    emit first->can_delete();
    EXPECT_TRUE(log.has("delete stream parser :: stream parser is running, could not delete"));
    EXPECT_EQ(thread->stream_parser(), nullptr);
    // The view would delete the thread object now; kept here to go on.
    ASSERT_TRUE(log.has("delete stream parser :: self async delete"));
    QCoreApplication::removePostedEvents(thread.get(), QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })) << "the parser deletes itself once its thread ends";

    thread->set_pause();
    thread->get_display_show();
    ASSERT_TRUE(thread->wait(5000));
    EXPECT_TRUE(log.has("start stream parser :: no stream parser"));

    initParser(*thread, next.port());
    ASSERT_NE(thread->stream_parser(), nullptr);
    thread->start_stream_parser();
    EXPECT_TRUE(waitUntil([&] { return thread->queue().size() == 3; })) << "the new source fills the queue";
    thread.reset(); // its end stops and deletes the new parser
    EXPECT_TRUE(log.has("Destroy :: delete stream parser"));
}
