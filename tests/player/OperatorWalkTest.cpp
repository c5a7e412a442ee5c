// One walk through the whole player window as a new operator makes it, on a
// generated export, with real clicks and keys on items found by name: open
// the export, pick a day and a camera, click the timeline, play forwards and
// backwards, step, play at 8, export one minute and check it with ffprobe,
// check the day's integrity. A screenshot at each step in
// build-test/screenshots/walk-*.png; the sample marker in the view tells the
// file and frame shown.
#include "display/Canvas.h"
#include "export/ExportController.h"
#include "export/transfer/Download_presentation.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/ZT_Player_qmlpresentation.h"
#include "player/integrity/IntegrityDialog.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/MediaProbe.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"
#include "tools/SampleMarker.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr double kDayMs = 86400000.0;

class OperatorWalk : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::useSoftwareSceneGraph(); }

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings("Mirevo", "VEDavaza").setValue("export/lastDir", exports.path());
        window.resize(1600, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QQuickItem *inPanel(const QString &name) const
    {
        return testsupport::findItem(window.sidePanelScene()->rootObject(), name);
    }
    QQuickItem *inTimeline(const QString &name) const
    {
        return testsupport::findItem(window.timelineScene()->rootObject(), name);
    }
    static void clickOn(QQuickWidget *scene, QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(scene, Qt::LeftButton, {}, at);
    }
    void panelClick(const QString &name) { clickOn(window.sidePanelScene(), inPanel(name)); }
    void timelineClick(const QString &name) { clickOn(window.timelineScene(), inTimeline(name)); }

    int cameras() const { return inPanel("cameraSelector")->property("count").toInt(); }
    bool camerasShown()
    {
        QQuickItem *home = inPanel("homePanel");
        return testsupport::waitUntil(
            [&] {
                return cameras() == 2 && !home->property("camerasLoading").toBool() &&
                       !home->property("indexing").toBool();
            },
            std::chrono::seconds(90));
    }

    // The marker of the picture the view shows now.
    std::optional<samplemarker::Marker> shown()
    {
        QCoreApplication::processEvents();
        const QImage image = window.videoView()->frontImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;
        return samplemarker::decodeBgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    }
    // Waits for a shown picture that satisfies the condition.
    std::optional<samplemarker::Marker> shownWhen(const std::function<bool(const samplemarker::Marker &)> &ok)
    {
        std::optional<samplemarker::Marker> marker;
        testsupport::waitUntil([&] {
            marker = shown();
            return marker && ok(*marker);
        });
        return marker;
    }
    int readMs() const { return window.controller()->get_current_read_time_is_ms(); }

    void screenshot(const QString &step)
    {
        QCoreApplication::processEvents();
        const QString dir = QString(VZ_BINARY_DIR) + "/screenshots";
        QDir().mkpath(dir);
        window.grab().save(dir + "/walk-" + step + ".png");
    }

    QTemporaryDir settings;
    QTemporaryDir exports;
    ZT_Player_qmlpresentation window;
    // Closes the message boxes the walk meets and keeps their texts.
    testsupport::DialogAnswer boxes;
};

} // namespace

TEST_F(OperatorWalk, FromTheFolderToAnExportAndAnIntegrityCheck)
{
    const auto &ex = testsupport::sharedSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    VEDavazaInferfaceController *controller = window.controller();
    ZTStreamReadAndControl *engine = controller->stream_reader();
    const testsupport::SampleDay &day = ex.days.first();
    const QList<testsupport::SampleRecording> recordings = day.recordingsOf(1);

    // 1. The export, through the folder button and the chooser.
    testsupport::DialogAnswer chooser;
    chooser.fileDialog(ex.root);
    panelClick("folderButton");
    ASSERT_TRUE(chooser.seen());
    ASSERT_TRUE(camerasShown());
    EXPECT_EQ(controller->selected_date(), ex.days.last().date);
    screenshot("01-folder");

    // 2. The first day on the calendar.
    panelClick("calendarDay_" + QString::number(QDate::fromString(day.date, "yyyy-MM-dd").day()));
    ASSERT_TRUE(camerasShown());
    EXPECT_EQ(controller->selected_date(), day.date);
    screenshot("02-day");

    // 3. Camera "Entrée" in the selector's list, with the keys.
    QQuickItem *selector = inPanel("cameraSelector");
    QQuickItem *combo = testsupport::findItem(selector, "cameraCombo");
    ASSERT_NE(combo, nullptr);
    const QString target = ex.cameras.value(1);
    panelClick("cameraSelector");
    ASSERT_TRUE(testsupport::waitUntil([&] { return combo->property("popup").value<QObject *>()->property("visible").toBool(); }));
    int current = combo->property("currentIndex").toInt();
    int wanted = -1;
    for (int i = 0; i < combo->property("count").toInt(); ++i) {
        QString text;
        QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
        if (text == target)
            wanted = i;
    }
    ASSERT_GE(wanted, 0);
    screenshot("03a-camera-list");
    // The row of the list, clicked.
    auto *list = combo->property("popup").value<QObject *>()->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(list, nullptr);
    QQuickItem *row = nullptr;
    const std::function<void(QQuickItem *)> look = [&](QQuickItem *item) {
        if (QString(item->metaObject()->className()).contains("ItemDelegate") &&
            item->property("index").toInt() == wanted && item->isVisible())
            row = item;
        for (QQuickItem *child : item->childItems())
            look(child);
    };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        look(list);
        return row != nullptr;
    }));
    clickOn(window.sidePanelScene(), row);
    Q_UNUSED(current);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->selected_camera() == target; }));
    EXPECT_EQ(controller->camera_id(), 1);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !combo->property("popup").value<QObject *>()->property("visible").toBool(); }));
    screenshot("03-camera");

    // 4. A click on the timeline at 10:00:10 plays from there.
    QQuickItem *timeline = inTimeline("timeline");
    QQuickItem *bar = inTimeline("timelineBar");
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(bar, nullptr);
    const double at = recordings[0].startMsOfDay + 10000;
    const double x = at / kDayMs * timeline->width() * timeline->property("zoomFactor").toDouble() +
                     timeline->property("timelineOffsetX").toDouble();
    QTest::mouseClick(window.timelineScene(), Qt::LeftButton, {}, bar->mapToScene(QPointF(x, bar->height() / 2)).toPoint());
    // A pixel of the whole day is about a minute: the click lands in the
    // first recording.
    auto marker = shownWhen([&](const samplemarker::Marker &m) { return m.file == recordings[0].fileNumber; });
    ASSERT_TRUE(marker);
    EXPECT_EQ(controller->play_state(), 1);
    screenshot("04-timeline-click");

    // 5. Forwards at 1: the pictures move on.
    timelineClick("speedButton_1");
    EXPECT_EQ(engine->rate(), 1);
    const int forwardFrom = marker->frame;
    marker = shownWhen([&](const samplemarker::Marker &m) { return m.frame >= forwardFrom + 10; });
    ASSERT_TRUE(marker) << forwardFrom;
    screenshot("05-play-1");

    // 6. Backwards at -1: they come back.
    timelineClick("speedButton_-1");
    EXPECT_EQ(engine->rate(), -1);
    const int backFrom = shown().value_or(*marker).frame;
    marker = shownWhen([&](const samplemarker::Marker &m) { return m.frame <= backFrom - 5; });
    ASSERT_TRUE(marker) << backFrom;
    screenshot("06-play-minus-1");

    // 7. Paused, one step forwards shows the next picture.
    timelineClick("playPause");
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->play_state() == 2; }));
    std::optional<samplemarker::Marker> still;
    testsupport::waitUntil([&] {
        const auto a = shown();
        QTest::qWait(100); // two looks a tenth of a second apart: the picture has settled
        const auto b = shown();
        still = b;
        return a && b && a->frame == b->frame;
    });
    ASSERT_TRUE(still);
    timelineClick("stepForward");
    marker = shownWhen([&](const samplemarker::Marker &m) { return m.frame == still->frame + 1; });
    ASSERT_TRUE(marker) << still->frame;
    screenshot("07-step");

    // 8. At 8 the clock runs eight times as fast.
    timelineClick("speedButton_8");
    EXPECT_EQ(engine->rate(), 8);
    EXPECT_EQ(controller->play_state(), 1);
    const int fastFrom = readMs();
    ASSERT_TRUE(testsupport::waitUntil([&] { return readMs() >= fastFrom + 8000; }));
    screenshot("08-rate-8");

    // 9. Export one minute from 10:00:05: the window proposes the minute
    // from the shown picture; "Exporter" runs it in the transfer window.
    timelineClick("speedButton_1");
    controller->set_ztstream_reader_read_ms(recordings[0].startMsOfDay + 5000);
    timelineClick("playPause");
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->play_state() == 2; }));
    timelineClick("exportButton");
    auto *popup = qobject_cast<QQuickWindow *>(window.timelineScene()->rootObject()->findChild<QObject *>("exportPopup"));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->isVisible(); }));
    ExportController *exporter = controller->export_controller();
    boxes.everyMessageBox();
    const QTime begin = QTime::fromString(exporter->beginTime(), "HH:mm:ss");
    EXPECT_EQ(begin.secsTo(QTime::fromString(exporter->endTime(), "HH:mm:ss")), 60);
    EXPECT_EQ(exporter->directory(), exports.path());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QQuickItem *card = testsupport::findItem(popup->contentItem(), "exportCard");
    ASSERT_NE(card, nullptr);
    // Laid out: the card fills the window before the picture is taken.
    EXPECT_TRUE(testsupport::waitUntil([&] { return card->width() == popup->width(); }));
    QTest::qWait(100); // for a person looking at the picture: the window's first frames are drawn
    popup->grabWindow().save(QString(VZ_BINARY_DIR) + "/screenshots/walk-09-export-window.png");
    QQuickItem *exportButton = testsupport::findItem(popup->contentItem(), "exportButton");
    ASSERT_NE(exportButton, nullptr);
    ASSERT_TRUE(exportButton->isEnabled());
    QTest::mouseClick(popup, Qt::LeftButton, {},
                      exportButton->mapToScene(QPointF(exportButton->width() / 2, exportButton->height() / 2)).toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] { return exporter->lastTransferWindow() != nullptr; }))
        << boxes.titledTexts().join("; ").toStdString() << " begin " << exporter->beginTime().toStdString() << " end "
        << exporter->endTime().toStdString() << " files " << controller->video_list().size() << " camera "
        << exporter->property("cameraIndex").toInt() << " " << exporter->cameraModel().join(",").toStdString();
    Download_presentation *transfers = exporter->lastTransferWindow();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return transfers->rows(DownloadPresentationModel::Kind::Succeeded).size() == 1; },
        std::chrono::seconds(120)));
    transfers->grab().save(QString(VZ_BINARY_DIR) + "/screenshots/walk-09-export-done.png");
    const auto info = testsupport::probeMedia(exporter->outputFilePath());
    ASSERT_TRUE(info.ok) << info.error.toStdString();
    ASSERT_NE(info.stream("video"), nullptr);
    EXPECT_NEAR(info.stream("video")->frames, 60 * 25, 30);
    transfers->close();
    EXPECT_TRUE(boxes.titledTexts().isEmpty() || boxes.titledTexts() == QStringList{"Information | Votre exportation est terminée."})
        << boxes.titledTexts().join("; ").toStdString();

    // 10. The day's integrity check, from its button.
    timelineClick("checkButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->integrity_dialog() != nullptr; }));
    IntegrityDialog *dialog = controller->integrity_dialog();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->text() == "Vérification d'intégrité terminée et validée")
                    return true;
            return false;
        },
        std::chrono::seconds(60)));
    dialog->grab().save(QString(VZ_BINARY_DIR) + "/screenshots/walk-10-integrity.png");
    dialog->done(0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller->integrity_dialog() == nullptr; }));
    screenshot("10-end");

    // 11. Camera "Quai n°2" from the list: every preview of the strip is
    // its own, at the whole day and zoomed on the previews.
    const QList<testsupport::SampleRecording> second = day.recordingsOf(2);
    panelClick("cameraSelector");
    ASSERT_TRUE(testsupport::waitUntil([&] { return combo->property("popup").value<QObject *>()->property("visible").toBool(); }));
    row = nullptr;
    wanted = 1 - combo->property("currentIndex").toInt();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        look(list);
        return row != nullptr;
    }));
    clickOn(window.sidePanelScene(), row);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->camera_id() == 2; }));
    QQuickItem *strip = inTimeline("previewStrip");
    const auto slotsShowTheCamera = [&] {
        QCoreApplication::processEvents();
        const QList<QQuickItem *> slotItems = testsupport::findItems(strip, "previewSlot");
        if (slotItems.isEmpty())
            return false;
        for (QQuickItem *slot : slotItems) {
            const QImage picture(QUrl(slot->property("url").toString()).toLocalFile());
            const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
            const auto m = samplemarker::decodeBgra(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()));
            const double t = slot->property("t").toDouble();
            bool own = false;
            for (const testsupport::SampleRecording &r : second)
                own = own || (m && m->file == r.fileNumber && std::abs(r.startMsOfDay - t) < 60000);
            if (!own)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(testsupport::waitUntil(slotsShowTheCamera));
    const auto barAt = [&](double ms) {
        return bar->mapToScene(QPointF(ms / kDayMs * timeline->width() * timeline->property("zoomFactor").toDouble() +
                                           timeline->property("timelineOffsetX").toDouble(),
                                       bar->height() / 2))
            .toPoint();
    };
    // A double click fits the view to the previews.
    QTest::mouseClick(window.timelineScene(), Qt::LeftButton, {}, barAt(second[0].startMsOfDay));
    QTest::mouseDClick(window.timelineScene(), Qt::LeftButton, {}, barAt(second[0].startMsOfDay));
    QTest::mouseRelease(window.timelineScene(), Qt::LeftButton, {}, barAt(second[0].startMsOfDay));
    ASSERT_GT(timeline->property("zoomFactor").toDouble(), 1);
    EXPECT_TRUE(testsupport::waitUntil(slotsShowTheCamera));
    QTest::qWait(400); // for a person looking at the picture: the previews fade in over 250 ms
    screenshot("11-second-camera-previews");

    // 12. Played to the end of the day, then backwards to its start: the
    // picture stops on the last frame and the transport shows Play.
    QQuickItem *playPause = inTimeline("playPause");
    const auto playsTo = [&](double fromMs, const char *speed, int file, const QString &step) {
        QTest::mouseClick(window.timelineScene(), Qt::LeftButton, {}, barAt(fromMs));
        ASSERT_TRUE(testsupport::waitUntil([&] { return playPause->property("iconSource").toString() == "pause"; }));
        timelineClick(speed);
        ASSERT_TRUE(testsupport::waitUntil([&] { return playPause->property("iconSource").toString() == "play"; },
                                           std::chrono::seconds(60)))
            << step.toStdString() << " at " << readMs();
        EXPECT_FALSE(inTimeline(speed)->property("isHighlighted").toBool());
        const auto last = shownWhen([&](const samplemarker::Marker &m) { return m.file == file; });
        ASSERT_TRUE(last) << step.toStdString();
        QTest::qWait(100); // for a person looking at the picture: the scene draws its new icons
        screenshot(step);
    };
    playsTo(second.last().startMsOfDay + 57000, "speedButton_1", second.last().fileNumber, "12a-end-of-the-day");
    playsTo(second.first().startMsOfDay + 2000, "speedButton_-1", second.first().fileNumber, "12b-start-of-the-day");
    // Play again plays.
    timelineClick("playPause");
    EXPECT_TRUE(testsupport::waitUntil([&] { return engine->is_playing(); }));
    timelineClick("playPause");
}
