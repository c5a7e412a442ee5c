// A fisheye camera's live stream in the video view with the fisheye mode on,
// walked as an operator does: a click on the circle opens the sector, a drag
// turns it, the wheel narrows it, a right click returns to the circle. The
// stream is a JPEG picture made by ffmpeg, a disc of four coloured quarters
// (top red, right green, bottom blue, left white), sent by the project's
// multipart server on 127.0.0.1; what the view unwraps is compared with the
// quarter each sample of the sector's mapping falls in.
#include "display/fisheye/DewarpGestures.h"
#include "display/new_display_thread.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MultipartServer.h"
#include "tests/common/TestSupport.h"
#include "tests/display/CanvasSupport.h"

#include <QDateTime>
#include <QDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace canvastest;
using testsupport::waitUntil;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

QByteArray quarterDiscJpeg()
{
    const QString inside = QStringLiteral("lte(hypot(X-W/2,Y-H/2),H/2)");
    const QString top = QStringLiteral("lt(Y-H/2,-abs(X-W/2))");
    const QString bottom = QStringLiteral("gt(Y-H/2,abs(X-W/2))");
    const QString right = QStringLiteral("gte(X-W/2,abs(Y-H/2))");
    const QString left = QStringLiteral("lte(X-W/2,-abs(Y-H/2))");
    const auto channel = [&](const QString &a, const QString &b) {
        return QStringLiteral("255*%1*(%2+%3)").arg(inside, a, b);
    };
    const QString geq = QStringLiteral("geq=r='%1':g='%2':b='%3'")
                            .arg(channel(top, left), channel(right, left), channel(bottom, left));
    QByteArray jpeg;
    const int rc = testsupport::runProgram(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-f", "lavfi", "-i", QStringLiteral("color=black:s=%1x%2,format=gbrp").arg(kWidth).arg(kHeight),
         "-vf", geq + ",format=yuvj444p", "-frames:v", "1", "-q:v", "2", "-f", "mjpeg", "-"},
        &jpeg);
    return rc == 0 ? jpeg : QByteArray();
}

// Colour of the quarter a source point lies in; invalid near a border,
// where the JPEG picture blurs.
QColor quarterColour(QPoint p)
{
    const double dx = p.x() - kWidth / 2.0;
    const double dy = p.y() - kHeight / 2.0;
    const double r = std::hypot(dx, dy);
    if (std::abs(r - kHeight / 2.0) < 4 || std::abs(std::abs(dx) - std::abs(dy)) < 4)
        return QColor();
    if (r > kHeight / 2.0)
        return Qt::black;
    if (dy < -std::abs(dx))
        return Qt::red;
    if (dy > std::abs(dx))
        return Qt::blue;
    return dx > 0 ? QColor(Qt::green) : QColor(Qt::white);
}

class FisheyeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        jpeg = quarterDiscJpeg();
        ASSERT_FALSE(jpeg.isEmpty()) << "ffmpeg made no picture";
        QList<MultipartServer::Part> parts;
        const QDateTime start(QDate(2024, 3, 15), QTime(10, 0), Qt::UTC);
        for (int i = 0; i < 1500; ++i) {
            const QString stamp = start.addMSecs(40 * i).toString(QStringLiteral("yyyyMMddHHmmsszzz"));
            parts.append({{{"Content-Type", "frame/mjpeg"},
                           {"Timestamp", stamp.toLatin1()},
                           {"Fps", "25.00"},
                           {"Keyframe", "1"}},
                          jpeg});
        }
        debugLog = std::make_unique<testsupport::LogCapture>();
        server = std::make_unique<MultipartServer>(parts, MultipartServer::End::Stall, 40);
        view = std::make_unique<Canvas>();
        view->resize(2 * kWidth, 2 * kHeight);
        view->setKeepAspectRatio(true);
        view->setDewarpMode(true);
        view->setup_parameters("http", "127.0.0.1", QString::number(server->port()), "-1", "/stream?cam=1&id=fisheye");
        view->setBufferMs(400);
        view->show();
        view->grab(); // the initial repaint starts the stream
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!view->status().firstFrameShown)
                    return false;
                grabImage(*view); // the paint places the picture
                return !view->imageRect().isEmpty();
            },
            std::chrono::seconds(20))) << debugLog->lines().mid(0, 80).join('\n').toStdString();
    }

    void TearDown() override
    {
        view.reset();
        server.reset();
    }

    // The picture's exact centre (QRect::center rounds down by one pixel).
    QPoint imageCentre() const
    {
        const QRect r = view->imageRect();
        return r.topLeft() + QPoint(r.width() / 2, r.height() / 2);
    }

    // Waits for a frame unwrapped with the view's current angles.
    bool waitForUnwrappedFrame()
    {
        const int shown = view->status().releasedBuffers;
        return waitUntil([&] {
            const DewarpSector &s = view->fisheye().sector();
            return view->status().releasedBuffers > shown + 2 && view->fisheye().hasSector()
                   && std::abs(s.startAngleDegrees - (view->dewarpPan() - view->dewarpFieldOfView() / 2)) < 1e-3;
        });
    }

    // Unwrapped pixels checked against the quarter of their mapping point.
    void expectUnwrappedQuarters(const QString &when)
    {
        const QImage unwrapped = view->dewarpImage();
        ASSERT_EQ(unwrapped.size(), QSize(kWidth, kHeight)) << when.toStdString();
        int checked = 0;
        for (int row = 4; row < kHeight; row += 12) {
            for (int column = 4; column < kWidth; column += 12) {
                const QPoint source = view->fisheye().sourcePointFor(column, row, kWidth, kHeight);
                const QColor expected = source.x() < 0 ? QColor() : quarterColour(source);
                if (!expected.isValid())
                    continue;
                ++checked;
                EXPECT_TRUE(near(unwrapped.pixelColor(column, row), expected, 40))
                    << when.toStdString() << " at " << column << "," << row << " from " << source.x() << ","
                    << source.y() << ": " << unwrapped.pixelColor(column, row).name().toStdString() << " for "
                    << expected.name().toStdString();
            }
        }
        EXPECT_GT(checked, 100) << when.toStdString();
    }

    void saveScreenshot(const QString &name)
    {
        QDir().mkpath(QStringLiteral(VZ_BINARY_DIR "/screenshots/display"));
        grabImage(*view).save(QStringLiteral(VZ_BINARY_DIR "/screenshots/display/") + name);
    }

    void wheel(int angle)
    {
        const QPointF at(imageCentre());
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    QByteArray jpeg;
    std::unique_ptr<testsupport::LogCapture> debugLog;
    std::unique_ptr<MultipartServer> server;
    std::unique_ptr<Canvas> view;
};

TEST_F(FisheyeView, AClickOnTheCircleOpensTheSectorAndARightClickClosesIt)
{
    QImage circle = grabImage(*view);
    const QRect picture = view->imageRect();
    EXPECT_TRUE(near(pixelAt(circle, picture.center().x(), picture.top() + picture.height() / 4), Qt::red, 40));
    EXPECT_TRUE(near(pixelAt(circle, picture.center().x(), picture.bottom() - picture.height() / 4), Qt::blue, 40));
    saveScreenshot(QStringLiteral("fisheye-circle.png"));

    testsupport::LogCapture log;
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, imageCentre());
    EXPECT_FALSE(view->dewarpedFrame()) << "a click at the centre aims nowhere";

    // Half way down from the centre: straight down, half way out.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, imageCentre() + QPoint(0, picture.height() / 4));
    ASSERT_TRUE(view->dewarpedFrame());
    EXPECT_NEAR(view->dewarpPan(), 90, 0.5);
    EXPECT_FLOAT_EQ(view->dewarpFieldOfView(), 70);
    ASSERT_TRUE(waitForUnwrappedFrame());
    expectUnwrappedQuarters(QStringLiteral("looking down"));
    const QImage unwrapped = view->dewarpImage();
    const QImage shown = grabImage(*view);
    EXPECT_TRUE(near(pixelAt(shown, picture.center().x(), picture.top() + 10),
                     unwrapped.pixelColor(kWidth / 2, 5), 24))
        << "the view paints the unwrapped picture";
    EXPECT_TRUE(near(unwrapped.pixelColor(kWidth / 2, 10), Qt::blue, 40)) << "the sector starts on the bottom rim";
    saveScreenshot(QStringLiteral("fisheye-unwrapped.png"));

    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, imageCentre());
    EXPECT_FALSE(view->dewarpedFrame());
    EXPECT_TRUE(log.has(QStringLiteral("[INFO] Plugin::mouseReleaseEvent Unwrapp false")));
    circle = grabImage(*view);
    EXPECT_TRUE(near(pixelAt(circle, picture.center().x(), picture.top() + picture.height() / 4), Qt::red, 40))
        << "the circle is back at once";
    EXPECT_NEAR(view->dewarpPan(), 90, 0.5) << "the angles stay for the next click";
}

TEST_F(FisheyeView, DragTurnsTheSectorWheelNarrowsItAndAClickStepsIt)
{
    const QRect picture = view->imageRect();
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, imageCentre() + QPoint(0, picture.height() / 4));
    ASSERT_TRUE(waitForUnwrappedFrame());
    const float tilt = view->dewarpTilt();

    // Forty pixels to the right and twenty down: half a degree (percent) per
    // pixel against the motion.
    const QPoint start = imageCentre();
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, start);
    for (const QPoint to : {start + QPoint(20, 10), start + QPoint(40, 20)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 20));
    EXPECT_NEAR(view->dewarpPan(), 70, 0.5);
    EXPECT_NEAR(view->dewarpTilt(), dewarpgestures::clampTilt(tilt - 10), 0.01);
    ASSERT_TRUE(waitForUnwrappedFrame());
    expectUnwrappedQuarters(QStringLiteral("turned towards the right"));

    wheel(120);
    EXPECT_FLOAT_EQ(view->dewarpFieldOfView(), 65);
    wheel(-120);
    wheel(-120);
    EXPECT_FLOAT_EQ(view->dewarpFieldOfView(), 75);

    // A click next to the unwrapped picture's left edge turns the sector
    // back by nearly 45 degrees at this field of view.
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(picture.left() + 1, imageCentre().y()));
    EXPECT_NEAR(view->dewarpPan(), 70 - 45 * (1 - 2.0 / picture.width()), 0.5);
    ASSERT_TRUE(waitForUnwrappedFrame());
    expectUnwrappedQuarters(QStringLiteral("clicked to the left"));
    const QString summary = view->stateSummary();
    EXPECT_TRUE(summary.contains(QStringLiteral("dewrap=1 ")) && summary.contains(QStringLiteral("unwrap=1 display{buf=")))
        << summary.toStdString();
}

// A BGRA picture whose pixels carry their coordinates (red x, green y), so
// each unwrapped pixel tells where it was sampled.
void fillWithCoordinates(uint8_t *pixels, int side, int linesize)
{
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t *p = pixels + size_t(y) * size_t(linesize) + size_t(x) * 4;
            p[0] = 255;
            p[1] = uint8_t(y);
            p[2] = uint8_t(x);
            p[3] = 255;
        }
}

// A host sets the angles and unwraps a picture of its own through the view:
// the setters keep the angles in range, and the unwrapping walks the sector
// it is given, not the one the view computed last.
TEST(FisheyeHost, AnglesAndUnwrappingThroughTheView)
{
    auto view = playerView();
    const struct
    {
        float value, pan, tilt;
    } rows[] = {{359 + 3, 2, 100}, {1 - 3, 358, 0.1f}, {360, 0, 100}, {-5, 355, 0.1f}, {130, 130, 100}, {50, 50, 50}};
    for (const auto &row : rows) {
        view->setDewarpPan(row.value);
        view->setDewarpTilt(row.value);
        EXPECT_FLOAT_EQ(view->dewarpPan(), row.pan) << row.value;
        EXPECT_FLOAT_EQ(view->dewarpTilt(), row.tilt) << row.value;
    }

    // A square BGRA picture whose pixels carry their coordinates (red x,
    // green y), so each unwrapped pixel tells where it was sampled.
    constexpr int kSide = 96;
    view->setup_codecSize(kSide, kSide);
    view->setup_scaler_dewrap(kSide, kSide);
    std::vector<uint8_t> bgra(size_t(kSide) * kSide * 4);
    fillWithCoordinates(bgra.data(), kSide, kSide * 4);
    // Two sectors of different field of view and tilt, each unwrapped after
    // the other was computed. The expected samples are worked out from the
    // sector's rules alone. For the first, looking at 100 degrees over 50
    // with a tilt of 40: rim points (78, 84) and (39, 95) at 50 and 100
    // degrees give a chord of 40, the rim point (60, 94) at 75 degrees a
    // mid distance of 47, so the depth is trunc(47 x 1.25 - 40) = 18 and the
    // tilt offset trunc(18 x 0.4) = 7. Column 0 starts on that rim point at
    // 75 degrees; its reach is 20 (half the chord); row 0 samples 7 pixels
    // along (cos, sin) of -80 degrees: (60 + 1.2, 94 - 6.9) = (61, 87).
    // Column 48 (100 degrees, 0.5208 a column) starts at (39, 95) and row 60
    // goes 20 x 62.5 x 2 / 100 + 7 = 32 along: (44, 63). The second, at 250
    // degrees over 30 with a tilt of 90, has a chord of 25, a depth of 35
    // and a tilt offset of 31.
    const DewarpSector wide = view->dewarpSector(100, 40, 50);
    const DewarpSector narrow = view->dewarpSector(250, 90, 30);
    const struct
    {
        const DewarpSector &sector;
        const char *name;
        QList<QPair<QPoint, QPoint>> samples; // output pixel, source pixel
    } cases[] = {
        {wide,
         "wide",
         {{{0, 0}, {61, 87}},
          {{10, 20}, {58, 80}},
          {{30, 50}, {51, 68}},
          {{48, 60}, {44, 63}},
          {{70, 30}, {33, 73}},
          {{95, 90}, {27, 43}}}},
        {narrow, "narrow", {{{0, 0}, {30, 37}}, {{48, 60}, {46, 45}}, {{95, 90}, {61, 49}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view->unwrapFisheye(c.sector, bgra.data(), kSide * 4);
        const QImage unwrapped = view->dewarpImage();
        ASSERT_EQ(unwrapped.size(), QSize(kSide, kSide));
        for (const auto &[out, source] : c.samples) {
            const QColor colour = unwrapped.pixelColor(out);
            EXPECT_EQ(QPoint(colour.red(), colour.green()), source) << out.x() << "," << out.y();
        }
    }
}

// A view fed by an outside producer (the player's engine) unwraps the
// picture it shows, as the full snapshot takes it: the sector at 100
// degrees, tilt 40 and the first field of view, 45, starts its column 0 on
// the rim point (58, 94) and its row 0 eight pixels in (depth 22).
TEST(FisheyeHost, APlayedPictureIsUnwrappedToo)
{
    constexpr int kSide = 96;
    auto view = playerView(QSize(kSide, kSide));
    view->setDewarpMode(true);
    view->setup_scaler_dewrap(kSide, kSide);
    view->setDewarpPan(100);
    view->setDewarpTilt(40);
    view->setDewarpedFrame(true);
    TestPicture picture(kSide, kSide, Qt::black, Qt::black);
    fillWithCoordinates(picture.pixels(), kSide, picture.linesize);
    handOver(*view, picture);
    const QImage unwrapped = view->dewarpImage();
    ASSERT_EQ(unwrapped.size(), QSize(kSide, kSide));
    const struct
    {
        QPoint out, source;
    } samples[] = {{{0, 0}, {59, 86}}, {{30, 50}, {50, 69}}, {{48, 60}, {44, 65}}, {{95, 90}, {29, 47}}};
    for (const auto &sample : samples) {
        const QColor colour = unwrapped.pixelColor(sample.out);
        EXPECT_EQ(QPoint(colour.red(), colour.green()), sample.source) << sample.out.x() << "," << sample.out.y();
    }
}

// Gestures read positions in the drawn picture, from its top-left corner,
// so that the centre of the circle is the picture's centre wherever the
// bars put it: a 4:3 picture drawn at (80, 0, 480, 360) has its centre at
// (320, 180) in the widget, and a click 120 pixels below it looks straight
// down (pan 90), a fifth of the way in from the rim (tilt 20).
TEST(FisheyeHost, AClickAimsFromThePicturesOwnCentre)
{
    auto view = playerView(QSize(640, 360));
    TestPicture picture(480, 360, Qt::black, Qt::black);
    handOver(*view, picture);
    grabImage(*view);
    ASSERT_EQ(view->imageRect(), QRect(80, 0, 480, 360));
    view->setDewarpMode(true);
    const struct
    {
        QPoint at;
        bool opens;
        float pan, tilt;
    } clicks[] = {{{320, 180}, false, 0, 0}, {{320, 300}, true, 90, 20}, {{200, 180}, true, 180, 20}};
    for (const auto &click : clicks) {
        view->setDewarpedFrame(false);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, click.at);
        EXPECT_EQ(view->dewarpedFrame(), click.opens) << click.at.x() << "," << click.at.y();
        if (!click.opens)
            continue;
        EXPECT_NEAR(view->dewarpPan(), click.pan, 0.01) << click.at.x() << "," << click.at.y();
        EXPECT_NEAR(view->dewarpTilt(), click.tilt, 0.01) << click.at.x() << "," << click.at.y();
    }
}

TEST(FisheyeSetup, AnUnusableSizeLeavesTheUnwrappingOff)
{
    testsupport::LogCapture log;
    auto view = playerView();
    view->setDisplayName(QStringLiteral("quai"));
    view->setup_scaler_dewrap(0, 0);
    EXPECT_TRUE(log.has(QStringLiteral("[ERROR] Plugin [quai] :: setup_scaler_dewrap :: av_image_get_buffer_size a echoue (-22) pour 0x0 - dewarp inactif")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(view->dewarpImage().isNull());

    // Fisheye mode on, sector open, but nothing to show: the paint says so
    // and goes on with the rest.
    view->setDewarpMode(true);
    view->setDewarpedFrame(true);
    TestPicture frame(64, 48, Qt::red, Qt::red);
    handOver(*view, frame);
    grabImage(*view);
    EXPECT_TRUE(log.has(QStringLiteral("draw image :: dewarp :: frame data is null")));

    view->setup_scaler_dewrap(64, 48);
    const QImage black = view->dewarpImage();
    ASSERT_EQ(black.size(), QSize(64, 48));
    EXPECT_EQ(black.pixelColor(10, 10), QColor(Qt::black)) << "no sample yet: black, not stale memory";
}

} // namespace
