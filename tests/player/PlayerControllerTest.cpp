/*
 * Drives the player's controller through construction, integrity check, index generation, export,
 * alarm pictures and snapshots, and judges it by its getters, signals, log lines, message boxes
 * and open windows. Where recordings are needed, a sample export is generated on disk and setDay
 * points the controller at one of its days before the call under test. Calls that answer at once
 * are checked on the next line; work that ends later is awaited with a bounded wait that runs the
 * event loop. The picture tests count the viewer windows of the whole application, so they close
 * what they opened or the next count is wrong.
 */
#include "display/Canvas.h"
#include "export/ExportController.h"
#include "player/AlarmPictureNames.h"
#include "player/AlarmViewer.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/integrity/IntegrityDialog.h"
#include "recordings/integrity/IntegrityCheck.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/PlayerRig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Keeps the order of the paths and gives an empty list for an empty one. The files themselves need
// not exist, as QFileInfo accepts a path to nothing.
QList<QFileInfo> infos(const QStringList &paths)
{
    QList<QFileInfo> list;
    for (const QString &p : paths)
        list.append(QFileInfo(p));
    return list;
}

// Texts of the labels a dialog shows, in one string.
QString labelsOf(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts.join("\n");
}

// Puts the controller on one day without the folder choice and camera scan that PlayerRig::openDay
// goes through. The day index is not checked here, so a caller passing 1 must have generated at
// least two days, as the tests with "--days 2" do.
void setDay(VEDavazaInferfaceController &controller, const testsupport::SampleExport &ex, int day = 0)
{
    controller.set_day_state(ex.root, ex.days[day].date, ex.cameras.value(1), 1, 1, infos(ex.days[day].videoFiles));
}

} // namespace

TEST(PlayerController, StateAfterConstruction)
{
    // The capture has to exist before the controller, otherwise the line logged by the constructor
    // is lost.
    testsupport::LogCapture log;
    QObject parent;
    // On the heap with a parent, so that the test can delete it itself further down and still read
    // the log. Deleting a QObject takes it off its parent's list, so the parent does not free it a
    // second time.
    auto *controller = new VEDavazaInferfaceController(&parent);
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: construct"));
    EXPECT_NE(controller->stream_reader(), nullptr);
    EXPECT_EQ(controller->export_controller()->parent(), controller);
    EXPECT_EQ(controller->camera_id(), -1);
    EXPECT_EQ(controller->stream_id(), 1);
    EXPECT_EQ(controller->selected_date(), "");
    EXPECT_EQ(controller->selected_camera(), "");
    EXPECT_TRUE(controller->day_timestamp_list().isEmpty());
    EXPECT_TRUE(controller->day_alarm_list_string().isEmpty());
    EXPECT_TRUE(controller->day_tags_list_string().isEmpty());
    EXPECT_TRUE(controller->day_audio_list_string().isEmpty());
    EXPECT_TRUE(controller->day_preview_list_string().isEmpty());
    EXPECT_TRUE(controller->get_videostreams_list().isEmpty());
    EXPECT_EQ(controller->get_alarm_thumbnail_path("20240315100020"), "");
    EXPECT_EQ(controller->get_current_read_time_is_ms(), 0);

    // The engine's time and streams reach the controller.
    QSignalSpy time(controller, &VEDavazaInferfaceController::timeChanged);
    QSignalSpy streams(controller, &VEDavazaInferfaceController::updateStreams);
    // These are signals of the engine, emitted by hand in place of real playback. The checks
    // follow without an event loop in between, so the controller must have taken the values before
    // emit returns.
    emit controller->stream_reader()->setTime(QTime(10, 0, 30));
    emit controller->stream_reader()->send_available_videostream({"1", "2"});
    EXPECT_EQ(time.size(), 1);
    // Milliseconds since midnight: 10 h is 36000000 and 30 s is 30000, together 36030000.
    EXPECT_EQ(controller->get_current_read_time_is_ms(), 36030000);
    EXPECT_EQ(streams.size(), 1);
    EXPECT_EQ(controller->get_videostreams_list(), (QStringList{"1", "2"}));

    delete controller;
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: destruct"));
}

// The scenes reach one object under two names.
TEST(PlayerController, BothContextNamesAreOneObject)
{
    // Declared before the engine, so it is destroyed after it: a context property is a bare
    // pointer, and the engine does not own the object behind it.
    VEDavazaInferfaceController controller;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("videoController", &controller);
    engine.rootContext()->setContextProperty("videoWidget", &controller);
    QQmlComponent component(&engine);
    // The handler counts in "seen" the signals that arrive through one name, while same() compares
    // both names with ===, which for objects means identity and not equal content.
    component.setData("import QtQuick\nItem { property int seen: 0\n"
                      "Connections { target: videoController; function onOpenExportRequested() { seen++ } }\n"
                      "function same() { return videoController === videoWidget } }",
                      QUrl("qrc:/names_test.qml"));
    // create() hands the object to the caller. Declared last, it goes before the component and the
    // engine it depends on.
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    QVariant same;
    // A QML function without type annotations returns a QVariant to C++, so the result has to be
    // received as one and converted afterwards.
    QMetaObject::invokeMethod(item.get(), "same", Q_RETURN_ARG(QVariant, same));
    EXPECT_TRUE(same.toBool());
    emit controller.openExportRequested();
    EXPECT_EQ(item->property("seen").toInt(), 1);
}

TEST(PlayerController, IntegrityCheckOfAPristineAndADamagedDay)
{
    struct Case
    {
        const char *name;
        QStringList options;
        const char *verdict;
    };
    // The two verdicts share their beginning and differ in their ending, and neither contains the
    // other, so the contains() test below cannot take one for the other.
    const Case cases[] = {
        {"pristine", {}, "Vérification d'intégrité terminée et validée"},
        {"wrong digest", {"--wrong-digest", "2"}, "Vérification d'intégrité terminée et non conforme"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ex = testsupport::makeSampleExport(c.options);
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        VEDavazaInferfaceController controller;
        setDay(controller, ex);
        controller.check_integrity();
        // Guarded pointers, because the test later has to see the objects being deleted: a
        // QPointer turns null when its object goes, where a plain pointer would dangle.
        QPointer<IntegrityDialog> dialog = controller.integrity_dialog();
        QPointer<IntegrityCheck> check = controller.integrity_check();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(check);
        EXPECT_TRUE(dialog->isVisible());
        // Comparing addresses afterwards shows that the second call neither replaced nor restarted
        // anything.
        controller.check_integrity(); // ignored while the dialog is open
        EXPECT_EQ(controller.integrity_dialog(), dialog.data());
        EXPECT_EQ(controller.integrity_check(), check.data());
        // The verdict is read from the dialog's labels, as a user would, so it also covers the way
        // from the check to the dialog. On a timeout the texts shown so far are printed.
        ASSERT_TRUE(testsupport::waitUntil([&] { return labelsOf(dialog).contains(c.verdict); },
                                           std::chrono::seconds(60)))
            << labelsOf(dialog).toStdString();
        dialog->grab().save(QString(VZ_BINARY_DIR) + "/tests/player/integrity_" + QString(c.name).replace(' ', '_') +
                            ".png");
        dialog->close();
        // Two steps are told apart here: the controller forgets dialog and check as soon as the
        // dialog closes, while the objects themselves may go later, once the event loop runs.
        EXPECT_EQ(controller.integrity_dialog(), nullptr);
        EXPECT_EQ(controller.integrity_check(), nullptr);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !dialog && !check; }));

        // Closed: a new check starts.
        controller.check_integrity();
        EXPECT_NE(controller.integrity_dialog(), nullptr);
        // This check is closed without waiting for a verdict, since only its start matters.
        controller.integrity_dialog()->close();
    }
}

// Closing the dialog in the middle stops the check, which goes once its
// thread has ended.
TEST(PlayerController, ClosingTheIntegrityDialogStopsTheCheck)
{
    const auto ex = testsupport::makeSampleExport({"--minutes", "8"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    VEDavazaInferfaceController controller;
    setDay(controller, ex);
    controller.check_integrity();
    QPointer<IntegrityCheck> check = controller.integrity_check();
    QPointer<IntegrityDialog> dialog = controller.integrity_dialog();
    ASSERT_TRUE(check);
    // The close follows the start directly, with no wait for a verdict, so that it falls in the
    // middle of the work.
    dialog->close();
    // The controller lets go at once, although the check object may have to live on until its
    // thread is done. That is why its deletion gets a separate wait of up to 30 seconds.
    EXPECT_EQ(controller.integrity_check(), nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !check && !dialog; }, std::chrono::seconds(30)));
}

TEST(PlayerController, RegeneratesTheIndexOfADayAndOfTheRoot)
{
    const auto ex = testsupport::makeSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    testsupport::LogCapture log;
    VEDavazaInferfaceController controller;
    // The second day is chosen so that the first can serve as the control: its index file must
    // still be absent after the run for a single day.
    setDay(controller, ex, 1);
    QSignalSpy started(&controller, &VEDavazaInferfaceController::startIndexGeneration);
    QSignalSpy generated(&controller, &VEDavazaInferfaceController::indexGenerated);
    QSignalSpy failed(&controller, &VEDavazaInferfaceController::indexFailed);

    controller.regenerate_index_for_current_date();
    // The start is announced before the call returns. The end is not, and needs the event loop
    // that wait() runs.
    EXPECT_EQ(started.size(), 1);
    ASSERT_TRUE(generated.wait(60000));
    const QString dayFolder = ex.root + "/" + ex.days[1].date;
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: start regenerate index for current date :: " + dayFolder));
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: finished regenerate index for current date :: " + dayFolder));
    EXPECT_TRUE(QFile::exists(ex.root + "/.ztindex/" + ex.days[1].date + "/ztvideoindex.json"));
    EXPECT_FALSE(QFile::exists(ex.root + "/.ztindex/" + ex.days[0].date + "/ztvideoindex.json"));

    // The run over the root must now create the index of the first day, the file that was absent
    // just above.
    controller.regenerate_index();
    EXPECT_EQ(started.size(), 2);
    // Polls the total instead of calling wait(), which counts only an emission that comes during
    // the wait itself and would miss an earlier one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return generated.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: start regenerate full index :: " + ex.root));
    EXPECT_TRUE(QFile::exists(ex.root + "/.ztindex/" + ex.days[0].date + "/ztvideoindex.json"));
    EXPECT_EQ(failed.size(), 0);

    // From a pool thread: the run starts on the controller's thread.
    QThread *seen = nullptr;
    // The direct connection is what makes this check meaningful: the lambda runs in whichever
    // thread emits. A queued one would run in the controller's thread whatever the emitter, and
    // the comparison below would hold even for a run started on the wrong thread.
    QObject::connect(&controller, &VEDavazaInferfaceController::startIndexGeneration, &controller,
                     [&] { seen = QThread::currentThread(); }, Qt::DirectConnection);
    std::unique_ptr<QThread> other(QThread::create([&] { controller.regenerate_index_for_current_date(); }));
    other->start();
    // This blocks the controller's own thread, so the call made on the other thread must return
    // without waiting for it, or both would hang. The run itself starts only in the wait that
    // follows.
    other->wait();
    ASSERT_TRUE(testsupport::waitUntil([&] { return generated.size() == 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(seen, QThread::currentThread());
}

// A refused run does not leave the home page waiting: it ends as failed,
// with the reason in the "Attention" box.
TEST(PlayerController, RefusedRegenerationEndsTheBlockedState)
{
    const auto ex = testsupport::makeSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    VEDavazaInferfaceController controller;
    QSignalSpy started(&controller, &VEDavazaInferfaceController::startIndexGeneration);
    QSignalSpy generated(&controller, &VEDavazaInferfaceController::indexGenerated);
    QSignalSpy failed(&controller, &VEDavazaInferfaceController::indexFailed);
    testsupport::RecordingDialogs boxes;

    // The root does not exist, so the run is refused. The start is announced all the same and the
    // failure follows before the call returns, which lets a page that blocks itself on the first
    // signal free itself on the second.
    controller.set_day_state(ex.root + "/absent", "2024-03-15", "", 1, 1, {});
    controller.regenerate_index();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(boxes.titledTexts(), QStringList{"Attention | Le chemin n'existe pas : " + ex.root + "/absent"});

    setDay(controller, ex);
    controller.regenerate_index();
    // No event loop runs between the two calls, so the first run cannot have reported its end when
    // the second asks to start.
    controller.regenerate_index_for_current_date(); // while the root runs
    // Three starts in all: the absent root, the accepted root run and the refused day. Two of them
    // fail, and the accepted one is still open at this point.
    EXPECT_EQ(started.size(), 3);
    EXPECT_EQ(failed.size(), 2);
    EXPECT_EQ(boxes.titledTexts().last(), "Attention | Une indexation est déjà en cours. Ignoré.");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !generated.isEmpty(); }, std::chrono::seconds(60)));
    // Closes the account: 3 starts equal 2 failures plus 1 generated index, so each start has one
    // ending and the refusal did not disturb the run in progress.
    EXPECT_EQ(generated.size(), 1);
}

TEST(PlayerController, ExportOpensOnlyOnceAFrameWasShown)
{
    const auto &ex = testsupport::sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    QTemporaryDir settings;
    // Keeps the test away from the user's own settings where the platform stores them as files.
    // The path holds for the whole process but only for QSettings objects made afterwards, so it
    // is set before the controller exists.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    testsupport::LogCapture log;
    VEDavazaInferfaceController controller;
    setDay(controller, ex);
    QSignalSpy open(&controller, &VEDavazaInferfaceController::openExportRequested);

    controller.video_export(); // no view
    Canvas view;
    view.resize(320, 180);
    controller.set_display_widget(&view);
    controller.video_export(); // a view without a frame
    EXPECT_EQ(open.size(), 0);
    const QString dayFolder = ex.root + "/" + ex.days[0].date;
    // Both refused attempts have been logged, so the two calls did reach the controller and a
    // count of zero signals is not due to calls that did nothing.
    EXPECT_EQ(log.count("[INFO] VEDavaza Interface Controller :: export :: " + dayFolder), 2);

    // One plain grey picture of 64 by 36 pixels at 4 bytes each: 256 bytes a line, 9216 in all.
    // The buffer must match the line length and size passed to displayFrame below.
    QByteArray pixels(64 * 36 * 4, char(0x40));
    view.displayFrame(reinterpret_cast<uint8_t *>(pixels.data()), 64 * 4, 64, 36, "2024-03-15 10:01:10.040",
                      QString(), false, 1, 25.0, true);
    // The time stamp of the last frame is where the export takes its start from, so this has to
    // hold before the third attempt means anything.
    ASSERT_EQ(view.lastTimestamp(), "2024-03-15 10:01:10.040");
    controller.video_export();
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: export ::  timestamp 2024-03-15 10:01:10.040"));
    ExportController *exporter = controller.export_controller();
    // Only the time of day to the second is kept: "2024-03-15 10:01:10.040" becomes "10:01:10".
    EXPECT_EQ(exporter->beginTime(), "10:01:10");
    // Read through model and index together, which is how a list shows its selection; a correct
    // index into a wrong model would fail here.
    EXPECT_EQ(exporter->cameraModel().value(exporter->cameraIndex()), ex.cameras.value(1));
    EXPECT_EQ(exporter->dayFolder(), dayFolder);
    EXPECT_EQ(exporter->streamText(), "1");

    // The end of a raw export is announced, and so is one that did not copy
    // every file.
    testsupport::RecordingDialogs boxes;
    // No export runs: the exporter's signals are emitted by hand, so only the controller's answer
    // to them, a box for each in this order, is under test.
    emit exporter->endingsignal();
    emit exporter->rawExportFailed("L'exportation est incomplète : 1 fichier(s) manquant(s).");
    EXPECT_EQ(boxes.titledTexts(), (QStringList{"Information | Votre exportation est terminée.",
                                                "Exportation | L'exportation est incomplète : 1 fichier(s) manquant(s)."}));
}

using testsupport::closePictureWindows;
using testsupport::pictureWindows;

TEST(PlayerController, AlarmArrowOpensTheFullPictureInItsOwnWindow)
{
    // This export is shared with other tests, so it may be read but not changed.
    const auto &ex = testsupport::sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    VEDavazaInferfaceController controller;
    setDay(controller, ex);
    // The file name proposed by the viewer further down is built from this camera name and the
    // picture's own file name.
    controller.set_selected_camera(ex.cameras.value(1));
    const testsupport::SampleAlarm alarm = ex.days[0].recordingsOf(1).first().alarms.first();
    testsupport::LogCapture log;

    controller.open_alarm_popup(alarm.picture);
    EXPECT_TRUE(log.has("[INFO] VEDavaza Interface Controller :: open alarm popup :: " + alarm.picture));
    ASSERT_EQ(pictureWindows().size(), 1);
    AlarmViewer *viewer = pictureWindows().first();
    EXPECT_TRUE(viewer->isVisible());
    // Without a parent the window is not freed along with the controller, so the test has to close
    // it itself.
    EXPECT_EQ(viewer->parent(), nullptr);
    EXPECT_EQ(viewer->sourceFile(), alarm.picture);
    EXPECT_EQ(viewer->proposedName(),
              alarmpicture::proposedAlarmName(ex.cameras.value(1), QFileInfo(alarm.picture).fileName()));
    // The picture is shown in its own size, not scaled down to the window.
    EXPECT_EQ(viewer->imageLabel()->pixmap().size(), QImage(alarm.picture).size());

    // A second alarm opens a second window; closing frees each.
    controller.open_alarm_popup(alarm.thumbnail);
    EXPECT_EQ(pictureWindows().size(), 2);
    EXPECT_TRUE(closePictureWindows());
}

TEST(PlayerController, SnapshotsOpenTheShownFrameUnderItsTime)
{
    VEDavazaInferfaceController controller;
    // Without a view there is no picture: the window says so.
    testsupport::DialogAnswer boxes;
    // Armed before the snapshot, because a message box that runs modally holds the caller until
    // somebody answers it.
    boxes.everyMessageBox();
    controller.snapshot_button();
    EXPECT_EQ(boxes.titledTexts().size(), 1);
    EXPECT_TRUE(boxes.titledTexts().value(0).endsWith("Cannot load .jpg.")) << boxes.titledTexts().join("; ").toStdString();
    ASSERT_EQ(pictureWindows().size(), 1);
    EXPECT_TRUE(pictureWindows().first()->imageLabel()->pixmap().isNull());
    // The proposed name is the time stamp plus ".jpg". Without a view there is no time stamp, so
    // only the extension remains, which also explains the text of the box above.
    EXPECT_EQ(pictureWindows().first()->proposedName(), ".jpg");
    ASSERT_TRUE(closePictureWindows());

    Canvas view;
    view.setExternalFrameSource();
    view.setStream_start(true);
    view.resize(320, 180);
    view.show();
    // repaint() does nothing on a widget that is not visible, so the window must be on the screen
    // before the frames are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    controller.set_display_widget(&view);
    // Filled with one colour that can be recognised again in both snapshots. The line length is
    // taken from the image, since QImage may pad its lines.
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(QColor(200, 30, 30));
    view.displayFrame(frame.bits(), int(frame.bytesPerLine()), 320, 180, "2024-03-15 10:01:10.040", QString(), false,
                      1, 25.0, true);
    view.repaint();
    // Once more, now that the view has started: it keeps the source frame.
    view.displayFrame(frame.bits(), int(frame.bytesPerLine()), 320, 180, "2024-03-15 10:01:10.040", QString(), false,
                      2, 25.0, true);
    view.repaint();
    // Both snapshots below start from this state: a view that has been painted and holds a frame.
    ASSERT_FALSE(view.frontImage().isNull());

    // The view's size, with what it paints.
    controller.snapshot_button();
    ASSERT_EQ(pictureWindows().size(), 1);
    AlarmViewer *viewer = pictureWindows().first();
    // The colons of the time become underscores, as some file systems refuse them in a name:
    // "10:01:10.040" gives "10_01_10.040".
    EXPECT_EQ(viewer->proposedName(), "2024-03-15 10_01_10.040.jpg");
    // The picture was made in memory, so unlike an alarm picture it has no file behind it.
    EXPECT_TRUE(viewer->sourceFile().isEmpty());
    const QImage shown = viewer->imageLabel()->pixmap().toImage();
    ASSERT_EQ(shown.size(), view.size());
    EXPECT_EQ(QColor(shown.pixel(160, 150)), QColor(200, 30, 30));
    EXPECT_TRUE(viewer->grab().save(QString(VZ_BINARY_DIR) + "/tests/player/snapshot-window.png"));
    // Needed before the next snapshot, which again expects to find exactly one window.
    ASSERT_TRUE(closePictureWindows());

    // The full-resolution picture: the frame as the engine handed it.
    controller.snapshot_full_button();
    ASSERT_EQ(pictureWindows().size(), 1);
    EXPECT_EQ(pictureWindows().first()->proposedName(), "2024-03-15 10_01_10.040.jpg");
    const QImage full = pictureWindows().first()->imageLabel()->pixmap().toImage();
    ASSERT_EQ(full.size(), QSize(320, 180));
    // Below the band of the time stamp.
    EXPECT_EQ(QColor(full.pixel(160, 150)), QColor(200, 30, 30));
    EXPECT_TRUE(closePictureWindows());
}
