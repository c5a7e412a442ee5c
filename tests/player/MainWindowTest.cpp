// The real player window: what it builds and hands to the scenes, its split,
// the frames of the playback engine on their way to the view, and the update
// check five seconds after construction against the local update service.
#include "display/Canvas.h"
#include "export/ExportController.h"
#include "player/UpdateNotifier.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/ZT_Player_qmlpresentation.h"
#include "player/dialogs/PreviewPopup.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"
#include "tests/update/UpdateService.h"
#include "tools/SampleMarker.h"
#include "update/DownloadBinary.h"
#include "update/UpdateDialog.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Each test builds its own main window, so timers, playback and the split start afresh, while the
// generated export is shared between the tests that need recordings.
class MainWindow : public ::testing::Test
{
protected:
    // Done once before the first window is built, because Qt Quick settles on its rendering back
    // end when the first scene is created.
    static void SetUpTestSuite() { testsupport::useSoftwareSceneGraph(); }

    static QString screenshot(QWidget &widget, const QString &name)
    {
        const QString dir = QString(VZ_BINARY_DIR) + "/tests/player";
        // save() does not create missing folders.
        QDir().mkpath(dir);
        const QString path = dir + "/" + name + ".png";
        widget.grab().save(path);
        return path;
    }

    // Gives the window 1600 by 900 and waits until it is exposed. False means that it never
    // reached the screen in time.
    static bool showAtItsMinimumSize(QWidget &window)
    {
        window.resize(1600, 900);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // The export's first day and its first camera, as the side panel opens
    // them.
    static bool openFirstDay(VEDavazaInferfaceController *controller, const testsupport::SampleExport &ex)
    {
        // Returns false at the first step that yields nothing, so callers assert on the result
        // before they use the controller.
        if (controller->get_available_days(ex.root).isEmpty())
            return false;
        controller->choose_root_folder(ex.root);
        const QString day = ex.days[0].date;
        QSignalSpy generated(controller, &VEDavazaInferfaceController::indexGenerated);
        // One request for the day's cameras. The spy is attached before the request so that a
        // quick answer is not lost, and a missing answer ends the wait after 30 seconds with
        // false.
        auto scan = [&] {
            QSignalSpy ready(controller, &VEDavazaInferfaceController::camerasForDateReady);
            controller->set_selected_date(day);
            controller->get_cameras_for_date_async(day);
            return ready.wait(30000);
        };
        // The first scan may come back with no videos while the day's index is still being built.
        // In that case the code waits up to a minute for indexGenerated and scans once more; a day
        // that already lists videos skips both.
        if (!scan() || (controller->video_list().isEmpty() && (!generated.wait(60000) || !scan())))
            return false;
        controller->set_selected_camera(ex.cameras.value(1));
        return true;
    }
};

// What a scene on the window's engine reads under each context name.
QVariantMap contextSeenByAScene(QQmlEngine &engine, const QStringList &names)
{
    // Builds a small QML object with one property per name and reads the values back. For
    // "videoController" the line becomes "property var p_videoController: typeof videoController
    // === 'undefined' ? null : videoController".
    QString qml = "import QtQml\nQtObject {\n";
    // The prefix is needed twice over: QML property names may not begin with a capital, as
    // "AppInfo" does, and a property named like the context value would hide it and refer to
    // itself. The typeof test turns an unknown name into null instead of a reference error.
    for (const QString &name : names)
        qml += QString("    property var p_%1: typeof %1 === 'undefined' ? null : %1\n").arg(name);
    qml += "}\n";
    QQmlComponent component(&engine);
    component.setData(qml.toUtf8(), QUrl("qrc:/qml/Vedavaza/PlayerMirevo/probe.qml"));
    // Created in the root context, so it sees the values set there and nothing local to one scene.
    std::unique_ptr<QObject> probe(component.create(engine.rootContext()));
    QVariantMap seen;
    // A probe that fails to load gives an empty map, which the caller notices by the size.
    if (!probe)
        return seen;
    for (const QString &name : names)
        seen[name] = probe->property(("p_" + name).toUtf8());
    // The map holds pointers to the window's objects, not to the probe, so they stay usable once
    // the probe is gone.
    return seen;
}

} // namespace

TEST_F(MainWindow, BuildsThePlayerAndHandsItsObjectsToTheScenes)
{
    ZT_Player_qmlpresentation window;
    VEDavazaInferfaceController *controller = window.controller();
    ASSERT_NE(controller, nullptr);

    EXPECT_TRUE(window.engine()->importPathList().contains("qrc:/qml/Vedavaza/"));
    // One engine serves both scenes, which is why a single probe in its root context can speak for
    // the two of them.
    EXPECT_EQ(window.timelineScene()->engine(), window.engine());
    EXPECT_EQ(window.sidePanelScene()->engine(), window.engine());

    const QVariantMap seen = contextSeenByAScene(
        *window.engine(), {"videoController", "videoWidget", "exportController", "previewPopup",
                           "ZTFolderDialogController", "AppInfo", "updateNotifier", "mainWindow"});
    // Guards against a probe that did not load. A name missing from the context still has an
    // entry, with null in it, and is caught by the pointer comparisons that follow.
    ASSERT_EQ(seen.size(), 8);
    // Two names lead to the same controller object, so scenes using either one act on the same
    // state.
    EXPECT_EQ(seen["videoController"].value<QObject *>(), controller);
    EXPECT_EQ(seen["videoWidget"].value<QObject *>(), controller);
    EXPECT_EQ(seen["exportController"].value<QObject *>(), controller->export_controller());
    EXPECT_EQ(seen["previewPopup"].value<QObject *>(), window.previewPopup());
    EXPECT_EQ(seen["updateNotifier"].value<QObject *>(), window.updateNotifier());
    EXPECT_EQ(seen["mainWindow"].value<QObject *>(), &window);
    QObject *folderController = seen["ZTFolderDialogController"].value<QObject *>();
    ASSERT_NE(folderController, nullptr);
    EXPECT_EQ(folderController->parent(), nullptr);
    QObject *appInfo = seen["AppInfo"].value<QObject *>();
    ASSERT_NE(appInfo, nullptr);
    EXPECT_EQ(appInfo->parent(), &window);
    EXPECT_TRUE(window.previewPopup()->isWindow());

    // The video view as the player uses it.
    Canvas *view = window.videoView();
    // The view starts stopped. The frame test below switches it on before it hands over a picture.
    EXPECT_FALSE(view->isStreamStart());
    EXPECT_TRUE(view->isDigitalZoom());
    EXPECT_TRUE(view->isExternalFrameSource());
    EXPECT_FALSE(view->isFullscreenOnDoubleClick());
    EXPECT_TRUE(view->isKeepAspectRatio());

    EXPECT_EQ(window.updateChecker()->parent(), &window);
    EXPECT_EQ(window.updateNotifier()->parent(), &window);
    // Equal minimum and maximum pin the timeline's height, so extra vertical room goes to the
    // video view.
    EXPECT_EQ(window.timelineScene()->minimumHeight(), 250);
    EXPECT_EQ(window.timelineScene()->maximumHeight(), 250);
    EXPECT_EQ(window.timelineScene()->resizeMode(), QQuickWidget::SizeRootObjectToView);
}

TEST_F(MainWindow, SplitFollowsOnlyThePanel)
{
    ZT_Player_qmlpresentation window;
    QSplitter *splitter = window.splitter();
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    ASSERT_EQ(splitter->count(), 2);
    // The left side is the panel itself. The right side is a container holding both the video view
    // and the timeline.
    EXPECT_EQ(splitter->widget(0), window.sidePanelScene());
    EXPECT_EQ(window.videoView()->parentWidget(), splitter->widget(1));
    EXPECT_EQ(window.timelineScene()->parentWidget(), splitter->widget(1));
    EXPECT_FALSE(splitter->childrenCollapsible());
    // handle(1) is the bar between the two widgets. Qt also keeps a handle(0), which is always
    // hidden.
    EXPECT_FALSE(splitter->handle(1)->isEnabled());

    window.resize(1600, 900);
    window.show();
    // The splitter distributes its real width only once the window is laid out, so the sizes are
    // read after exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(splitter->sizes().value(0), 350);

    window.onPanelStateChanged(false);
    // What the panel gives up goes to the right side, less the handle: with a handle of 5 pixels,
    // 1600 leaves 1495 beside the collapsed 100.
    EXPECT_EQ(splitter->sizes(), (QList<int>{100, 1600 - 100 - splitter->handleWidth()}));
    window.onPanelStateChanged(true);
    EXPECT_EQ(splitter->sizes().value(0), 350);

    // The handle does not move under the mouse.
    QWidget *handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // A drag of 200 pixels would make the panel 550 wide if the handle accepted it.
    QTest::mouseMove(handle, grip + QPoint(200, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(200, 0));
    EXPECT_EQ(splitter->sizes().value(0), 350);
    EXPECT_FALSE(screenshot(window, "main-window-empty").isEmpty());
}

TEST_F(MainWindow, CollapseBeforeTheWindowHasAWidth)
{
    ZT_Player_qmlpresentation window;
    window.resize(0, 0);
    // Confirms that the window really has no width, since a minimum size could have overruled the
    // resize and left the case untested.
    ASSERT_LT(window.width(), 1);
    window.onPanelStateChanged(false);
    // The split asked for (100, 1150) holds once the window has that room.
    window.resize(1250 + window.splitter()->handleWidth(), 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The width set above is exactly 100 + 1150 plus the handle, so the splitter has nothing to
    // stretch or shrink and the requested numbers appear unchanged.
    EXPECT_EQ(window.splitter()->sizes(), (QList<int>{100, 1150}));
}

TEST_F(MainWindow, FramesOfTheEngineReachTheViewOnALaterTurn)
{
    const auto &ex = testsupport::sharedSampleExport({"--days", "2"});
    // Fatal, because days[0] is read further down.
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    ZT_Player_qmlpresentation window;
    ASSERT_TRUE(showAtItsMinimumSize(window));
    Canvas *view = window.videoView();
    ZTStreamReadAndControl *engine = window.controller()->stream_reader();

    // A hand-over is queued: the view has not seen it when the signal returns.
    view->setStream_start(true);
    // A grey 64 by 36 picture at four bytes a pixel: 256 bytes a row, 9216 in all. The signal
    // carries a raw pointer, so the buffer has to live until the queued delivery has run.
    QByteArray pixels(64 * 36 * 4, char(0x80));
    emit engine->set_display_frame(reinterpret_cast<uint8_t *>(pixels.data()), 64 * 4, 64, 36,
                                   "2024-03-15 09:00:00.000", "", false, 1, 25.0, true, nullptr);
    EXPECT_TRUE(view->lastTimestamp().isEmpty());
    // Runs the queued call. A direct connection would already have failed the check above, because
    // the timestamp would be set before emit returned.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->lastTimestamp(), "2024-03-15 09:00:00.000");

    // The operator's road through the controller the scenes call.
    VEDavazaInferfaceController *controller = window.controller();
    const QString day = ex.days[0].date;
    ASSERT_TRUE(openFirstDay(controller, ex));
    // The digits are hours, minutes and seconds without separators, 10:00:10. The wait accepts
    // seconds 10 to 19, so a slow machine may show a slightly later picture.
    controller->set_ztstream_reader_read_timestamp("100010");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return view->lastTimestamp().startsWith(day + " 10:00:1") && !view->frontImage().isNull(); }));
    QCoreApplication::processEvents();
    // On a little-endian machine Format_RGB32 lies in memory as blue, green, red and a filler
    // byte, the order the decoder reads. The row length is passed along because rows can be
    // padded.
    const QImage image = view->frontImage().convertToFormat(QImage::Format_RGB32);
    const auto marker =
        samplemarker::decodeBgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    // Paused before the assertion, which may leave the test, so playback does not run on through
    // the checks.
    controller->pause_button();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, ex.days[0].recordingsOf(1)[0].fileNumber);
    // Second 10 at 25 frames a second, and the few frames played since.
    EXPECT_GE(marker->frame, 249);
    // Second 10 is frame 250. One frame less is allowed for rounding, and 375 is the first frame
    // refused, five seconds further on.
    EXPECT_LT(marker->frame, 250 + 25 * 5);
    window.repaint();
    EXPECT_FALSE(screenshot(window, "main-window-frame").isEmpty());
}

TEST_F(MainWindow, UpdateCheckStartsOnceFiveSecondsAfterConstruction)
{
    // The service and its listing have to be in place before the window exists, because the window
    // schedules its check while it is being constructed.
    updatetest::UpdateService service;
    ASSERT_TRUE(service.isRunning());
    const QByteArray package = "PK\x03\x04 paquet de test";
    // The listing below carries this file's own SHA-256 and size, computed from the same bytes,
    // and the host's platform tag, so that the package fits the machine running the test.
    service.writeFile("files/p.zip", package);
    service.writeJson(updatetest::UpdateService::product() + "3.5/STABLE/index.json",
                      {updatetest::metadata("3.5.3"),
                       updatetest::packageObject(
                           "VEDavaza-3.5.3.zip", service.url("files/p.zip"), DownloadBinary::hostPlatformTag(),
                           QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()),
                           package.size())});

    // Started before construction, so the time measured can only be longer than the window's own
    // delay. Started afterwards, it could fall short of the limit by the time construction took.
    QElapsedTimer clock;
    clock.start();
    ZT_Player_qmlpresentation window;
    // Attaching the spies after construction loses nothing, since the delayed check fires only
    // when the event loop runs, in the wait below.
    QSignalSpy started(window.updateChecker(), &DownloadBinary::updateCheckStarted);
    QSignalSpy available(window.updateChecker(), &DownloadBinary::updateAvailable);
    QSignalSpy noticed(window.updateNotifier(), &UpdateNotifier::updateAvailableChanged);
    // Not shown: the check does not wait for the window.
    ASSERT_TRUE(started.wait(15000));
    EXPECT_GE(clock.elapsed(), ZT_Player_qmlpresentation::kUpdateCheckDelayMs);
    // wait() counts only a signal that arrives during the call. The second half accepts one that
    // was recorded before it began.
    ASSERT_TRUE(available.wait(20000) || !available.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !noticed.isEmpty(); }));
    UpdateNotifier *notifier = window.updateNotifier();
    EXPECT_TRUE(notifier->updateAvailable());
    EXPECT_EQ(notifier->updateLabel(), window.updateChecker()->updateLabelText());
    EXPECT_TRUE(notifier->updateLabel().startsWith("version 3.5.3 stable"));

    // The notice opens the update dialog once, over the window.
    notifier->openUpdateDialog();
    notifier->openUpdateDialog();
    // The second call must reuse the dialog already open. It is found among the window's children,
    // so the window is also its parent.
    ASSERT_EQ(window.findChildren<UpdateDialog *>().size(), 1);
    // One check: the track listing was asked for once.
    const QUrl listing = started.first().first().toUrl();
    // Other addresses may be announced during the same check, so only repeats of the first one are
    // counted.
    EXPECT_EQ(std::count_if(started.cbegin(), started.cend(),
                            [&](const QList<QVariant> &args) { return args.first().toUrl() == listing; }),
              1);
    window.findChildren<UpdateDialog *>().first()->close();
    // Deletion is deferred to the event loop, so the dialog leaves the list of children some time
    // after close() returns.
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.findChildren<UpdateDialog *>().isEmpty(); }));
}

TEST_F(MainWindow, TheTimeCodeAndTheCursorFollowThePictureShown)
{
    const auto &ex = testsupport::sharedSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    ZT_Player_qmlpresentation window;
    ASSERT_TRUE(showAtItsMinimumSize(window));
    Canvas *view = window.videoView();
    VEDavazaInferfaceController *controller = window.controller();
    ASSERT_TRUE(openFirstDay(controller, ex));
    QQuickItem *root = window.timelineScene()->rootObject();
    QQuickItem *timeline = testsupport::findItem(root, "timeline");
    QQuickItem *bar = testsupport::findItem(root, "timelineBar");
    QQuickItem *timeCode = testsupport::findItem(root, "timeCodeText");
    // All three items are used without further checks below, so a scene lacking one stops the test
    // here.
    ASSERT_TRUE(timeline && bar && timeCode);

    controller->set_playback_rate(1);
    controller->set_ztstream_reader_read_timestamp("100010");
    // The second of the picture shown, "HH:mm:ss", and its time of day.
    const auto pictureSecond = [&] { return view->lastTimestamp().mid(11, 8); };
    // Times written "HH:mm:ss" have a fixed width and therefore sort as text in time order. The
    // empty start value is below them all, so the first pass takes whatever second is shown.
    QString seen;
    for (int second = 0; second < 3; ++second) {
        // Each new second of the picture reaches the time code, and the
        // cursor stands at that time on the screen.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Read once per attempt, so that both comparisons concern the same picture even if a
            // new one arrives in between.
            const QString shown = pictureSecond();
            return shown > seen && timeCode->property("text").toString() == shown;
        })) << pictureSecond().toStdString() << " " << timeCode->property("text").toString().toStdString();
        seen = timeCode->property("text").toString();
        // The cursor's place is worked out independently of the scene, as the share of the day
        // times the zoomed width plus the scroll offset. At 10:00:10 that is 36010000 of 86400000
        // ms, or 0.41678; on a timeline 1000 wide with zoom 1 and no offset, x is about 416.8.
        const double ms = QTime::fromString(seen, "HH:mm:ss").msecsSinceStartOfDay();
        const double x = ms / 86400000.0 * timeline->width() * timeline->property("zoomFactor").toDouble() +
                         timeline->property("timelineOffsetX").toDouble();
        EXPECT_NEAR(timeline->property("cursorPosition").toDouble(), x, 0.01);
        // Scene coordinates are used directly as pixels of the grabbed image, which fits a device
        // pixel ratio of 1. The row is the middle of the bar.
        const QPoint at = timeline->mapToScene(QPointF(x, 0)).toPoint();
        const int y = qRound(bar->mapToScene(QPointF(0, bar->height() / 2)).y());
        const QImage shot = window.timelineScene()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor cursor = shot.pixelColor(at.x(), y);
        // The three channel differences are added up, which leaves room for a blended edge. A
        // pixel of (40, 230, 235) against (33, 243, 243) gives 7 + 13 + 8 = 28 and passes.
        EXPECT_LT(std::abs(cursor.red() - 0x21) + std::abs(cursor.green() - 0xF3) + std::abs(cursor.blue() - 0xF3), 60)
            << seen.toStdString() << " at " << at.x() << "," << y << ": " << cursor.name().toStdString();
    }
    // Paused first, so that the picture and the time code stand still for the screenshot.
    controller->pause_button();
    EXPECT_FALSE(screenshot(window, "main-window-playing").isEmpty());
}
