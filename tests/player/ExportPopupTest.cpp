/*
 * Creates the export window from QML in a test engine and drives it with real mouse and key
 * events, first with no controller and then with a live ExportController on generated recordings.
 * SetUp redirects the settings into a temporary folder, so it has to run before a controller reads
 * the last export directory. open() fills the window member that item(), click() and screenshot()
 * work on, so each test calls it first. Input goes through the window and the results are read
 * back from named items or from the controller.
 */
#include "export/ExportController.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The export window created from the module as the timeline scene embeds it.
class ExportPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::useSoftwareSceneGraph();
        // The path has to be set before the QSettings object below is created, since existing
        // objects keep their old location. The value stored there is what the directory field is
        // later expected to show.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings("Mirevo", "VEDavaza").setValue("export/lastDir", settingsDir.path() + "/exports");
        engine.addImportPath("qrc:/qml/Vedavaza/");
    }

    QQuickWindow *open(ExportController *controller)
    {
        QQmlComponent component(&engine);
        component.setData("import PlayerMirevo 1.0\nExportPopup {}", QUrl("qrc:/qml/Vedavaza/export_test.qml"));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        // The caller owns what create() returns, and the object outlives the local component. The
        // cast gives null when creation failed or the root is not a window.
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            return nullptr;
        // The controller arrives after creation, so the scene's bindings have to follow the change
        // from no controller to this one.
        if (controller)
            window->setProperty("controller", QVariant::fromValue<QObject *>(controller));
        QMetaObject::invokeMethod(window.get(), "centerOnScreen");
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window.get();
    }

    QQuickItem *item(const char *name)
    {
        // The check is not fatal: a missing name is recorded as a failure and comes back as null.
        QQuickItem *found = window->findChild<QQuickItem *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Mouse events take window coordinates, which are the scene's. An 80 by 30 item placed at
    // (100, 200) gives (140, 215).
    QPoint centreOf(QQuickItem *i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }

    void click(const char *name) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(item(name))); }

    QString screenshot(const QString &name)
    {
        const QString path = QString(VZ_BINARY_DIR) + "/tests/player/" + name + ".png";
        QDir().mkpath(QFileInfo(path).path());
        window->grabWindow().save(path);
        return path;
    }

    QTemporaryDir settingsDir;
    QQmlEngine engine;
    // Declared after the engine so that it is destroyed first: QML objects must not outlive the
    // engine that runs them.
    std::unique_ptr<QQuickWindow> window;
};

QList<QFileInfo> infos(const QStringList &paths)
{
    QList<QFileInfo> list;
    for (const QString &p : paths)
        list.append(QFileInfo(p));
    return list;
}

} // namespace

TEST_F(ExportPopupTest, SampleValuesWithoutController)
{
    // Capturing starts before the window loads, so binding warnings from creation count as well as
    // those from closing.
    testsupport::LogCapture log;
    ASSERT_NE(open(nullptr), nullptr);
    EXPECT_EQ(window->width(), 472);
    EXPECT_GT(window->height(), 400);
    EXPECT_EQ(window->title(), "Exportation");
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(item("nameField")->property("text").toString(), "EntréeNord_2024-03-05_103000_H264");
    screenshot("export_popup_sample");
    click("cancelButton");
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

// The real controller on a generated day: the fields show its values, a
// typed range reaches it when the field loses focus, "Exporter" follows the
// range and the sound switch follows the format.
TEST_F(ExportPopupTest, RealControllerDrivesTheWindow)
{
    const auto &ex = testsupport::sharedSampleExport();
    // Fatal, because days[0] is indexed straight after.
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    ExportController controller;
    controller.init(infos(ex.days[0].videoFiles), 1, "1", ex.days[0].path, "2024-03-15 10:00:20.000");
    ASSERT_NE(open(&controller), nullptr);

    // The mask blanks are zeros: the field shows the time whole.
    EXPECT_EQ(item("beginField")->property("displayText").toString(), "10:00:20");
    EXPECT_EQ(item("endField")->property("displayText").toString(), "10:01:20");
    EXPECT_EQ(item("nameField")->property("text").toString(), "Entrée_2024-03-15_100020_H264");
    EXPECT_EQ(item("durationText")->property("text").toString(), "Durée : 1 min 00 s");
    EXPECT_EQ(item("directoryField")->property("text").toString(), settingsDir.path() + "/exports");
    EXPECT_FALSE(item("streamCombo")->isEnabled());
    EXPECT_TRUE(item("audioSwitch")->isEnabled());
    screenshot("export_popup_controller");

    // An end before the begin: the text turns to the error and "Exporter"
    // is disabled.
    click("endField");
    // Home puts the cursor at the start of the masked text. The six digits then fill the positions
    // around the colons, "095900" becoming "09:59:00", which lies before the begin of 10:00:20.
    QTest::keyClick(window.get(), Qt::Key_Home);
    for (char c : std::string("095900"))
        QTest::keyClick(window.get(), c);
    click("nameField"); // the end field loses focus and commits
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller.endTime() == "09:59:00"; }))
        << controller.endTime().toStdString();
    EXPECT_FALSE(controller.rangeValid());
    EXPECT_EQ(item("durationText")->property("text").toString(), "Plage horaire invalide");
    EXPECT_FALSE(item("exportButton")->isEnabled());
    screenshot("export_popup_invalid_range");

    // Sound only for the two MP4 formats.
    controller.setFormatIndex(2);
    // The note, extension and proposed name are checked without waiting, so they must follow the
    // format within the setter call itself.
    EXPECT_FALSE(item("audioSwitch")->isEnabled());
    EXPECT_TRUE(item("audioNote")->isVisible());
    EXPECT_EQ(item("extensionText")->property("text").toString(), ".avi");
    EXPECT_EQ(item("nameField")->property("text").toString(), "Entrée_2024-03-15_100020_MJPEG");
    controller.setFormatIndex(1);
    EXPECT_TRUE(item("audioSwitch")->isEnabled());
    click("audioSwitch");
    EXPECT_TRUE(controller.audioEnabled());

    // Sent to the window and not to an item, so Escape has to work wherever the focus is after the
    // click on the switch.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window->isVisible(); }));
}
