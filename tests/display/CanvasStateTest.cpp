/*
 * Checks the state of a video view without any video: its defaults, text size, the shared view
 * counter, and the creation and removal of its display thread. Much of this is observed through
 * log lines, so a LogCapture has to exist before the action whose lines are expected, and
 * rewording a message breaks tests. The views are not shown; grab() makes them paint at once, and
 * that paint is what starts decoding.
 */
#include "app/base/Http_singleton.h"
#include "display/new_display_thread.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"

#include <QCloseEvent>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

TEST(CanvasState, DefaultsOfANewView)
{
    // Created before the view, since the constructor's own log line is checked.
    testsupport::LogCapture log;
    Canvas view;
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: Construct"));
    EXPECT_TRUE(view.isStreamStart());
    EXPECT_TRUE(view.isInitialRepaint());
    EXPECT_FALSE(view.isExternalFrameSource());
    EXPECT_EQ(view.codecWidth(), -1);
    EXPECT_EQ(view.codecHeight(), -1);
    EXPECT_EQ(view.getLastFrameId(), -1);
    EXPECT_EQ(view.textPointSizeSetting(), 16);
    EXPECT_FALSE(view.isAutoTextSize());
    EXPECT_TRUE(view.isFullscreenOnDoubleClick());
    EXPECT_FALSE(view.isKeepAspectRatio());
    EXPECT_FALSE(view.isShowTimestamp());
    EXPECT_FALSE(view.isDigitalZoom());
    EXPECT_EQ(view.getBufferMs(), 0);
    EXPECT_EQ(view.getVideoQuality(), -1);
    EXPECT_EQ(view.getCameraId(), -1);
    EXPECT_EQ(view.getPanTiltSpeed(), 1.0);
    EXPECT_EQ(view.getZoomSpeed(), 0.5);
    EXPECT_EQ(view.getDataRateText(), QStringLiteral("0"));
    EXPECT_EQ(view.status().bufferingPercent, -1);
    EXPECT_EQ(view.getDisplayThread(), nullptr);
    EXPECT_EQ(view.zoomLevel(), 0);
    EXPECT_EQ(view.frontImageIndex(), 0);
    EXPECT_TRUE(view.frontImage().isNull());
    EXPECT_EQ(view.styleSheet(), QStringLiteral("background-color: black;"));
    EXPECT_EQ(view.stateSummary(), QStringLiteral("disp[0]=0x0:0 disp[1]=0x0:0 cur=0 allocfail=0 shapes=0/0 dewrap=0 ending=0 pause=0 unwrap=0 display=null"));
}

struct TextSizeCase
{
    const char *keyword;
    int points;
    bool automatic;
};

// Each table row gives a keyword with the point size and automatic flag expected after it.
class TextSize : public ::testing::TestWithParam<TextSizeCase>
{
};

TEST_P(TextSize, KeywordsAreCaseSensitive)
{
    Canvas view;
    // Starting from automatic makes the row prove that its keyword clears the flag; a new view has
    // it off already.
    view.setTextSize(QStringLiteral("auto"));
    view.setTextSize(QString::fromUtf8(GetParam().keyword));
    EXPECT_EQ(view.textPointSizeSetting(), GetParam().points);
    EXPECT_EQ(view.isAutoTextSize(), GetParam().automatic);
}

// The last two rows are unknown words, "Normal" because of its capital letter. They are expected
// to give 16 points and to switch automatic sizing off.
INSTANTIATE_TEST_SUITE_P(Table, TextSize,
                         ::testing::Values(TextSizeCase{"auto", 16, true}, TextSizeCase{"tiny", 8, false},
                                           TextSizeCase{"small", 12, false}, TextSizeCase{"normal", 16, false},
                                           TextSizeCase{"large", 20, false}, TextSizeCase{"Normal", 16, false},
                                           TextSizeCase{"huge", 16, false}));

TEST(CanvasState, PlainPointSizeSwitchesAutomaticSizeOff)
{
    Canvas view;
    view.setTextSize(QStringLiteral("auto"));
    view.setTextPointSize(11);
    EXPECT_EQ(view.textPointSizeSetting(), 11);
    EXPECT_FALSE(view.isAutoTextSize());
}

TEST(CanvasState, ViewCounterFollowsConstructionAndEnding)
{
    Http_singleton *context = Http_singleton::instance();
    // The counter belongs to a process-wide singleton, so views of other tests may have moved it;
    // all expectations are relative to this value.
    const int start = context->displayCount();
    auto first = std::make_unique<Canvas>();
    auto second = std::make_unique<Canvas>();
    EXPECT_EQ(context->displayCount(), start + 2);
    first.reset();
    EXPECT_EQ(context->displayCount(), start + 1);
    second->setEnding();
    EXPECT_EQ(context->displayCount(), start);
    second->setDisconnecting(true); // an ending view still counts down
    // The counter is expected to stop at zero: from a start of 3 it reaches 2 here, from 0 it
    // stays 0.
    EXPECT_EQ(context->displayCount(), std::max(0, start - 1));
    // One above the start, so that the countdown in the destructor of the second view leaves the
    // value the test began with.
    context->setDisplayCount(start + 1); // the destructor counts down once more
}

TEST(CanvasState, StreamStartArmsTheViewOnlyWhenSet)
{
    Canvas view;
    view.setExternalFrameSource();
    view.resize(64, 48);
    testsupport::LogCapture log;
    view.setStream_start(false);
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: set stream start :: 0"));
    EXPECT_FALSE(view.isStreamStart());
    // First paint, with the stream start off: it must neither use up the initial repaint nor
    // create a display thread.
    view.grab();
    EXPECT_TRUE(log.has("paint event :: start stream not set"));
    EXPECT_TRUE(view.isInitialRepaint()) << "the flag stays until the stream starts";
    EXPECT_EQ(view.getDisplayThread(), nullptr);
    // Sets the ending flag first, so that the next call is seen to clear it as well as to arm the
    // view.
    view.setEnding();
    view.setStream_start(true);
    EXPECT_FALSE(view.isEnding());
    EXPECT_TRUE(log.has("set stream start :: send update to display"));
    // The same paint again, now armed, creates the thread and uses up the initial repaint.
    view.grab();
    EXPECT_TRUE(log.has("paint event :: start decoding"));
    EXPECT_FALSE(view.isInitialRepaint());
    EXPECT_NE(view.getDisplayThread(), nullptr);
}

TEST(CanvasState, EachRecordingReplacesTheIdleDisplayThread)
{
    auto view = playerView(QSize(64, 48));
    testsupport::LogCapture log;
    // A QPointer turns null when its object is deleted, which is how the test sees the old thread
    // go without touching freed memory.
    QPointer<new_display_thread> first = view->getDisplayThread();
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isRunning()) << "an outside producer never starts it";
    // Ending, starting and painting again is the sequence of a second recording in the same view.
    view->setEnding();
    view->setStream_start(true);
    view->grab();
    EXPECT_TRUE(first.isNull()) << "the old object is deleted";
    ASSERT_NE(view->getDisplayThread(), nullptr);
    EXPECT_EQ(log.count("recreate NEEDED"), 1);
    EXPECT_EQ(log.count("recreate SKIPPED"), 0);
    EXPECT_TRUE(log.has("stopAndDeleteDisplayThread done :: drain1(frames=0, bufs=0)"));
    // One thread from the paint inside playerView and one from the paint above.
    EXPECT_EQ(view->status().createdCount, 2);
    // Delivers deferred deletions now, so a leftover one for the already deleted thread would show
    // up in this test and not in a later one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the pending self-deletion is gone
}

TEST(CanvasState, DestructionEndsTheViewAndDeletesItsThread)
{
    auto view = playerView(QSize(64, 48));
    // The view is expected to delete its thread before reset() returns; no events are processed
    // before the check.
    QPointer<new_display_thread> thread = view->getDisplayThread();
    QSignalSpy status(view.get(), &Canvas::send_status_message);
    testsupport::LogCapture log;
    view.reset();
    EXPECT_TRUE(thread.isNull());
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: Destroy"));
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: set ending"));
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: Destroy finished"));
}

TEST(CanvasState, CloseIsRefused)
{
    Canvas view;
    QCloseEvent event;
    // A QCloseEvent starts out accepted, so the view has to refuse it actively for the check to
    // pass.
    QCoreApplication::sendEvent(&view, &event);
    EXPECT_FALSE(event.isAccepted());
}

TEST(CanvasState, DisplayNameComesFromTheRequestId)
{
    Canvas view;
    view.setExternalFrameSource();
    view.setDisplayName(QStringLiteral("cam - fullscreen"));
    view.setStreamRequest(QStringLiteral("/stream?a=1&id=Quai 2&b=2"));
    // The name is rebuilt here: "cam" gives way to the id "Quai 2", which ends at the next "&",
    // while the " - fullscreen" suffix stays.
    view.start_video_stream();
    EXPECT_EQ(view.getDisplayName(), QStringLiteral("Quai 2 - fullscreen"));
    view.stopAndDeleteDisplayThread();
    view.setStreamRequest(QStringLiteral("/stream?a=1"));
    view.start_video_stream();
    // Without an id the whole name is emptied, suffix included.
    EXPECT_TRUE(view.getDisplayName().isEmpty());
}

} // namespace
