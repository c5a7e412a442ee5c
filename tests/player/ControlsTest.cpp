// The transport controls and the time code: every button clicked with the
// real controller playing a generated export, and the edge cases of
// midnight and of a recording without stream ids on a stand-in.
#include "export/ExportController.h"
#include "player/integrity/IntegrityDialog.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/ControllerStandIn.h"
#include "tests/player/PlayerRig.h"
#include "tests/player/QmlScene.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::QmlScene;

// Shared by both fixtures below. A missing item fails the test, but the ASSERT returns from this
// helper alone, so the caller continues.
void clickItem(QmlScene &scene, const QString &name)
{
    QQuickItem *target = scene.item(name);
    ASSERT_NE(target, nullptr) << name.toStdString();
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(target));
}

// Fixture that runs the real controller of a PlayerRig under the TimelineView scene, opened on the
// first day of the shared sample export. Clicks go through the scene, and results are read from
// three sides: the QML properties, the controller with its stream reader, and the marker in the
// picture shown.
class ControlsScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex().ok) << ex().error.toStdString();
        ASSERT_TRUE(rig.openDay(ex(), ex().days[0].date));
        // Must come before load(), because the scene's bindings look up the exposed objects while
        // it is being created.
        rig.expose(scene.engine());
        ASSERT_TRUE(scene.load("TimelineView {}", QSize(1250, 250))) << scene.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
        controls = scene.item("controls");
        ASSERT_NE(controls, nullptr);
    }
    static const testsupport::SampleExport &ex() { return testsupport::sharedSampleExport(); }
    void click(const QString &name) { clickItem(scene, name); }
    bool playing() const { return controls->property("isPlaying").toBool(); }
    QString playIcon() const { return scene.item("playPause")->property("iconSource").toString(); }
    int readMs() { return rig.controller.get_current_read_time_is_ms(); }
    // The read time reaches ms (to the second the controller keeps).
    bool reaches(int ms)
    {
        // The tolerance makes a window of two seconds around ms. During playback the time moves on
        // through it, so the value is polled rather than read once.
        return testsupport::waitUntil([&] { return std::abs(readMs() - ms) <= 1000; });
    }
    void selectCamera()
    {
        // In the sample export this name belongs to camera 1, the id that the tests pass to
        // recordingsOf().
        rig.controller.set_selected_camera("Entrée");
        ASSERT_EQ(rig.controller.camera_id(), 1);
    }

    // Declared before scene and so destroyed after it: the QML objects must not outlive the
    // controller they are bound to.
    testsupport::PlayerRig rig;
    QmlScene scene;
    QQuickItem *controls = nullptr;
};

TEST_F(ControlsScene, NothingWorksBeforeACameraIsChosen)
{
    EXPECT_FALSE(scene.item("playPause")->isEnabled());
    EXPECT_FALSE(scene.item("speedButton_8")->isEnabled());
    EXPECT_EQ(scene.item("timeCodeText")->property("text").toString(), "00:00:00");
    scene.screenshot("controls_before_camera");
    // Focus and a key press do not start playback either.
    QMetaObject::invokeMethod(controls, "togglePlay");
    // togglePlay was called directly, past the disabled button, so the refusal has to come from
    // the function itself. In these tests play_state() is 0 before any playback, 1 while playing
    // and 2 when paused.
    EXPECT_EQ(rig.controller.play_state(), 0);
    EXPECT_FALSE(playing());

    selectCamera();
    EXPECT_TRUE(scene.item("playPause")->isEnabled());
    // Index 4 goes with speed 1; the stream menu test finds the two together after its reset.
    EXPECT_EQ(controls->property("selectedSpeedIndex").toInt(), 4);
    EXPECT_EQ(playIcon(), "play");
}

TEST_F(ControlsScene, EveryButtonDrivesTheController)
{
    selectCamera();
    const testsupport::SampleRecording first = ex().days[0].recordingsOf(1)[0];

    // Play starts at the first file, the second click pauses.
    click("playPause");
    EXPECT_EQ(rig.controller.play_state(), 1);
    EXPECT_TRUE(playing());
    EXPECT_EQ(playIcon(), "pause");
    EXPECT_TRUE(reaches(first.startMsOfDay));
    click("playPause");
    EXPECT_EQ(rig.controller.play_state(), 2);
    EXPECT_EQ(playIcon(), "play");

    // Playback is paused here, so the first click also shows that choosing a speed starts it.
    // Speed 1 comes last because the jumps below run at the speed left here: at 8 the read time
    // would cross the window of reaches() in a quarter of a second.
    for (int speed : {-8, -4, -2, -1, 2, 4, 8, 1}) {
        click("speedButton_" + QString::number(speed));
        EXPECT_EQ(rig.controller.stream_reader()->rate(), speed);
        EXPECT_TRUE(scene.item("speedButton_" + QString::number(speed))->property("isHighlighted").toBool());
        EXPECT_TRUE(playing());
    }
    rig.controller.pause_button();

    // Jumps from 10:00:30, each asked in milliseconds and played at once.
    rig.controller.set_ztstream_reader_read_ms(first.startMsOfDay + 30000);
    ASSERT_TRUE(reaches(first.startMsOfDay + 30000));
    const struct
    {
        const char *button;
        int seconds;
    } jumps[] = {{"jumpForward30", 30}, {"jumpBack5", -5}, {"jumpBack10", -10}, {"jumpForward5", 5},
                 {"jumpForward10", 10}, {"jumpBack30", -30}};
    // The offsets add up to zero. From second 30 the position goes to 60, 55, 45, 50, 60 and back
    // to 30, plus the little that plays in between.
    for (const auto &jump : jumps) {
        // Pausing first keeps the read time still between taking from and the click, and lets the
        // check below show that the jump itself resumes playback.
        rig.controller.pause_button();
        const int from = readMs();
        click(jump.button);
        EXPECT_TRUE(playing()) << jump.button;
        EXPECT_TRUE(reaches(from + jump.seconds * 1000)) << jump.button << " from " << from << " at " << readMs();
    }

    // Frame steps show the neighbouring frames and the play icon.
    rig.controller.pause_button();
    // The read time is kept to the second, too coarse for a single step, so the frame number is
    // taken from the marker in the picture. The position is about the middle of a file, so the
    // next frame belongs to the same file.
    auto marker = rig.shown();
    ASSERT_TRUE(marker);
    const int at = marker->frame;
    click("stepForward");
    EXPECT_FALSE(playing());
    EXPECT_EQ(playIcon(), "play");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        marker = rig.shown();
        return marker && marker->frame == at + 1;
    }));
    click("stepBackward");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        marker = rig.shown();
        return marker && marker->frame == at;
    }));
    scene.screenshot("controls_after_steps");

    // Capture, integrity check and export.
    testsupport::LogCapture log;
    click("screenshotButton");
    EXPECT_TRUE(log.has("snapshot full"));
    click("checkButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.controller.integrity_dialog() != nullptr; }));
    rig.controller.integrity_dialog()->done(0);
    // The controller must let go of the closed dialog; this may need the event loop, hence the
    // wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.controller.integrity_dialog() == nullptr; }));
    QSignalSpy exportAsked(&rig.controller, &VEDavazaInferfaceController::openExportRequested);
    click("exportButton");
    ASSERT_EQ(exportAsked.size(), 1);
    // The popup is a window of its own, so it is looked up as a QObject below the root instead of
    // being clicked as an item.
    auto *window = qobject_cast<QQuickWindow *>(scene.root()->findChild<QObject *>("exportPopup"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->isVisible(); }));
    // A camera must already be chosen in the export controller when the window opens.
    EXPECT_EQ(rig.controller.export_controller()->property("cameraIndex").toInt() >= 0, true);
    window->close();
}

// Playing that runs out of files at the end of the day (forwards) or its
// start (backwards) shows the play icon and no speed playing, while the
// engine stays on its last picture; Play then plays again.
TEST_F(ControlsScene, PlayingThatRunsOutOfFilesShowsTheEnd)
{
    selectCamera();
    const QList<testsupport::SampleRecording> recordings = ex().days[0].recordingsOf(1);
    // One run towards an end of the day. Both start close to where the files stop, 58 seconds into
    // the last file or 1 second into the first, so that the end comes soon at speed 1 or -1.
    struct Run
    {
        const char *name;
        int fromMs;
        const char *speed;
        int lastFile;
        const char *shot;
    } runs[] = {{"forwards to the day's end", recordings.last().startMsOfDay + 58000, "speedButton_1",
                 recordings.last().fileNumber, "controls_ended_forwards"},
                {"backwards to the day's start", recordings.first().startMsOfDay + 1000, "speedButton_-1",
                 recordings.first().fileNumber, "controls_ended_backwards"}};
    for (const Run &run : runs) {
        // The seek sets the place, the speed button the direction. The order matters for the
        // second run, which must leave the end of the day before it plays backwards.
        rig.controller.set_ztstream_reader_read_ms(run.fromMs);
        click(run.speed);
        EXPECT_EQ(playIcon(), "pause") << run.name;
        // The remaining seconds are played in real time, so the wait is long. The icon turning
        // back to "play" is the sign that the end was noticed.
        ASSERT_TRUE(testsupport::waitUntil([&] { return playIcon() == "play"; }, std::chrono::seconds(30)))
            << run.name << " at " << readMs();
        EXPECT_FALSE(playing()) << run.name;
        EXPECT_FALSE(rig.controller.stream_reader()->is_playing()) << run.name;
        QQuickItem *chosen = scene.item(run.speed);
        // The two properties part here: the highlight goes out because nothing plays, while the
        // selection keeps the chosen speed.
        EXPECT_FALSE(chosen->property("isHighlighted").toBool()) << run.name;
        EXPECT_TRUE(chosen->property("isSelected").toBool()) << run.name;
        const auto marker = rig.shown();
        ASSERT_TRUE(marker) << run.name;
        EXPECT_EQ(marker->file, run.lastFile) << run.name;
        scene.screenshot(run.shot);
    }
    // Play after the end plays again from the time shown.
    click("playPause");
    // The last run stopped at the start of the day, so Play must also recover from the backwards
    // end.
    EXPECT_EQ(playIcon(), "pause");
    EXPECT_EQ(rig.controller.play_state(), 1);
    EXPECT_TRUE(rig.controller.stream_reader()->is_playing());
}

TEST_F(ControlsScene, TheStreamMenuChoosesAStream)
{
    selectCamera();
    rig.controller.set_ztstream_reader_read_ms(ex().days[0].recordingsOf(1)[0].startMsOfDay + 5000);
    // The stream list is filled after the seek has opened a file, and not necessarily at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controls->property("options").toStringList().isEmpty(); }));
    rig.controller.pause_button();
    // Sets a speed other than 1, without which the reset checked below would prove nothing.
    click("speedButton_4");
    QQuickItem *menu = nullptr;
    click("settingsButton");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        menu = scene.item("streamOption_1");
        // Visibility alone is not enough: the click position is taken from the item, so the test
        // also waits until the menu is no longer pending.
        return menu && menu->isVisible() && !scene.root()->findChild<QObject *>("streamMenu")->property("pending").toBool();
    }));
    scene.screenshot("controls_stream_menu");
    testsupport::LogCapture log;
    // The one stream is marked already: choosing it still resets the speed
    // and selects it again.
    EXPECT_TRUE(menu->property("checked").toBool());
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(menu));
    EXPECT_TRUE(log.has("set video stream id to 1"));
    EXPECT_EQ(rig.controller.stream_reader()->rate(), 1);
    EXPECT_EQ(controls->property("selectedSpeedIndex").toInt(), 4);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !menu->isVisible(); }));
}

// Midnight and an empty stream list, on a stand-in.
class ControlsEdges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene.engine().rootContext()->setContextProperty("videoWidget", &standIn);
        ASSERT_TRUE(scene.load("import \"qrc:/qml/Vedavaza/PlayerMirevo\"\n"
                               "Item { Controls { objectName: \"bar\" } TimeCode { y: 60 } }",
                               QSize(1000, 120)))
            << scene.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
        // Tells the controls that data is there, as the real controller would. Calls made while
        // loading or in answer to this signal are then dropped, so that a test sees the calls of
        // its own clicks.
        emit standIn.dataChanged();
        standIn.calls.clear();
    }
    QString timeCode() const { return scene.item("timeCodeText")->property("text").toString(); }

    // Declared before scene so that it outlives the QML objects that use it.
    ControllerStandIn standIn;
    QmlScene scene;
};

TEST_F(ControlsEdges, JumpsNearMidnightAndTheTimeCodeWraps)
{
    // 10 seconds minus 30 would be -20000 ms; the jump is cut off at 0.
    standIn.readMs = 10000;
    clickItem(scene, "jumpBack30");
    EXPECT_EQ(standIn.calls, QStringList{"ms 0"});
    // This is 23:59:55, five seconds before midnight at 86400000, so ten seconds more runs past
    // the day.
    standIn.readMs = 86395000;
    clickItem(scene, "jumpForward10");
    EXPECT_EQ(standIn.calls.last(), "ms 86405000"); // no upper limit

    // 36930000 is 10 hours, 15 minutes and 30 seconds. 86399999 shows that milliseconds are
    // dropped, not rounded up to midnight, and 86405000 wraps to its 5 seconds beyond the day.
    const struct
    {
        int ms;
        const char *text;
    } codes[] = {{0, "00:00:00"}, {36930000, "10:15:30"}, {86399999, "23:59:59"}, {86405000, "00:00:05"}};
    for (const auto &code : codes) {
        standIn.readMs = code.ms;
        // readMs is a plain field without a change signal, so the time code has to be told to read
        // it again.
        emit standIn.timeChanged();
        EXPECT_EQ(timeCode(), code.text) << code.ms;
    }
}

TEST_F(ControlsEdges, WithoutStreamsTheMenuSaysSo)
{
    clickItem(scene, "settingsButton");
    QQuickItem *none = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        none = scene.item("noStreamLabel");
        return none && none->isVisible() && !scene.root()->findChild<QObject *>("streamMenu")->property("pending").toBool();
    }));
    EXPECT_EQ(none->property("text").toString(), "Aucun flux vidéo disponible");
    EXPECT_EQ(scene.item("streamOption_1"), nullptr);
    scene.screenshot("controls_no_stream");

    standIn.streams = {"1", "2"};
    // The list is a plain field too; this signal makes the controls ask for it again.
    emit standIn.updateStreams();
    // The menu is still open from the first part. Escape closes it so that the next click opens it
    // afresh.
    QTest::keyClick(&scene.widget(), Qt::Key_Escape);
    clickItem(scene, "settingsButton");
    QQuickItem *second = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        second = scene.item("streamOption_2");
        // The label must still exist but be hidden; its null check comes first because item() may
        // find nothing.
        return second && second->isVisible() && scene.item("noStreamLabel") && !scene.item("noStreamLabel")->isVisible();
    }));
    standIn.calls.clear();
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(second));
    // The exact list fixes the order as well: the speed is reset before the stream is selected,
    // even though no other speed was chosen here.
    EXPECT_EQ(standIn.calls, (QStringList{"rate 1", "stream 2"}));
    EXPECT_EQ(scene.root()->findChild<QObject *>("bar")->property("selectedOption").toString(), "2");
}

} // namespace
