/*
 * Feeds pictures to a Canvas and checks which ones it copies, refuses or ignores, and what that
 * leaves in its image, log and counters. Intake takes two calls in a fixed order: displayFrame
 * with the pixels and a counted reference to their buffer, then onReleaseDisplayBuf with the same
 * reference, which is owed even for a refused picture. The table tests put unusual geometry
 * through this pair, and the rule tests look at single behaviours. The last test queues both calls
 * from another thread while the view paints. Buffer reference counts show that the view holds a
 * copy, not the producer's memory.
 */
#include "display/new_display_thread.h"
#include "media/Frame.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace canvastest;

namespace {

// Red and blue are each other with the outer channels swapped, so a copy that mixed up the byte
// order would show the wrong one of the two.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 255, 0);

// One hand-over whose pixel pointer, line size and sizes are set against a
// real buffer: offset is where the pointer lies relative to the buffer's
// data (negative before it).
struct IntakeCase
{
    const char *name;
    int width, height, linesize;
    int64_t pointerOffset;
    // Bytes really allocated. The view compares this size with pointerOffset + (height - 1) *
    // linesize + width * 4, so the last row counts only its visible pixels, not its padding.
    int64_t bufferSize;
    bool accepted;
    const char *logLine; // expected in the log, or empty
};

class FrameIntake : public ::testing::TestWithParam<IntakeCase>
{
};

// Shows a good green picture first, then hands over the case's picture, so that a refusal can be
// told from a cleared image: the front image must still be the 64x48 green one.
TEST_P(FrameIntake, AcceptsOnlyPicturesInsideTheirBuffer)
{
    const IntakeCase &c = GetParam();
    auto view = playerView();
    // A first picture that must survive every refused one.
    TestPicture first(64, 48, kGreen, kGreen);
    handOver(*view, first);
    ASSERT_FALSE(view->frontImage().isNull());

    // Our own reference outlives the view and lets the test read the count at the end. The second
    // one, handed, belongs to the view's release call.
    AVBufferRef *buf = av_buffer_allocz(size_t(c.bufferSize));
    ASSERT_NE(buf, nullptr);
    AVBufferRef *handed = av_buffer_ref(buf);
    // Pointers before the buffer or far past it are never read: the view
    // refuses them before copying.
    auto *pixels = reinterpret_cast<uint8_t *>(reinterpret_cast<intptr_t>(buf->data) + c.pointerOffset);
    // Set up after the first picture, so the count covers the case's hand-over alone.
    QSignalSpy durations(view.get(), &Canvas::send_duration);
    testsupport::LogCapture log;
    view->displayFrame(pixels, c.linesize, c.width, c.height, QStringLiteral("2024-03-15 10:00:01.000"), QString(),
                       false, 7, 25.0, false, handed);
    // Releasing is a separate step from showing. It comes after displayFrame because the copy
    // reads the pixels, and it is made for refused pictures too, or their buffers would leak.
    view->onReleaseDisplayBuf(handed);

    // One release for the first picture and one for this one, whether or not it was accepted.
    EXPECT_EQ(view->status().releasedBuffers, 2);
    const QImage front = view->frontImage();
    if (c.accepted) {
        EXPECT_EQ(front.size(), QSize(c.width, c.height));
        EXPECT_EQ(view->lastTimestamp(), QStringLiteral("2024-03-15 10:00:01.000"));
        EXPECT_EQ(durations.count(), 0);
    } else {
        EXPECT_EQ(front.size(), QSize(64, 48)) << "a refused frame leaves the shown image";
        EXPECT_EQ(front.pixelColor(0, 0), kGreen);
        // A refusal is also announced by one send_duration whose first argument is 0; an accepted
        // picture emits none.
        ASSERT_EQ(durations.count(), 1);
        EXPECT_EQ(durations.at(0).at(0).toLongLong(), 0);
    }
    // Tests the first character, so a case without an expected line must give an empty string, not
    // a null pointer.
    if (*c.logLine) {
        EXPECT_TRUE(log.has(QString::fromUtf8(c.logLine))) << log.lines().join('\n').toStdString();
    }
    // The view shows its own copy: no reference to the producer's picture
    // stays with it (a kept one would make the producer's scaler copy every
    // picture into a fresh buffer).
    EXPECT_EQ(av_buffer_get_ref_count(buf), 1);
    // The count is read on both sides of the view's destruction: a second release in the
    // destructor would drop our own reference as well.
    view.reset();
    EXPECT_EQ(av_buffer_get_ref_count(buf), 1) << "the handed reference is released exactly once";
    av_buffer_unref(&buf);
}

// A 64x48 picture at 256 bytes a line spans 47 * 256 + 64 * 4 = 12288 bytes. The logged need
// includes the offset, so -4 gives 12284: that fits the size of 12352 and is refused for the
// offset alone. A width of 60 needs 47 * 256 + 240 = 12272, which is exactly its buffer. The
// negative line size starts on the last row and would stay inside the buffer going upwards, yet it
// is refused. The last case needs 39999 * 65536 + 64 = 2621374528 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameIntake,
    ::testing::Values(
        IntakeCase{"InsideItsBuffer", 64, 48, 256, 16, 16 + 256 * 48 + 8, true, ""},
        IntakeCase{"LastRowEndsAtTheBufferEnd", 64, 48, 256, 0, 256 * 48, true, ""},
        IntakeCase{"PaddedRowsLastRowShort", 60, 48, 256, 0, 256 * 47 + 240, true, ""},
        IntakeCase{"PointerBeforeTheBuffer", 64, 48, 256, -4, 256 * 48 + 64, false,
                   "[WARN] Plugin [] :: get display frame :: frame 64x48 linesize=256 needs 12284 bytes from a buffer of 12352 bytes (offset -4) :: frame ignored"},
        IntakeCase{"LastRowPastTheEnd", 64, 48, 256, 0, 256 * 48 - 1, false,
                   "needs 12288 bytes from a buffer of 12287 bytes (offset 0) :: frame ignored"},
        IntakeCase{"LineSizeBelowWidthTimesFour", 64, 48, 252, 0, 256 * 48, false, "linesize=252 needs"},
        IntakeCase{"NegativeLineSize", 64, 48, -256, 256 * 47, 256 * 48, false, "linesize=-256 needs"},
        // (height - 1) x linesize passes 2^31: computed in 64 bits.
        IntakeCase{"SpanPastTwoGiB", 16, 40000, 65536, 0, 4096, false, "needs 2621374528 bytes from a buffer of 4096"}),
    [](const ::testing::TestParamInfo<IntakeCase> &info) { return std::string(info.param.name); });

// A size that the view drops silently, unlike the refused geometry above, which is logged.
struct IgnoredCase
{
    const char *name;
    int width, height;
};

class IgnoredSizes : public ::testing::TestWithParam<IgnoredCase>
{
};

// The pixels, line size and buffer are all valid here, so the size alone decides. The time stamp
// "x" must not replace that of the first picture either.
TEST_P(IgnoredSizes, LeaveTheImageWithoutALogLine)
{
    auto view = playerView();
    TestPicture first(64, 48, kGreen, kGreen);
    handOver(*view, first);
    // Starts after the first picture, because the first intake writes "get display frame" lines of
    // its own, which the loop below would take for a failure.
    testsupport::LogCapture log;
    AVBufferRef *ref = first.ref();
    view->displayFrame(first.pixels(), first.linesize, GetParam().width, GetParam().height, QStringLiteral("x"),
                       QString(), false, 1, 25.0, false, ref);
    // An ignored picture still owes its release; the count of 1 at the end is the picture's own
    // reference.
    view->onReleaseDisplayBuf(ref);
    EXPECT_EQ(view->frontImage().size(), QSize(64, 48));
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("2024-03-15 10:00:00.000"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("get display frame")) << line.toStdString();
    view.reset();
    EXPECT_EQ(first.refCount(), 1);
}

// Width and height both at -99 form the repaint request, which is logged before the first frame
// and passes silently after one. A single -99 is just another negative size.
INSTANTIATE_TEST_SUITE_P(Table, IgnoredSizes,
                         ::testing::Values(IgnoredCase{"ZeroByZero", 0, 0}, IgnoredCase{"NegativeWidth", -5, 48},
                                           IgnoredCase{"NegativeHeight", 64, -1},
                                           IgnoredCase{"OnlyWidthMinus99", -99, 48},
                                           IgnoredCase{"OnlyHeightMinus99", 64, -99},
                                           IgnoredCase{"RepaintRequestAfterAFrame", -99, -99}),
                         [](const ::testing::TestParamInfo<IgnoredCase> &info) { return std::string(info.param.name); });

// The null pointer is refused with an error line and one send_duration, and the buffer that came
// with it is still released.
TEST(FrameIntakeRules, NullPixelsAreRefusedWithTheirLogLine)
{
    auto view = playerView();
    TestPicture picture(64, 48, kRed, kRed);
    QSignalSpy durations(view.get(), &Canvas::send_duration);
    testsupport::LogCapture log;
    AVBufferRef *ref = picture.ref();
    view->displayFrame(nullptr, 256, 64, 48, QStringLiteral("t"), QString(), false, 1, 25.0, false, ref);
    view->onReleaseDisplayBuf(ref);
    EXPECT_TRUE(log.has("[ERROR] Plugin [] :: frame display data is NULL"));
    ASSERT_EQ(durations.count(), 1);
    EXPECT_EQ(picture.refCount(), 1);
    EXPECT_TRUE(view->frontImage().isNull());
}

TEST(FrameIntakeRules, WithoutABufferThePictureIsCopiedUnchecked)
{
    // The ten-argument form and a null reference skip the bounds test: the
    // producer vouches for the pointer.
    auto view = playerView();
    TestPicture picture(32, 16, kRed, kBlue);
    view->displayFrame(picture.pixels(), picture.linesize, 32, 16, QStringLiteral("2024-03-15 10:00:00.040"),
                       QString(), false, 3, 25.0, false);
    const QImage front = view->frontImage();
    ASSERT_EQ(front.size(), QSize(32, 16));
    EXPECT_EQ(front.pixelColor(0, 0), kRed);
    // The far corner, (31, 15) of 32x16, shows that the copy reached the end of the last row.
    EXPECT_EQ(front.pixelColor(31, 15), kBlue);
    // No reference was handed over, so no release is owed or counted.
    EXPECT_EQ(view->status().releasedBuffers, 0);
}

// With a buffer, a short line size is refused beforehand and the shown image stays. Without one it
// gets as far as the copy, which drops both images and sets the front index back to 0.
TEST(FrameIntakeRules, BadArgumentsReachingTheCopyClearBothImages)
{
    auto view = playerView();
    TestPicture picture(64, 48, kRed, kRed);
    // Two pictures, because intake alternates between the images: after one, the other would still
    // be empty and the reset would have less to clear.
    handOver(*view, picture);
    handOver(*view, picture);
    ASSERT_FALSE(view->frontImage().isNull());
    testsupport::LogCapture log;
    // No buffer: the line size is checked by the copy itself, which resets.
    view->displayFrame(picture.pixels(), 100, 64, 48, QStringLiteral("t"), QString(), false, 1, 25.0, false);
    EXPECT_TRUE(log.has("[ERROR] Plugin [] :: setFrameForDisplay bad linesize=100 (< 256) w=64 h=48 data="));
    EXPECT_TRUE(view->frontImage().isNull());
    EXPECT_EQ(view->frontImageIndex(), 0);
    handOver(*view, picture);
    // Called directly, since displayFrame turns null pixels away before they reach the copy. The
    // hand-over just above puts an image back for this call to clear.
    view->setFrameForDisplay(nullptr, 256, 64, 48);
    EXPECT_TRUE(log.has("[ERROR] Plugin [] :: setFrameForDisplay invalid args data=0 w=64 h=48 linesize=256"));
    EXPECT_TRUE(view->frontImage().isNull());
}

// Each picture is written to the image that is not in front and then becomes the front: the index
// goes 1, 0, 1 over three hand-overs.
TEST(FrameIntakeRules, FramesAlternateBetweenTheTwoImages)
{
    auto view = playerView();
    TestPicture red(64, 48, kRed, kRed);
    TestPicture blue(64, 48, kBlue, kBlue);
    handOver(*view, red);
    EXPECT_EQ(view->frontImageIndex(), 1);
    const QImage held = view->frontImage(); // as the paint holds it
    handOver(*view, blue);
    EXPECT_EQ(view->frontImageIndex(), 0);
    EXPECT_EQ(view->frontImage().pixelColor(10, 10), kBlue);
    handOver(*view, red);
    EXPECT_EQ(view->frontImageIndex(), 1);
    EXPECT_EQ(held.pixelColor(10, 10), kRed) << "a copy being painted is never written";
}

// When the image cannot be allocated, the view drops the new picture and keeps the last good one.
// Failures are counted one by one but logged sparsely, so a steady stream of them does not flood
// the log.
TEST(FrameIntakeRules, RefusedAllocationsKeepTheImageAndLogTheFirstAndEveryHundredth)
{
    auto view = playerView();
    TestPicture picture(64, 48, kRed, kRed);
    handOver(*view, picture);
    testsupport::LogCapture log;
    // Far larger than the view ever allocates; the pixels are never read.
    const QString line = QStringLiteral("setFrameForDisplay allocation refusee 10000x10000 (echec n%1)");
    // The line size of 40000 is exactly 10000 * 4 and no buffer is given, so both checks pass and
    // the request for 400000000 bytes is what fails. Lines appear for failures 1, 100 and 200,
    // which makes one by the 99th and three at the end.
    for (int i = 1; i <= 200; ++i) {
        view->displayFrame(picture.pixels(), 40000, 10000, 10000, QStringLiteral("t"), QString(), false, i, 25.0,
                           false);
        if (i == 99) {
            EXPECT_EQ(log.count("allocation refusee"), 1);
            EXPECT_TRUE(log.has(line.arg(1)));
        }
    }
    EXPECT_EQ(log.count("allocation refusee"), 3);
    EXPECT_TRUE(log.has(line.arg(100)));
    EXPECT_TRUE(log.has(line.arg(200) + " - image abandonnee, derniere image conservee"));
    EXPECT_EQ(view->imageAllocFailures(), 200u);
    EXPECT_EQ(view->frontImage().size(), QSize(64, 48));
}

// The two states are tried one after the other on the same view. Both drop the picture before it
// is shown, while the release count still rises by one each time.
TEST(FrameIntakeRules, PausedOrEndingViewIgnoresFramesButReleasesTheirBuffers)
{
    auto view = playerView();
    TestPicture picture(64, 48, kRed, kRed);
    view->setPause();
    testsupport::LogCapture log;
    handOver(*view, picture);
    EXPECT_TRUE(log.has("[WARN] Plugin [] :: get display frame :: is pause or ending "));
    EXPECT_TRUE(view->frontImage().isNull());
    EXPECT_EQ(view->status().releasedBuffers, 1);
    EXPECT_EQ(picture.refCount(), 1);
    // Lifts the pause first, so that the second picture is dropped for the ending state alone.
    view->setStart();
    view->setEnding();
    handOver(*view, picture);
    EXPECT_TRUE(view->frontImage().isNull());
    EXPECT_EQ(view->status().releasedBuffers, 2);
}

TEST(FrameIntakeRules, ReleaseAndDeletionCounters)
{
    auto view = playerView();
    view->onReleaseDisplayBuf(nullptr);
    EXPECT_EQ(view->status().releasedBuffers, 0) << "a null buffer is not counted";
    view->onDeleteConsumedFrame(nullptr);
    EXPECT_EQ(view->status().deletedFrames, 1) << "a null frame is counted";
    auto frame = std::make_unique<Frame>();
    frame->set_data(reinterpret_cast<const uint8_t *>("abcd"), 4);
    // release() gives up the unique_ptr's ownership, so the test no longer deletes the frame and
    // the view must.
    view->onDeleteConsumedFrame(frame.release());
    EXPECT_EQ(view->status().deletedFrames, 2);
}

// Two pictures of the same size differ in id, rate and key flag, which shows what the second may
// change: the last time stamp moves on, while the highest id, the rate and the key frame time
// stay.
TEST(FrameIntakeRules, FirstFrameKeepsTimesIdsAndCodecSize)
{
    auto view = playerView();
    QSignalSpy ready(view.get(), &Canvas::stream_ready);
    testsupport::LogCapture log;
    TestPicture picture(64, 48, kRed, kRed);
    AVBufferRef *ref = picture.ref();
    view->displayFrame(picture.pixels(), picture.linesize, 64, 48, QStringLiteral("2024-03-15 10:00:00.000"),
                       QStringLiteral("Entrée"), false, 5, 25.0, true, ref);
    view->onReleaseDisplayBuf(ref);
    ref = picture.ref();
    // The id falls from 5 to 3, the rate is -1 and the key flag is off: three values that must not
    // overwrite those of the first picture.
    view->displayFrame(picture.pixels(), picture.linesize, 64, 48, QStringLiteral("2024-03-15 10:00:00.040"),
                       QStringLiteral("Entrée"), false, 3, -1.0, false, ref);
    view->onReleaseDisplayBuf(ref);

    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: get display frame :: 5 :: frame size 64x48 timestamp 2024-03-15 10:00:00.000"));
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: get display frame :: update displayer with frame 5 timestamp : 2024-03-15 10:00:00.000"));
    EXPECT_EQ(log.count("get display frame :: 3 ::"), 0) << "only frames before the first shown are logged";
    EXPECT_EQ(log.count("[INFO] Plugin [] :: setup_codecSize 64x48"), 1) << "once per size change";
    EXPECT_EQ(view->codecWidth(), 64);
    EXPECT_EQ(view->codecHeight(), 48);
    EXPECT_EQ(view->getOverlayReferenceSize(), QSize(64, 48));
    EXPECT_EQ(view->lastTimestamp(), QStringLiteral("2024-03-15 10:00:00.040"));
    EXPECT_EQ(view->lastKeyframeTimestamp(), QStringLiteral("2024-03-15 10:00:00.000"));
    EXPECT_EQ(view->getLastFrameId(), 5) << "the highest id";
    EXPECT_EQ(view->status().fpsReceived, 25.0) << "only positive rates";
    EXPECT_TRUE(view->status().overlayText.isEmpty()) << "overlay texts only while overlay items are on";
    // The same text was passed twice before without being kept, so the switch applies to pictures
    // that arrive after it.
    view->setOverlayItemsEnabled(true);
    view->displayFrame(picture.pixels(), picture.linesize, 64, 48, QStringLiteral("2024-03-15 10:00:00.080"),
                       QStringLiteral("Entrée"), false, 6, 25.0, false);
    EXPECT_EQ(view->status().overlayText, QStringLiteral("Entrée"));
}

// The counterpart of the RepaintRequestAfterAFrame case: on a view that has shown nothing, the -99
// by -99 request is recognised and logged, even with null pixels, and leaves no image.
TEST(FrameIntakeRules, RepaintRequestOnlyBeforeTheFirstFrame)
{
    auto view = playerView();
    testsupport::LogCapture log;
    view->displayFrame(nullptr, 0, -99, -99, QString(), QString(), false, -1, 0, false, nullptr);
    EXPECT_TRUE(log.has("[INFO] Plugin [] :: get display frame :: force update detected"));
    EXPECT_TRUE(view->frontImage().isNull());
}

// Steps through the settings on one view, so the counts add up: none with neither set, one for the
// change of second, one more for a new time stamp with every stamp reported.
TEST(FrameIntakeRules, TimestampChangesAreReportedByTheChosenGranularity)
{
    auto view = playerView();
    view->setShowTimestamp(true);
    view->speed_receive(64000); // 512000 bit/s: 500 kbit
    QSignalSpy changes(view.get(), &Canvas::onchange_timestamp);
    TestPicture picture(16, 16, kRed, kRed);
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.000"));
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.040"));
    EXPECT_EQ(changes.count(), 0) << "neither granularity set, as in the player";
    view->setReportTimestampPerSecond(true);
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:00.080"));
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:01.000"));
    // 10:00:00.080 lies in the same second as the pictures before it and is not reported;
    // 10:00:01.000 starts a new one and is. The signal carries the stamp reduced to its digits.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("20240315100001000"));
    // The rate is divided by 1024, not 1000: 64000 * 8 / 1024 = 500.
    EXPECT_EQ(changes.at(0).at(2).toString(), QStringLiteral("500"));
    view->setReportEveryTimestamp(true);
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:01.040"));
    handOver(*view, picture, QStringLiteral("2024-03-15 10:00:01.040"));
    // The repeated 10:00:01.040 adds nothing, because a report needs a stamp that differs from the
    // last.
    EXPECT_EQ(changes.count(), 2);
}

// Emits frames from its own thread the way the playback engine does, each
// in a fresh buffer whose release the view owes.
class ThreadProducer : public QObject
{
    Q_OBJECT
public:
    // Must run in the producer's own thread, so it is started through a queued call. Even pictures
    // are red and odd ones blue, which lets the final image tell which picture came last.
    void produce(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto picture = std::make_unique<TestPicture>(160, 90, i % 2 ? kBlue : kRed, kGreen);
            AVBufferRef *ref = picture->ref();
            emit set_display_frame(picture->pixels(), picture->linesize, 160, 90,
                                   QStringLiteral("2024-03-15 10:00:%1.000").arg(i % 60, 2, 10, QLatin1Char('0')),
                                   QString(), false, i, 25.0, i % 25 == 0, ref);
            // Emitted after the picture on purpose: queued calls to one receiver arrive in the
            // order they were sent, so the view copies the pixels before it drops the reference
            // that keeps them alive.
            emit release_display_buf(ref);
            // Our own reference goes; the view's keeps the pixels alive.
        }
        emit finished();
    }

signals:
    void set_display_frame(uint8_t *frame, int linesize, int width, int height, QString timestamp, QString drawoverlay,
                           bool isUnwrapped, int frame_id, double fps, bool is_keyframe, AVBufferRef *held_buf);
    void release_display_buf(AVBufferRef *buf);
    void finished();
};

// The view lives in the test's thread, so intake, release and painting take turns there while the
// producer runs freely in the other. The buffers cross between threads only through their
// references.
TEST(FrameIntakeThreads, QueuedFramesFromAnotherThreadWhileTheViewPaints)
{
    auto view = playerView(QSize(320, 180));
    QThread thread;
    ThreadProducer producer;
    producer.moveToThread(&thread);
    // displayFrame is overloaded, so qOverload picks the form with the buffer reference, whose
    // arguments match the signal.
    QObject::connect(&producer, &ThreadProducer::set_display_frame, view.get(),
                     qOverload<uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *>(
                         &Canvas::displayFrame),
                     Qt::QueuedConnection);
    QObject::connect(&producer, &ThreadProducer::release_display_buf, view.get(), &Canvas::onReleaseDisplayBuf,
                     Qt::QueuedConnection);
    bool done = false;
    // With the view as context and a queued connection, the lambda runs in the test's thread, so
    // done needs no lock.
    QObject::connect(&producer, &ThreadProducer::finished, view.get(), [&] { done = true; }, Qt::QueuedConnection);
    // The counter is shared beyond this test, so only its growth from here is compared.
    const int freedBefore = g_freedBuffers;
    thread.start();
    constexpr int kFrames = 300;
    QMetaObject::invokeMethod(&producer, [&] { producer.produce(kFrames); }, Qt::QueuedConnection);
    int paints = 0;
    // Each poll paints the view, which mixes paints with the queued pictures. The wait ends once
    // production is over and all 300 buffers are released.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        view->grab();
        ++paints;
        return done && view->status().releasedBuffers == kFrames;
    }));
    // The thread has to be stopped before the test returns, since destroying a running QThread
    // aborts the program.
    thread.quit();
    thread.wait();
    EXPECT_GT(paints, 1);
    EXPECT_EQ(view->getLastFrameId(), kFrames - 1);
    const QImage grab = grabImage(*view);
    // The last id is 299, an odd one, so blue is expected.
    EXPECT_TRUE(near(pixelAt(grab, 100, 90), kBlue)) << "the last frame (odd) is shown";
    EXPECT_EQ(g_freedBuffers - freedBefore, kFrames) << "the view keeps none once it has its copy";
    // The count must be the same after the view is gone: all 300 buffers were already freed, and
    // the destructor has none left to give back.
    view.reset();
    EXPECT_EQ(g_freedBuffers - freedBefore, kFrames) << "every buffer freed once the view released it";
}

} // namespace

#include "FrameIntakeTest.moc"
