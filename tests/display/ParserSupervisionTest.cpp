// The display thread's hold on its stream parser, with real parsers reading
// the project's multipart test server on 127.0.0.1. Run under ASan, a
// pointer kept to a parser that has deleted itself fails these at once.
#include "display/new_display_thread.h"
#include "media/Frame.h"
#include "media/ZTStreamParser.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MultipartServer.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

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

// A small grey picture with no time stamp, shown at once; its codec width
// alternates so that every one hands the parser a new queue threshold.
void pushPicture(new_display_thread &thread, int id)
{
    ff::FramePtr av(av_frame_alloc());
    av->width = 16;
    av->height = 16;
    av->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(av.get(), 0);
    for (int p = 0; p < 3; ++p)
        memset(av->data[p], 128, size_t(av->linesize[p]) * (p ? 8 : 16));
    auto f = std::make_unique<Frame>();
    f->set_avframe(av.get());
    f->set_pix_fmt(AV_PIX_FMT_YUV420P);
    f->set_width(16);
    f->set_height(16);
    f->set_codec_width(16 + id % 2);
    f->set_codec_height(16);
    f->set_fps(100);
    f->set_frame_id(id);
    f->set_timestamp(QByteArray::number(id).constData());
    handOverFrame(std::move(f), thread.queue().frames(), thread.queue().mutex());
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

// The view replaces its source and lets go of its parser on the GUI thread
// while the display thread is busy handing pictures over, each of which
// passes the parser its queue threshold. The display thread must never reach
// a parser that the GUI thread has deleted meanwhile.
TEST(ParserSupervision, ParserReplacedAndDeletedWhilePacingIsNeverUsedAfterItGoes)
{
    MultipartServer server(blankParts(3), MultipartServer::End::Stall);
    testsupport::LogCapture log;
    auto thread = std::make_unique<new_display_thread>();
    thread->set_display_name("cam");
    thread->set_buffer_ms(1000);
    std::atomic<int> shown{0};
    QObject::connect(thread.get(), &new_display_thread::set_display_frame, thread.get(),
                     [&](uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *) {
                         ++shown;
                     },
                     Qt::DirectConnection);
    QObject::connect(thread.get(), &new_display_thread::release_display_buf, thread.get(),
                     [](AVBufferRef *buf) { av_buffer_unref(&buf); }, Qt::DirectConnection);
    initParser(*thread, server.port());
    thread->start(); // runs the first parser against the server, then paces
    ASSERT_TRUE(waitUntil([&] { return server.connections() == 1; }));

    constexpr int kRounds = 50;
    constexpr int kPerRound = 40;
    for (int round = 0; round < kRounds; ++round) {
        const int before = shown;
        for (int i = 0; i < kPerRound; ++i)
            pushPicture(*thread, round * kPerRound + i);
        ASSERT_TRUE(waitUntil([&] { return shown > before; }, std::chrono::seconds(2))) << "round " << round;
        // While the display thread works through the pictures: a new source
        // replaces the parser, then the parser is let go of.
        for (int k = 0; k < 3 && thread->queue().size() > 0; ++k) {
            initParser(*thread, server.port());
            thread->delete_stream_parser();
            // The view would delete the thread object now; kept here to go on.
            QCoreApplication::removePostedEvents(thread.get(), QEvent::DeferredDelete);
        }
        initParser(*thread, server.port());
        ASSERT_TRUE(waitUntil([&] { return shown == before + kPerRound; }, std::chrono::seconds(2)))
            << "round " << round << ": " << shown - before << " shown";
    }
    thread.reset();
}

// The parser's last run has not ended when it is to start again: a silent
// camera's transfer gets no byte, so it sees no pause either. Whoever asks
// for the restart, the GUI thread must not wait for that run: its call
// returns within a frame interval (40 ms at 25 fps), and the old run is
// ended so that the parser connects again.
TEST(ParserSupervision, RestartOfAParserStillRunningNeverHoldsUpTheGuiThread)
{
    struct Case
    {
        const char *name;
        bool hiddenAndShown; // the display thread asks for the restart too
    };
    const Case cases[] = {{"restart asked for on the GUI thread", false},
                          {"view hidden with a pause and shown again", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MultipartServer silent({}, MultipartServer::End::Stall);
        testsupport::LogCapture log;
        auto thread = std::make_unique<new_display_thread>();
        thread->set_display_name("cam");
        thread->set_buffer_ms(400);
        initParser(*thread, silent.port());
        thread->start(); // its run starts the parser
        ASSERT_TRUE(waitUntil([&] { return silent.connections() == 1; }));
        if (c.hiddenAndShown) {
            thread->get_display_hidden(true);
            ASSERT_TRUE(thread->wait(5000)) << "the pause ends the pacing loop";
            ASSERT_TRUE(thread->stream_parser()->isRunning()) << "the silent transfer goes on";
            thread->get_display_show(); // runs again: start_stream_parser on the display thread
        }
        QElapsedTimer call;
        call.start();
        thread->start_stream_parser(); // as the parser's set_restart has it done
        const qint64 waited = call.elapsed();
        EXPECT_LT(waited, 40) << "the GUI thread waited " << waited << " ms";
        EXPECT_TRUE(waitUntil([&] { return silent.connections() >= 2; })) << "the parser connects again";
        EXPECT_FALSE(log.has("relance abandonnee"));
        thread.reset();
    }
}

// A parser let go of may still have a can_delete or a set_restart on its way
// to the GUI thread, queued before it was cut off. Delivered once the next
// parser has taken its place, it must neither delete nor start that one.
TEST(ParserSupervision, LateSignalOfAParserLetGoOfLeavesItsSuccessorAlone)
{
    struct Case
    {
        const char *name;
        void (ZTStreamParser::*signal)();
    };
    const Case cases[] = {{"can_delete", &ZTStreamParser::can_delete}, {"set_restart", &ZTStreamParser::set_restart}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MultipartServer silent({}, MultipartServer::End::Stall);
        auto thread = std::make_unique<new_display_thread>();
        thread->set_display_name("cam");
        thread->set_buffer_ms(400);
        initParser(*thread, silent.port());
        QPointer<ZTStreamParser> first(thread->stream_parser());
        thread->start_stream_parser();
        ASSERT_TRUE(waitUntil([&] { return silent.connections() == 1; }));

        // Sent from the parser's own thread, as its run does: queued.
        std::thread([&] { (first.data()->*c.signal)(); }).join();
        thread->delete_stream_parser(); // its run goes on: let go of
        // The view would delete the thread object now; kept here to go on.
        QCoreApplication::removePostedEvents(thread.get(), QEvent::DeferredDelete);
        initParser(*thread, silent.port());
        QPointer<ZTStreamParser> second(thread->stream_parser());
        QCoreApplication::sendPostedEvents(thread.get(), QEvent::MetaCall); // the late signal arrives
        QCoreApplication::removePostedEvents(thread.get(), QEvent::DeferredDelete);

        ASSERT_FALSE(second.isNull()) << "deleted by another parser's can_delete";
        EXPECT_EQ(thread->stream_parser(), second.data());
        EXPECT_FALSE(second->isRunning()) << "started by another parser's set_restart";
        EXPECT_EQ(silent.connections(), 1);
        EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "the parser let go of deletes itself";
        thread.reset();
    }
}
