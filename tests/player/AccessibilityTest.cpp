// The accessibility trees of the player window, the export window and the
// transfer window, read as an assistive tool reads them: every control has
// a French name and a role, and reads out the value it shows.
#include "export/ExportController.h"
#include "export/transfer/Download_presentation.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/ZT_Player_qmlpresentation.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/AccessibleTree.h"
#include "tests/player/QmlScene.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using testsupport::AccessibleNode;

// Holds one player window per test, with its settings and exports in temporary folders. Members
// are destroyed in reverse order, so the window goes before the folders and the translator
// declared above it.
class Accessibility : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::useSoftwareSceneGraph(); }
    void SetUp() override
    {
        // Qt's own texts in French, as the program loads them.
        if (translator.load(QLocale(QLocale::French, QLocale::France), "qtbase", "_",
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&translator);
        // The path applies to QSettings objects created after this call, so it has to come before
        // the write below.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings("Mirevo", "VEDavaza").setValue("export/lastDir", exports.path());
        window.resize(1600, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }

    // The tree of a window, written beside the screenshots for a person to
    // read, with its unnamed controls.
    QList<AccessibleNode> treeOf(QObject *root, const QString &name)
    {
        // Lets pending events, such as a pop-up's new state, reach the items before the tree is
        // read.
        QCoreApplication::processEvents();
        const QList<AccessibleNode> nodes = testsupport::accessibleTree(root);
        const QString dir = QString(VZ_BINARY_DIR) + "/tests/player";
        QDir().mkpath(dir);
        QFile file(dir + "/accessibility-" + name + ".txt");
        if (file.open(QIODevice::WriteOnly))
            file.write(testsupport::describe(nodes).toUtf8());
        // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value. The
        // tree is returned even when names are missing.
        const QStringList unnamed = testsupport::unnamedControls(nodes);
        EXPECT_TRUE(unnamed.isEmpty()) << name.toStdString() << ":\n" << unnamed.join("\n").toStdString();
        return nodes;
    }
    static QStringList namesOf(const QList<AccessibleNode> &nodes, QAccessible::Role role)
    {
        // A pop-up's rows are met in the tree and again in the overlay.
        QStringList names;
        // Duplicates are recognised by object and not by name, so two rows with the same text both
        // count. Nodes without an object would count as a single one.
        QList<QObject *> seen;
        for (const AccessibleNode &node : nodes)
            if (node.role == role && !node.invisible && !seen.contains(node.object)) {
                seen << node.object;
                names << node.name;
            }
        return names;
    }
    // Returns the first match, or null when there is none. The pointer leads into the list passed
    // in, so the caller must keep that list alive and unchanged while using it.
    static const AccessibleNode *node(const QList<AccessibleNode> &nodes, const QString &objectName)
    {
        for (const AccessibleNode &n : nodes)
            if (n.object && n.object->objectName() == objectName)
                return &n;
        return nullptr;
    }
    static void openPopup(QQuickItem *combo)
    {
        QObject *popup = combo->property("popup").value<QObject *>();
        popup->setProperty("visible", true);
        // A Qt Quick pop-up reports "opened" once its enter transition has ended. Reading the tree
        // on "visible" alone could catch it halfway.
        EXPECT_TRUE(testsupport::waitUntil([&] { return popup->property("opened").toBool(); }));
    }
    // Does not wait for the pop-up to finish closing.
    static void closePopup(QQuickItem *combo) { combo->property("popup").value<QObject *>()->setProperty("visible", false); }

    QTranslator translator;
    QTemporaryDir settings;
    QTemporaryDir exports;
    ZT_Player_qmlpresentation window;
};

} // namespace

// Takes one operator's session in order: load the sample folder, read the player window, open the
// export window, then run a short export. Each stage needs the state left by the one before, and
// treeOf checks the names at every stop.
TEST_F(Accessibility, EveryControlOfThePlayerTheExportAndTheTransferWindowsIsNamed)
{
    const auto &ex = testsupport::sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    QQuickItem *panel = window.sidePanelScene()->rootObject();
    QQuickItem *home = testsupport::findItem(panel, "homePanel");
    QQuickItem *selector = testsupport::findItem(panel, "cameraSelector");
    // Parameters of a QML function without declared types are passed as QVariant, hence the
    // wrapped argument.
    QMetaObject::invokeMethod(home, "selectFolder", Q_ARG(QVariant, ex.root));
    // Waits for both cameras and for loading and indexing to end. The count alone could be right
    // while the index is still being built.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return selector->property("count").toInt() == 2 && !home->property("camerasLoading").toBool() &&
                   !home->property("indexing").toBool();
        },
        std::chrono::seconds(90)));
    VEDavazaInferfaceController *controller = window.controller();
    controller->set_ztstream_reader_read_timestamp("100359");
    controller->pause_button();

    // The player window, with the camera list open: its rows read the
    // cameras' names.
    openPopup(testsupport::findItem(selector, "cameraCombo"));
    const QList<AccessibleNode> main = treeOf(&window, "player-window");
    // Both lists are sorted because the order of the rows is not what is tested here.
    QStringList cameras = ex.cameras.values();
    QStringList listed = namesOf(main, QAccessible::ListItem);
    cameras.sort();
    listed.sort();
    EXPECT_EQ(listed, cameras) << listed.join(", ").toStdString();
    const AccessibleNode *playPause = node(main, "playPause");
    ASSERT_NE(playPause, nullptr);
    // The button is named after the action it offers, so the expected name follows the icon it
    // shows now: "Pause" with the pause icon, "Lecture" otherwise.
    const bool pauses = playPause->object->property("iconSource").toString() == "pause";
    EXPECT_EQ(playPause->name.toStdString(), pauses ? "Pause" : "Lecture");
    const AccessibleNode *day = node(main, "calendarDay_15");
    ASSERT_NE(day, nullptr);
    // The full date is expected, since the bare number 15 would not tell the listener which month
    // is shown.
    EXPECT_EQ(day->name.toStdString(), "15 mars 2024");
    closePopup(testsupport::findItem(selector, "cameraCombo"));

    // The export window with its format list open.
    controller->video_export();
    // The export form is a window of its own, found by object name under the timeline's root. Its
    // tree is therefore read separately from the player's.
    auto *popup = qobject_cast<QQuickWindow *>(window.timelineScene()->rootObject()->findChild<QObject *>("exportPopup"));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    ExportController *exporter = controller->export_controller();
    QQuickItem *formats = testsupport::findItem(popup->contentItem(), "formatCombo");
    ASSERT_NE(formats, nullptr);
    openPopup(formats);
    const QList<AccessibleNode> exportWindow = treeOf(popup, "export-window");
    // Compared unsorted, unlike the cameras: the formats must be read in the model's order. Joined
    // strings make a failure readable.
    EXPECT_EQ(namesOf(exportWindow, QAccessible::ListItem).join(", ").toStdString(),
              exporter->formatModel().join(", ").toStdString());
    // Values as shown: the times with their zeros, the combo boxes' texts,
    // the switches' states.
    const struct
    {
        const char *field;
        QString value;
    } times[] = {{"beginField", exporter->beginTime()}, {"endField", exporter->endTime()}};
    for (const auto &time : times) {
        const AccessibleNode *field = node(exportWindow, time.field);
        ASSERT_NE(field, nullptr) << time.field;
        EXPECT_EQ(field->value.toStdString(), time.value.toStdString()) << time.field;
        // The length shows that the zeros are kept: "09:05:07" has 8 characters, "9:5:7" only 5.
        EXPECT_EQ(time.value.size(), 8) << time.field; // "HH:MM:SS"
    }
    // A combo box gives its current text as its name, so the description must be there to say more
    // than the value.
    for (const char *name : {"cameraCombo", "streamCombo", "formatCombo", "sizeCombo"}) {
        const AccessibleNode *combo = node(exportWindow, name);
        ASSERT_NE(combo, nullptr) << name;
        QQuickItem *item = testsupport::findItem(popup->contentItem(), name);
        EXPECT_EQ(combo->name.toStdString(), item->property("displayText").toString().toStdString()) << name;
        EXPECT_FALSE(combo->description.isEmpty()) << name;
    }
    // The switches must be exposed as check boxes, and their reported state must match the item's
    // own property.
    for (const char *name : {"audioSwitch", "overlaySwitch"}) {
        const AccessibleNode *toggle = node(exportWindow, name);
        ASSERT_NE(toggle, nullptr) << name;
        EXPECT_EQ(toggle->role, QAccessible::CheckBox) << name;
        EXPECT_EQ(toggle->checked, testsupport::findItem(popup->contentItem(), name)->property("checked").toBool())
            << name;
    }
    closePopup(formats);

    // The transfer window of a two-second export, running and ended.
    exporter->setEndTime(QTime::fromString(exporter->beginTime(), "HH:mm:ss").addSecs(2).toString("HH:mm:ss"));
    // The end time was set two seconds after the beginning just above, which keeps the export
    // short.
    exporter->doExport();
    ASSERT_TRUE(testsupport::waitUntil([&] { return exporter->lastTransferWindow() != nullptr; }));
    Download_presentation *transfers = exporter->lastTransferWindow();
    // Read as soon as the window exists, because the progress bar checked next belongs to a
    // transfer still under way.
    const QList<AccessibleNode> running = treeOf(transfers, "transfer-window");
    EXPECT_FALSE(namesOf(running, QAccessible::ProgressBar).isEmpty());
    // Exactly one succeeded row is expected, for the single export started above.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return transfers->rows(DownloadPresentationModel::Kind::Succeeded).size() == 1; },
        std::chrono::seconds(120)));
    // The returned tree is not needed: treeOf itself reports unnamed controls and writes the file.
    treeOf(transfers, "transfer-window-ended");
    transfers->close();
}
