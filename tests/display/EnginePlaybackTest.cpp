// The playback engine of the recordings connected to a real view, as the
// player window connects them.
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"
#include "tools/SampleMarker.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

using namespace canvastest;

namespace {

std::optional<samplemarker::Marker> markerOf(const QImage &image)
{
    // Gives four bytes per pixel, in memory blue, green, red and a filler on little-endian
    // machines, which is the layout the decoder is asked to read.
    const QImage bgra = image.convertToFormat(QImage::Format_RGB32);
    return samplemarker::decodeBgra(bgra.constBits(), bgra.width(), bgra.height(), int(bgra.bytesPerLine()));
}

// Connects an engine to a view and keeps a second record of each hand-over: the marker decoded
// from the engine's own pixels and a count. Tests step the engine, wait until the view has
// released as many buffers as were handed over, and then compare the marker in the view with the
// last one handed.
class EngineIntoView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const testsupport::SampleExport &sample =
            testsupport::sharedSampleExport({"--cameras", "1", "--alarms", "0", "--tags", "0"});
        // A fatal assertion here also keeps the test body from running, so the tests may rely on
        // the recordings and the view.
        ASSERT_TRUE(sample.ok) << sample.error.toStdString();
        recordings = sample.days.first().recordingsOf(1);
        for (const testsupport::SampleRecording &r : std::as_const(recordings))
            videoFiles.append(QFileInfo(r.video));
        view = playerView(QSize(640, 360));
        // Queued, so the view sees a frame only when events are processed. The overload has to be
        // named because displayFrame has several.
        QObject::connect(&engine, &ZTStreamReadAndControl::set_display_frame, view.get(),
                         qOverload<uint8_t *, int, int, int, QString, QString, bool, int, double, bool, AVBufferRef *>(
                             &Canvas::displayFrame),
                         Qt::QueuedConnection);
        // Queued to the same receiver as the frame: Qt delivers in the order of emission, so a
        // release emitted after its frame cannot overtake it.
        QObject::connect(&engine, &ZTStreamReadAndControl::release_display_buf, view.get(),
                         &Canvas::onReleaseDisplayBuf, Qt::QueuedConnection);
        // What the engine hands over, read straight from its pixels.
        QObject::connect(&engine, &ZTStreamReadAndControl::set_display_frame, &engine,
                         [this](uint8_t *frame, int linesize, int width, int height, QString, QString, bool, int,
                                double, bool, AVBufferRef *) {
                             // Decoded at once and kept as a value, so later comparisons do not
                             // depend on the buffer still being alive.
                             handed = samplemarker::decodeBgra(frame, width, height, linesize);
                             ++handedCount;
                         });
    }

    QList<testsupport::SampleRecording> recordings;
    QList<QFileInfo> videoFiles;
    ZTStreamReadAndControl engine;
    // Declared after the engine and so destroyed before it; Qt then drops the connections to the
    // view.
    std::unique_ptr<Canvas> view;
    std::optional<samplemarker::Marker> handed;
    int handedCount = 0;
};

TEST_F(EngineIntoView, TheViewShowsTheFrameTheEngineHandedOver)
{
    view->setShowTimestamp(true);
    view->setTextSize(QStringLiteral("normal"));
    // Tells the engine the view's size before the stream is opened.
    engine.set_display_size(view->width(), view->height(), true);
    ASSERT_TRUE(engine.init_displayer_for_stream(QFileInfo(recordings.at(0).videoIndex), "1", videoFiles));
    for (int step = 1; step <= 12; ++step) {
        engine.read_and_display_next_frame(true);
        // Waiting after each step keeps at most the current hand-over in flight. If nothing was
        // handed over, 0 equals 0 and the wait passes, which is why the marker is checked
        // separately below.
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->status().releasedBuffers == handedCount; }));
        // Only steps 4, 8 and 12 are examined; the others just advance the playback.
        if (step % 4)
            continue;
        const QImage grab = grabImage(*view);
        const QRect picture = view->imageRect();
        ASSERT_FALSE(picture.isEmpty());
        // Below the time-stamp band the marker band still reads: decode the
        // picture without the band's rows by reading the view's own image.
        const std::optional<samplemarker::Marker> shown = markerOf(view->frontImage());
        ASSERT_TRUE(handed.has_value());
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(*shown, *handed);
        // Equal markers could still come from the wrong recording, so the file number is checked
        // as well.
        EXPECT_EQ(shown->file, recordings.at(0).fileNumber);
        if (step == 12) {
            const QString dir = QStringLiteral(VZ_BINARY_DIR "/screenshots/display");
            QDir().mkpath(dir);
            grab.save(dir + QStringLiteral("/engine-frame.png"));
        }
    }
    EXPECT_EQ(view->status().releasedBuffers, handedCount) << "every reference released once";
    EXPECT_FALSE(view->lastTimestamp().isEmpty());
}

TEST_F(EngineIntoView, TheGrabbedPictureCarriesTheHandedMarker)
{
    engine.set_display_size(view->width(), view->height(), true);
    ASSERT_TRUE(engine.init_displayer_for_stream(QFileInfo(recordings.at(1).videoIndex), "1", videoFiles));
    // No events run between these steps, so the queued frames pile up and reach the view in one go
    // during the wait. The last of them must be the one that remains.
    for (int step = 0; step < 30; ++step)
        engine.read_and_display_next_frame(true);
    // The count above zero matters: without it the condition would hold before anything was handed
    // over.
    ASSERT_TRUE(testsupport::waitUntil([&] { return handedCount > 0 && view->status().releasedBuffers == handedCount; }));
    const QImage grab = grabImage(*view);
    const QRect picture = view->imageRect();
    // The crop below is only meaningful if the picture lies where the view's own layout
    // calculation puts it.
    ASSERT_EQ(picture, view->imageTargetRect(view->frontImage().size()));
    // Read from the painted widget and not from the stored image, so scaling and placement are
    // tested too. The time stamp is left off here and cannot cover the marker.
    const std::optional<samplemarker::Marker> shown = markerOf(grab.copy(picture));
    ASSERT_TRUE(handed.has_value());
    ASSERT_TRUE(shown.has_value()) << "marker read from the painted pixels";
    EXPECT_EQ(*shown, *handed);
    EXPECT_EQ(shown->file, recordings.at(1).fileNumber);
    EXPECT_EQ(view->codecWidth(), view->frontImage().width());
}

// The player's mode: the view resized while the engine plays into it. Each
// paint fits the kept picture into the new size; nothing handed over is lost
// or released twice.
TEST_F(EngineIntoView, ResizingTheViewDuringPlaybackKeepsThePictureWhole)
{
    engine.set_display_size(view->width(), view->height(), true);
    ASSERT_TRUE(engine.init_displayer_for_stream(QFileInfo(recordings.at(0).videoIndex), "1", videoFiles));
    // One size with the 16:9 shape of the original view, one square and one very wide, so that the
    // spare space falls in different places.
    const QList<QSize> sizes = {QSize(960, 540), QSize(400, 400), QSize(1000, 300)};
    for (int step = 0; step < 36; ++step) {
        engine.read_and_display_next_frame(true);
        // Steps 11, 23 and 35 pick sizes 0, 1 and 2. The frame just handed over is still queued at
        // this point, so it arrives in a view whose size has changed since, and the engine is not
        // told of the new size.
        if (step % 12 == 11)
            view->resize(sizes.at(step / 12));
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->status().releasedBuffers == handedCount; }));
        if (step % 12 != 11)
            continue;
        // The grab paints at the new size before the picture's rectangle is read.
        const QImage grab = grabImage(*view);
        ASSERT_EQ(grab.size(), sizes.at(step / 12));
        const QRect picture = view->imageRect();
        EXPECT_EQ(picture, view->imageTargetRect(view->frontImage().size())) << step;
        EXPECT_TRUE(QRect(QPoint(0, 0), grab.size()).contains(picture)) << step;
        // Centred in the new size, whatever its shape.
        EXPECT_LE((picture.center() - QRect(QPoint(0, 0), grab.size()).center()).manhattanLength(), 2) << step;
        const std::optional<samplemarker::Marker> shown = markerOf(view->frontImage());
        ASSERT_TRUE(shown.has_value());
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(*shown, *handed);
    }
    // Exactly one frame per step: resizing must neither drop nor repeat a hand-over.
    EXPECT_EQ(handedCount, 36);
    EXPECT_EQ(view->status().releasedBuffers, handedCount) << "every reference released once";
}

} // namespace
