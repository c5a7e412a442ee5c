/*
 * Loads the player's QML module in a small scene and tests the shared AppState object and the
 * controls from C++. State is read and written through properties, functions are called by name,
 * and the mouse is simulated on the scene's widget. A scene exposes the AppState singleton through
 * a property of its root, where appState() fetches it. Tests that use the mouse first wait until
 * the window is exposed, and changes that follow later are polled.
 */
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"
#include "tests/player/SeekRecorder.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::QmlScene;

namespace {

// Works only for a scene whose root declares a property named "state"; for others the result is
// null.
QObject *appState(QmlScene &scene)
{
    return scene.root()->property("state").value<QObject *>();
}

QColor colourOf(QQuickItem *item)
{
    return item->property("color").value<QColor>();
}

// The light grey veil of a hovered (0.15) or pressed (0.25) button.
bool isGreyVeil(const QColor &c, double alpha)
{
    // The tolerance covers the rounding of a colour channel to 8 bits: 0.15 becomes 38/255, about
    // 0.149, and 0.25 becomes 64/255, about 0.251. The two veils stay well apart.
    return c.red() == 128 && c.green() == 128 && c.blue() == 128 && qAbs(c.alphaF() - alpha) < 0.01;
}

} // namespace

// Every file of the module compiles through the import path, and a scene
// using the singletons, each component and each style loads with nothing
// in the log.
TEST(QmlModule, LoadsThroughTheImportPathWithoutWarnings)
{
    // Started before the scene, so that messages from setting up the engine are caught as well.
    testsupport::LogCapture log;
    QmlScene scene;
    QStringList files;
    QDirIterator it(":/qml/Vedavaza/PlayerMirevo", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile text(file);
        // Singletons are made by the engine on first use, never as components.
        if (text.open(QIODevice::ReadOnly) && !text.readAll().startsWith("pragma Singleton"))
            files.append(file);
    }
    // Guards against a wrong resource path: with no files found, the loop below would pass without
    // having tested anything.
    EXPECT_GE(files.size(), 9) << files.join(", ").toStdString();
    for (const QString &file : files) {
        // The iterator returns ":/qml/...", and the prefix turns this into the URL form
        // "qrc:/qml/...".
        QQmlComponent component(&scene.engine(), QUrl("qrc" + file));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
    }
    ASSERT_TRUE(scene.load(R"(
Item {
    property QtObject state: AppState
    property QtObject mock: MockBackend
    property color primary: Colors.primary
    property int spacing: Theme.spacingNormal
    property int body: Typography.sizeNormal
    Column {
        ButtonControl { iconSource: "play" }
        ButtonTab { iconSource: "qrc:/qml/Vedavaza/resources/icons/home.svg" }
        ButtonMirevo { iconSource: "folder" }
        ButtonCamera {}
        ComboBoxMirevo { model: ["a", "b"] }
        SeparatorMirevo { width: 100 }
        SwitchMirevo {}
    }
}
)")) << scene.errors().toStdString();
    // Values from each of the three style singletons, which shows that the names resolve to the
    // real objects and not to undefined.
    EXPECT_EQ(scene.root()->property("primary").value<QColor>(), QColor("#202020"));
    EXPECT_EQ(scene.root()->property("spacing").toInt(), 16);
    EXPECT_EQ(scene.root()->property("body").toInt(), 14);
    EXPECT_TRUE(testsupport::waitUntil([&] { return scene.widget().isVisible(); }));
    // Lets pending work run first, so that a warning raised late still reaches the log before it
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

TEST(QmlModule, AppStatePositionWrapsAtTheLengthOfADay)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load("Item { property QtObject state: AppState }")) << scene.errors().toStdString();
    QObject *state = appState(scene);
    struct Row
    {
        const char *name;
        int start, elapsed, expected;
    };
    // A day has 86400000 ms. The sum of start and elapsed time is brought back below that:
    // 86399000 + 3000 = 86402000, which leaves 2000. The rows lie on both sides of the limit and
    // exactly on it.
    const Row rows[] = {
        {"midnight", 0, 0, 0},
        {"last millisecond of the day", 86399999, 0, 86399999},
        {"start plus elapsed of one day less a millisecond", 86399000, 999, 86399999},
        {"exactly one day", 86399000, 1000, 0},
        {"past midnight", 86399000, 3000, 2000},
    };
    for (const Row &row : rows) {
        // All rows use the same object, so both values are set each time and nothing is left over
        // from the row before.
        state->setProperty("videoStartTime", row.start);
        state->setProperty("elapsedTime", row.elapsed);
        EXPECT_EQ(state->property("calculatedPosition").toInt(), row.expected) << row.name;
    }
}

TEST(QmlModule, AppStateStartSeekAndClear)
{
    QmlScene scene;
    SeekRecorder controller;
    // The recorder takes the controller's place under the name used for seeking, and keeps each
    // position as text.
    scene.engine().rootContext()->setContextProperty("videoWidget", &controller);
    testsupport::LogCapture log;
    ASSERT_TRUE(scene.load("Item { property QtObject state: AppState }")) << scene.errors().toStdString();
    QObject *state = appState(scene);

    // Not a number, or negative: 08:00:00.
    for (const QVariant &bad : {QVariant("dix heures"), QVariant(-5)}) {
        // Emptied on each pass, so that the comparison below proves exactly one seek for each bad
        // value.
        controller.seeks.clear();
        QMetaObject::invokeMethod(state, "startPlaybackAt", Q_ARG(QVariant, bad));
        // 8 hours of 3600000 ms each.
        EXPECT_EQ(state->property("videoStartTime").toInt(), 28800000) << bad.toString().toStdString();
        EXPECT_TRUE(state->property("isPlaying").toBool());
        EXPECT_EQ(controller.seeks, QStringList{"28800000"});
    }
    EXPECT_TRUE(log.has("[AppState] startPlaybackAt: invalid start time dix heures, 08:00:00 used"));

    // Brings the state back to stopped, which the seek below needs as its starting point.
    QMetaObject::invokeMethod(state, "clearState");
    EXPECT_FALSE(state->property("isPlaying").toBool());
    EXPECT_EQ(state->property("videoStartTime").toInt(), 0);
    EXPECT_EQ(state->property("updateCounter").toInt(), 0);
    EXPECT_TRUE(state->property("startPlayTime").isNull());

    // A seek while stopped starts the clock there; the scenes hear seekTo.
    QSignalSpy seekTo(state, SIGNAL(seekTo(int)));
    controller.seeks.clear();
    QMetaObject::invokeMethod(state, "seekToPosition", Q_ARG(QVariant, 36000000));
    ASSERT_EQ(seekTo.size(), 1);
    EXPECT_EQ(seekTo[0][0].toInt(), 36000000);
    EXPECT_TRUE(state->property("isPlaying").toBool());
    EXPECT_EQ(controller.seeks.last(), "36000000");

    // The clock runs while playing and keeps its count over a pause.
    EXPECT_TRUE(testsupport::waitUntil([&] { return state->property("elapsedTime").toInt() > 150; }));
    state->setProperty("isPlaying", false);
    const int paused = state->property("pausedElapsedTime").toInt();
    // The count at the pause is kept in both properties. The position is the seek target plus this
    // count, so it lies beyond 36000000.
    EXPECT_EQ(paused, state->property("elapsedTime").toInt());
    EXPECT_GT(state->property("calculatedPosition").toInt(), 36000000);

    QVariant loaded;
    // An empty file name is refused, and the function says so through its return value.
    QMetaObject::invokeMethod(state, "loadVideo", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, ""),
                              Q_ARG(QVariant, 0));
    EXPECT_FALSE(loaded.toBool());
    QMetaObject::invokeMethod(state, "loadVideo", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, "a.ztvideo"),
                              Q_ARG(QVariant, 5000));
    EXPECT_TRUE(loaded.toBool());
    EXPECT_FALSE(state->property("isPlaying").toBool());
    // The new start time is not in place when loadVideo returns, so it is waited for.
    EXPECT_TRUE(testsupport::waitUntil([&] { return state->property("videoStartTime").toInt() == 5000; }));
    EXPECT_EQ(state->property("currentVideo").toString(), "a.ztvideo");
}

// The wide button's colours follow the mouse and come back to its resting
// colour once the mouse has left.
TEST(QmlModule, ButtonMirevoReturnsToItsColourAfterHover)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
Rectangle {
    color: "#303030"
    property int clicks: 0
    ButtonMirevo { objectName: "button"; x: 20; y: 20; text: "Ouvrir un dossier"; iconSource: "folder"; onClicked: parent.clicks++ }
}
)")) << scene.errors().toStdString();
    QQuickItem *button = scene.item("button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(colourOf(button), QColor("#121212"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
    const QPoint inside = scene.centreOf(button);
    // The pointer is first put outside, so that the next move really enters the button.
    QTest::mouseMove(&scene.widget(), QPoint(5, 5));
    QTest::mouseMove(&scene.widget(), inside);
    // Polled, because the colour need not have changed by the time the simulated move returns.
    EXPECT_TRUE(testsupport::waitUntil([&] { return isGreyVeil(colourOf(button), 0.15); }))
        << colourOf(button).name(QColor::HexArgb).toStdString();
    scene.screenshot("button_mirevo_hovered");
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(scene.root()->property("clicks").toInt(), 1);
    // A point away from the button, which starts at 20, 20, so that the mouse leaves it.
    QTest::mouseMove(&scene.widget(), QPoint(300, 250));
    EXPECT_TRUE(testsupport::waitUntil([&] { return colourOf(button) == QColor("#121212"); }))
        << colourOf(button).name(QColor::HexArgb).toStdString();
    scene.screenshot("button_mirevo_left");
}

TEST(QmlModule, SwitchCameraAndControlButtonStates)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
Column {
    spacing: 10
    property var toggles: []
    property var cameraChanges: []
    SwitchMirevo { objectName: "switch"; onStateToggled: function(state) { parent.toggles = parent.toggles.concat([state]) } }
    ButtonCamera { objectName: "camera"; onCameraChanged: function(index) { parent.cameraChanges = parent.cameraChanges.concat([index]) } }
    ButtonControl { objectName: "control"; iconSource: "pause"; isHighlighted: true }
}
)",
                           QSize(300, 200)))
        << scene.errors().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
    QQuickItem *toggle = scene.item("switch");
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(toggle));
    EXPECT_TRUE(toggle->property("checked").toBool());
    // The same change without the mouse. The list below shows that both ways report the new state,
    // once each and in order.
    QMetaObject::invokeMethod(toggle, "toggle");
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(scene.root()->property("toggles").toList(), (QVariantList{true, false}));

    QQuickItem *camera = scene.item("camera");
    EXPECT_EQ(camera->property("displayText").toString(), "");
    // The list entries are maps, and the text shown comes from their "camera" key. The first entry
    // is selected without any call to do so.
    camera->setProperty("model", QVariantList{QVariantMap{{"camera", "Entrée"}}, QVariantMap{{"camera", "Quai n°2"}}});
    EXPECT_EQ(camera->property("count").toInt(), 2);
    EXPECT_EQ(camera->property("displayText").toString(), "Entrée");
    scene.screenshot("switch_camera_control");
    camera->setProperty("model", QVariantList{});
    const QVariantList changes = scene.root()->property("cameraChanges").toList();
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.first().toInt(), 0);
    // Emptying the model ends the selection with index -1. Only the first and last reports are
    // compared, so further ones in between do not matter.
    EXPECT_EQ(changes.last().toInt(), -1);

    auto *control = scene.item("control");
    auto *background = control->property("background").value<QQuickItem *>();
    ASSERT_NE(background, nullptr);
    // Named "grey" is the opaque 128, 128, 128, so a highlighted button differs from the
    // translucent veil of a hovered one.
    EXPECT_EQ(colourOf(background), QColor("grey"));
}
