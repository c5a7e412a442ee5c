/*
 * Checks what the canvas paints by handing it generated pictures, grabbing it as an image and
 * comparing single pixels, along with its status values and log lines. Two-coloured pictures, red
 * on the left and blue on the right, show position and scaling as well as presence. Since painting
 * also moves the view's state on, tests that wait for a change grab again and again while real
 * time passes. The view limit test alters settings shared through Http_singleton, so it has to set
 * them again before it ends. Some grabs are saved as screenshots, but no result depends on the
 * files.
 */
#include "app/base/Http_singleton.h"
#include "display/new_display_thread.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// Where the screenshots of these tests go, for a person to look at.
QString shotPath(const QString &name)
{
    const QString dir = QStringLiteral(VZ_BINARY_DIR "/screenshots/display");
    // QImage::save does not create directories, so the path has to exist first.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Brightest pixel inside a rectangle (for texts drawn in white).
int brightest(const QImage &image, const QRect &area)
{
    // A pixel counts by its weakest channel, so pure red or blue scores 0 and only white or grey
    // scores high. This lets white text be found on a coloured picture.
    int best = 0;
    // Clipped so that no pixel outside the image is read; an area wholly outside gives 0.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            best = std::max(best, std::min({c.red(), c.green(), c.blue()}));
        }
    }
    return best;
}

TEST(CanvasPaint, PictureIsAspectFittedBetweenBlackBars)
{
    auto view = playerView(QSize(640, 360));
    TestPicture picture(640, 480, kRed, kBlue); // scaled to 480 x 360 at (80, 0)
    handOver(*view, picture);
    const QImage grab = grabImage(*view);
    grab.save(shotPath("aspect-fit"));
    EXPECT_EQ(view->imageRect(), QRect(80, 0, 480, 360));
    EXPECT_TRUE(near(pixelAt(grab, 40, 180), kBlack)) << "left bar";
    EXPECT_TRUE(near(pixelAt(grab, 600, 180), kBlack)) << "right bar";
    // The fitted picture spans x 80 to 559 and changes colour at 320, so the samples at 310 and
    // 330 lie on either side of the seam, and 90 and 550 just inside the outer edges.
    EXPECT_TRUE(near(pixelAt(grab, 90, 5), kRed));
    EXPECT_TRUE(near(pixelAt(grab, 310, 355), kRed));
    EXPECT_TRUE(near(pixelAt(grab, 330, 5), kBlue));
    EXPECT_TRUE(near(pixelAt(grab, 550, 355), kBlue));
}

TEST(CanvasPaint, SmallPictureKeepsItsSizeCentred)
{
    auto view = playerView(QSize(640, 360));
    TestPicture picture(320, 180, kRed, kBlue);
    handOver(*view, picture);
    const QImage grab = grabImage(*view);
    // Not scaled up: the spare room is halved, (640 - 320) / 2 = 160 and (360 - 180) / 2 = 90. The
    // last pixel drawn is at (479, 269), so (475, 265) is inside and (320, 275) below.
    EXPECT_EQ(view->imageRect(), QRect(160, 90, 320, 180));
    EXPECT_TRUE(near(pixelAt(grab, 150, 180), kBlack));
    EXPECT_TRUE(near(pixelAt(grab, 165, 95), kRed));
    EXPECT_TRUE(near(pixelAt(grab, 475, 265), kBlue));
    EXPECT_TRUE(near(pixelAt(grab, 320, 275), kBlack));
    EXPECT_EQ(view->lastDrawnImageSize(), QSize(320, 180));
}

TEST(CanvasPaint, NothingButBlackBeforeTheFirstFrameAndWhileEnding)
{
    auto view = playerView(QSize(320, 180));
    EXPECT_EQ(brightest(grabImage(*view), QRect(0, 0, 320, 180)), 0);
    TestPicture picture(320, 180, kRed, kRed);
    handOver(*view, picture);
    EXPECT_TRUE(near(pixelAt(grabImage(*view), 100, 100), kRed));
    view->setEnding();
    const QImage grab = grabImage(*view);
    // The picture filled the whole view, so the corners would still be red if it were painted.
    for (QPoint p : {QPoint(0, 0), QPoint(100, 100), QPoint(319, 179)})
        EXPECT_TRUE(near(pixelAt(grab, p.x(), p.y()), kBlack, 0));
}

TEST(CanvasPaint, StatusTextOverTheDimmedPicture)
{
    auto view = playerView(QSize(640, 360));
    TestPicture picture(640, 360, kRed, kRed);
    handOver(*view, picture);
    // The last argument chooses the background: true keeps the picture, dimmed, and false paints
    // black. The first text becomes the last time stamp.
    view->displayError(QStringLiteral("NO VIDEO"), QStringLiteral("No Frame ... Retrying ..."), true);
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("NO VIDEO"));
    const QImage grab = grabImage(*view);
    grab.save(shotPath("status-text"));
    const QColor dimmed = pixelAt(grab, 20, 340);
    // 30 % of 255 is 76.5, hence 77 with some room for rounding.
    EXPECT_NEAR(dimmed.red(), 77, 6) << "the picture at 30 %";
    EXPECT_GT(brightest(grab, QRect(220, 160, 200, 40)), 200) << "white text at the centre";
    EXPECT_LT(brightest(grab, QRect(0, 250, 640, 110)), 100) << "nothing white away from it";
    // Not translucent: black in place of the picture.
    view->displayError(QString(), QStringLiteral("VIDEO_DISPLAY_LIMITED"), false);
    // Underscores in the text given are shown as blanks.
    EXPECT_EQ(view->status().statusText, QStringLiteral("VIDEO DISPLAY LIMITED"));
    EXPECT_TRUE(near(pixelAt(grabImage(*view), 20, 340), kBlack, 2));
    // The next accepted frame ends the status.
    handOver(*view, picture);
    EXPECT_FALSE(view->status().statusShown);
    EXPECT_TRUE(near(pixelAt(grabImage(*view), 20, 340), kRed));
}

TEST(CanvasPaint, TimestampBandReadsLoadingThenTheFrameTime)
{
    auto view = playerView(QSize(640, 360));
    view->setShowTimestamp(true);
    view->setTextSize(QStringLiteral("normal"));
    testsupport::LogCapture log;
    // Grabbed before any frame arrives, as the band reads "Loading ..." only until there is a
    // frame time to show.
    grabImage(*view);
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: draw overlay :: Loading ..."));
    TestPicture picture(640, 360, kBlue, kBlue);
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.000"));
    const QImage grab = grabImage(*view);
    grab.save(shotPath("timestamp-band"));
    // Black 60 over the picture along the top: blue 255 becomes about 195.
    const int band = int(QFontMetrics([] {
                             QFont f;
                             f.setPointSize(16);
                             return f;
                         }())
                             .height()
                         * 1.5);
    // Sampled near the right edge, clear of the time stamp text. Black with alpha 60 leaves 255 x
    // (255 - 60) / 255 = 195.
    EXPECT_NEAR(pixelAt(grab, 630, 2).blue(), 195, 8);
    EXPECT_NEAR(pixelAt(grab, 630, band - 2).blue(), 195, 8);
    EXPECT_TRUE(near(pixelAt(grab, 630, band + 4), kBlue)) << "below the band the picture is untouched";
    // The blue behind the band has no red or green, so only the text can reach this brightness.
    EXPECT_GT(brightest(grab, QRect(2, 0, 200, band)), 200) << "the white time stamp at the left";
}

TEST(CanvasPaint, RateInfoAtTheRightOfTheBand)
{
    auto view = playerView(QSize(640, 360));
    view->setShowTimestamp(true);
    view->setShowRateInfo(true);
    view->speed_receive(64000);
    TestPicture picture(640, 360, kBlue, kBlue);
    handOver(*view, picture);
    const QImage grab = grabImage(*view);
    EXPECT_GT(brightest(grab, QRect(440, 0, 200, 30)), 200) << "FPS and rate text at the right";
}

TEST(CanvasPaint, BufferingBandShowsThePercentage)
{
    auto view = playerView(QSize(640, 360));
    view->setShowTimestamp(true);
    view->setBufferMs(1000);
    view->buffering(true, 40.7);
    EXPECT_TRUE(view->status().bufferingActive);
    // The fraction is cut off, not rounded: 40.7 gives 40.
    EXPECT_EQ(view->status().bufferingPercent, 40);
    const QImage grab = grabImage(*view);
    grab.save(shotPath("buffering-band"));
    EXPECT_GT(brightest(grab, QRect(0, 0, 200, 30)), 200);
    view->stop_buffering();
    // Ending the buffering also clears the buffer length set above.
    EXPECT_EQ(view->getBufferMs(), 0);
}

TEST(CanvasPaint, FrameRateShownChangesOncePerWindow)
{
    QElapsedTimer clock;
    // Started before the view exists, so the time measured can't be shorter than the window that
    // opens with the view.
    clock.start();
    auto view = playerView(QSize(160, 90)); // the stream start opens the window
    TestPicture picture(160, 90, kRed, kRed);
    AVBufferRef *ref = picture.ref();
    // Called directly so that the test chooses the frame rate, 12.5 here; the buffer reference
    // passed along is given back through onReleaseDisplayBuf.
    view->displayFrame(picture.pixels(), picture.linesize, 160, 90, QStringLiteral("t"), QString(), false, 1, 12.5,
                       false, ref);
    view->onReleaseDisplayBuf(ref);
    grabImage(*view);
    EXPECT_EQ(view->status().fpsShown, 0.0) << "within 1.101 s of the window's start the shown rate stays";
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The shown rate is updated while painting, so waiting without a grab would not see it
        // change.
        grabImage(*view);
        return view->status().fpsShown == 12.5;
    }));
    EXPECT_GE(clock.elapsed(), 1101);
    view->setPause();
    ref = picture.ref();
    view->setStart();
    view->displayFrame(picture.pixels(), picture.linesize, 160, 90, QStringLiteral("t2"), QString(), false, 2, 25.0,
                       false, ref);
    view->onReleaseDisplayBuf(ref);
    grabImage(*view);
    // Holds only while the steps since the last change take less than one window.
    EXPECT_EQ(view->status().fpsShown, 12.5) << "the next window has not passed yet";
}

TEST(CanvasPaint, SnapshotStampBandOnTheImage)
{
    auto view = playerView(QSize(640, 360));
    TestPicture picture(640, 360, kBlue, kBlue);
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.000"));
    grabImage(*view);
    QImage shot(640, 360, QImage::Format_RGB32);
    // A plain image rather than a grab: the stamp is drawn with the caller's painter, and only its
    // text comes from the view's last frame.
    shot.fill(Qt::blue);
    QPainter painter(&shot);
    view->drawSnapshotStamp(painter, 640);
    // Painting has to be finished before the pixels are read back.
    painter.end();
    // Black 110 over blue: 255 x 145 / 255.
    EXPECT_NEAR(shot.pixelColor(630, 2).blue(), 145, 6);
    EXPECT_EQ(shot.pixelColor(630, 100), QColor(Qt::blue));
    EXPECT_GT(brightest(shot, QRect(6, 0, 300, 40)), 200);
}

TEST(CanvasPaint, ViewLimitGivesUpAfterFourRetriesASecondApart)
{
    Http_singleton *context = Http_singleton::instance();
    // The singleton outlives this test, so the limit is kept to be put back afterwards.
    const int limit = context->displayLimit();
    context->setCustomLimitsEnabled(true);
    // Leaves room for exactly one more view, so the order of creation matters: the first takes the
    // place and the second is over the limit.
    context->setDisplayLimit(context->displayCount() + 1);
    auto first = std::make_unique<Canvas>();
    auto view = std::make_unique<Canvas>(); // one more than the limit
    view->setExternalFrameSource();
    view->resize(320, 180);
    testsupport::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    const int before = context->displayCount();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The retries happen while painting, so the poll has to grab. Four of them a second
            // apart take at least 4 s, well within the 15 s allowed.
            view->grab();
            return view->status().statusShown;
        },
        std::chrono::seconds(15)));
    const qint64 elapsed = clock.elapsed();
    context->setCustomLimitsEnabled(false);
    context->setDisplayLimit(limit);
    EXPECT_EQ(view->getViewLimitRetries(), 4);
    EXPECT_GE(elapsed, 4000);
    EXPECT_EQ(log.count("Go instance    "), 4);
    EXPECT_EQ(view->status().statusText, QStringLiteral("VIDEO DISPLAY LIMITED"));
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("NO VIDEO"));
    EXPECT_FALSE(view->isInitialRepaint());
    // Both views were in the earlier count; giving up takes this one out of it although the object
    // still exists.
    EXPECT_EQ(context->displayCount(), before - 1);
    EXPECT_EQ(log.count("paint event :: start decoding"), 0);
}

// With an outside producer the old recording's pictures go when the new
// stream starts, not at its initial repaint: the engine may hand over the
// new recording's first picture before that paint runs, and that picture
// is kept and drawn (the player may be paused on it).
TEST(InitialRepaint, AnOutsideProducersFirstPictureSurvivesIt)
{
    auto view = playerView(QSize(320, 180));
    TestPicture before(320, 180, kRed, kRed);
    handOver(*view, before);
    EXPECT_EQ(pixelAt(grabImage(*view), 160, 150), kRed);
    view->setStream_start(true);
    EXPECT_TRUE(view->frontImage().isNull()) << "the old recording's picture is gone at once";
    TestPicture first(320, 180, kBlue, kBlue);
    // Handed over before any grab, so the picture is already waiting when the initial repaint
    // runs.
    handOver(*view, first);
    testsupport::LogCapture log;
    // This first grab paints black, but has to leave the waiting picture in place; only the second
    // grab below shows it.
    grabImage(*view);
    ASSERT_TRUE(log.has("paint event :: initial repaint :: draw black image"));
    EXPECT_FALSE(view->isInitialRepaint());
    EXPECT_FALSE(view->frontImage().isNull());
    EXPECT_EQ(pixelAt(grabImage(*view), 160, 150), kBlue) << "drawn at the next paint";
}

} // namespace
