// The side panel and its home page in the real player window on generated
// exports, driven by real mouse clicks on items found by object name: the
// folder button with the real chooser, the day and camera, collapsing and
// tabs, the index regeneration and its blocker, the update toast, and the
// folders an operator can meet that are no good.
#include "player/UpdateNotifier.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/ZT_Player_qmlpresentation.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

using testsupport::DialogAnswer;

namespace {

class SidePanel : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::useSoftwareSceneGraph(); }

    void SetUp() override
    {
        window.resize(1600, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_NE(panel(), nullptr);
    }

    QQuickWidget *scene() const { return window.sidePanelScene(); }
    QQuickItem *panel() const { return scene()->rootObject(); }
    QQuickItem *item(const QString &name) const { return testsupport::findItem(panel(), name); }
    QVariant home(const char *property) const { return item("homePanel")->property(property); }
    // The scenes' shared state, as a scene on the window's engine sees it.
    QObject *appState()
    {
        if (!m_stateProbe) {
            QQmlComponent component(window.engine());
            component.setData("import QtQml\nimport PlayerMirevo 1.0\nQtObject { property QtObject state: AppState }",
                              QUrl("qrc:/qml/Vedavaza/PlayerMirevo/stateProbe.qml"));
            m_stateProbe.reset(component.create());
        }
        return m_stateProbe ? m_stateProbe->property("state").value<QObject *>() : nullptr;
    }
    int cameras() const { return item("cameraSelector")->property("count").toInt(); }

    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(scene(), Qt::LeftButton, {}, at);
    }

    // The folder button, answered in the chooser with path (cancelled when
    // empty).
    void chooseFolder(const QString &path)
    {
        DialogAnswer chooser;
        chooser.fileDialog(path);
        click("folderButton");
        EXPECT_TRUE(chooser.seen()) << "no chooser for " << path.toStdString();
    }

    // Waits until the day's cameras are in the selector and the page is
    // free again (the first opening of a day may make its index first).
    bool camerasShown(int count)
    {
        return testsupport::waitUntil(
            [&] { return cameras() == count && !home("camerasLoading").toBool() && !home("indexing").toBool(); },
            std::chrono::seconds(90));
    }

    QString screenshot(const QString &name)
    {
        const QString dir = QString(VZ_BINARY_DIR) + "/screenshots";
        QDir().mkpath(dir);
        const QString path = dir + "/" + name + ".png";
        window.grab().save(path);
        return path;
    }

    ZT_Player_qmlpresentation window;
    std::unique_ptr<QObject> m_stateProbe;
};

} // namespace

TEST_F(SidePanel, FolderButtonOpensAnExportOnItsLatestDayAndFirstCamera)
{
    const auto &ex = testsupport::sharedSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    VEDavazaInferfaceController *controller = window.controller();
    EXPECT_EQ(home("buttonText").toString(), "Aucun dossier sélectionné");
    EXPECT_FALSE(item("regenerateButton")->isEnabled());
    EXPECT_EQ(cameras(), 0);

    chooseFolder(ex.root);
    EXPECT_EQ(home("buttonText").toString(), "/mirevo_0000-0000-0000-0001");
    EXPECT_EQ(appState()->property("currentFolder").toString(), ex.root);
    ASSERT_TRUE(camerasShown(2));
    const QString latest = ex.days.last().date;
    EXPECT_EQ(home("selectedDate").toString(), latest);
    EXPECT_EQ(controller->selected_date(), latest);
    const QString first = item("cameraSelector")->property("displayText").toString();
    EXPECT_EQ(controller->selected_camera(), first);
    EXPECT_EQ(home("selectedCamera").toString(), first);
    EXPECT_TRUE(item("regenerateButton")->isEnabled());
    EXPECT_TRUE(item("homeCalendar")->isEnabled());
    EXPECT_FALSE(appState()->property("currentVideos").toList().isEmpty());
    EXPECT_FALSE(appState()->property("currentAlarms").toList().isEmpty());
    EXPECT_FALSE(appState()->property("currentMarkers").toList().isEmpty());
    screenshot("side-panel-folder");

    // Another day on the calendar keeps the camera, which it has too.
    const QString other = ex.days.first().date;
    click("calendarDay_" + QString::number(QDate::fromString(other, "yyyy-MM-dd").day()));
    EXPECT_EQ(home("selectedDate").toString(), other);
    EXPECT_EQ(controller->selected_date(), other);
    ASSERT_TRUE(camerasShown(2));
    EXPECT_EQ(controller->selected_camera(), first);
    EXPECT_EQ(item("cameraSelector")->property("displayText").toString(), first);

    // A cancelled chooser leaves no folder.
    chooseFolder(QString());
    EXPECT_EQ(home("buttonText").toString(), "Aucun dossier sélectionné");
    EXPECT_EQ(appState()->property("currentFolder").toString(), QString());
    EXPECT_EQ(cameras(), 0);
    EXPECT_TRUE(appState()->property("currentVideos").toList().isEmpty());
}

TEST_F(SidePanel, CollapsesToItsTabsAndOpensOnTheTabClicked)
{
    QSplitter *splitter = window.splitter();
    const int rest = 1600 - splitter->handleWidth();
    QSignalSpy state(panel(), SIGNAL(panelStateChanged(bool)));
    click("collapseButton");
    EXPECT_FALSE(panel()->property("panelOpen").toBool());
    EXPECT_EQ(state.size(), 1);
    EXPECT_EQ(splitter->sizes(), (QList<int>{100, rest - 100}));
    EXPECT_FALSE(item("panelContent")->isVisible());
    QTRY_COMPARE(panel()->width(), 100.0);
    QTRY_COMPARE(item("collapsedNavigation")->opacity(), 1.0);
    screenshot("side-panel-collapsed");

    click("collapsedTab_alarm");
    EXPECT_TRUE(panel()->property("panelOpen").toBool());
    EXPECT_EQ(splitter->sizes(), (QList<int>{350, rest - 350}));
    QTRY_COMPARE(panel()->property("currentTab").toInt(), 1);
    EXPECT_TRUE(item("alarmsPanel")->isVisible());
    EXPECT_FALSE(item("homePanel")->isVisible());
    QTRY_COMPARE(panel()->width(), 350.0);

    click("tab_mark");
    EXPECT_EQ(panel()->property("currentTab").toInt(), 2);
    EXPECT_TRUE(item("markersPanel")->isVisible());
    EXPECT_EQ(state.size(), 2);
    click("tab_home");
    EXPECT_TRUE(item("homePanel")->isVisible());
    // The collapse always comes back to the home page.
    click("tab_alarm");
    click("collapseButton");
    EXPECT_EQ(panel()->property("currentTab").toInt(), 0);
}

TEST_F(SidePanel, RegenerationBlocksOnlyTheHomePageAndEndsWithItsResult)
{
    const auto &ex = testsupport::sharedSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    chooseFolder(ex.root);
    ASSERT_TRUE(camerasShown(2));
    VEDavazaInferfaceController *controller = window.controller();

    // While the controller makes an index (as it does on its own for a day
    // whose index is stale), the home page is blocked.
    emit controller->startIndexGeneration();
    ASSERT_TRUE(home("indexing").toBool());
    QQuickItem *blocker = item("indexBlocker");
    EXPECT_TRUE(blocker->property("enabled").toBool());
    EXPECT_EQ(blocker->cursor().shape(), Qt::BusyCursor);
    QQuickItem *blinking = item("indexingText");
    EXPECT_TRUE(testsupport::waitUntil([&] { return blinking->opacity() > 0.5; }));
    screenshot("side-panel-indexing");

    // A click on the folder button is swallowed: no chooser opens.
    DialogAnswer cancel;
    cancel.fileDialog(QString());
    click("folderButton");
    EXPECT_FALSE(cancel.seen());
    // The other pages stay usable.
    click("tab_alarm");
    EXPECT_EQ(panel()->property("currentTab").toInt(), 1);
    click("tab_home");
    emit controller->indexGenerated();
    EXPECT_FALSE(home("indexing").toBool());
    EXPECT_FALSE(blocker->property("enabled").toBool());
    ASSERT_TRUE(camerasShown(2));
    // Free again: the same click opens the chooser (cancelled here).
    click("folderButton");
    EXPECT_TRUE(cancel.seen());
    chooseFolder(ex.root);
    ASSERT_TRUE(camerasShown(2));

    // The regenerate button runs a real regeneration of the folder.
    QSignalSpy generated(controller, &VEDavazaInferfaceController::indexGenerated);
    click("regenerateButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !generated.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(home("indexing").toBool());
    QQuickItem *result = item("indexResultText");
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->property("text").toString(), "Indexation terminée");
    EXPECT_EQ(result->property("color").value<QColor>(), QColor("white"));
    ASSERT_TRUE(camerasShown(2));
    EXPECT_TRUE(item("regenerateButton")->isEnabled());
    EXPECT_TRUE(item("homeCalendar")->isEnabled());
    screenshot("side-panel-indexed");
    // It fades out after five seconds.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !result->isVisible(); }, std::chrono::seconds(10)));
}

TEST_F(SidePanel, RefusedRegenerationSaysItFailedAndFreesThePage)
{
    const auto ex = testsupport::makeSampleExport({});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    chooseFolder(ex.root);
    ASSERT_TRUE(camerasShown(2));
    // The export goes away under the player.
    ASSERT_TRUE(QDir().rename(ex.root, ex.root + "-parti"));

    testsupport::RecordingDialogs box;
    click("regenerateButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !box.told.isEmpty() && !home("indexing").toBool(); }));
    EXPECT_EQ(box.told.first().title, "Attention") << box.told.first().text.toStdString();
    QQuickItem *result = item("indexResultText");
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->property("text").toString(), "Échec de l’indexation");
    EXPECT_EQ(result->property("color").value<QColor>(), QColor("red"));
    EXPECT_TRUE(item("regenerateButton")->isEnabled());
    EXPECT_FALSE(item("indexBlocker")->property("enabled").toBool());
    ASSERT_TRUE(QDir().rename(ex.root + "-parti", ex.root));
}

TEST_F(SidePanel, UpdateToastFollowsThePanelUntilDismissed)
{
    QQuickItem *toast = item("updateToast");
    ASSERT_NE(toast, nullptr);
    EXPECT_FALSE(toast->isVisible());
    window.updateNotifier()->setUpdate("version 3.5.3 stable (12 Mo)");
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->property("label").toString(), "version 3.5.3 stable (12 Mo)");
    EXPECT_EQ(toast->width(), 320.0);
    QTRY_COMPARE(toast->opacity(), 1.0);
    screenshot("side-panel-update");

    // The toast lies over the collapse button: the button's own action.
    QMetaObject::invokeMethod(panel(), "collapse");
    EXPECT_FALSE(toast->isVisible());
    click("collapsedTab_home");
    EXPECT_TRUE(toast->isVisible());
    click("updateToastClose");
    EXPECT_FALSE(toast->isVisible());
    click("collapseButton");
    click("collapsedTab_home");
    EXPECT_FALSE(toast->isVisible());
    EXPECT_TRUE(window.updateNotifier()->updateAvailable());
}

TEST_F(SidePanel, FoldersThatAreNoGoodLeaveAClearPage)
{
    // An export whose day index is stale: the page regenerates it by itself
    // and ends with the day's cameras.
    const auto ex = testsupport::makeSampleExport({});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    chooseFolder(ex.root);
    ASSERT_TRUE(camerasShown(2));
    QFile extra(ex.days[0].path + "/100000/9_20240315_100000.ztvideo");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    QSignalSpy generated(window.controller(), &VEDavazaInferfaceController::indexGenerated);
    chooseFolder(ex.root);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !generated.isEmpty(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(camerasShown(2));
    EXPECT_EQ(item("indexResultText")->property("text").toString(), "Indexation terminée");

    // A folder named like an export but without days: the controller says
    // so, and the page keeps no day of the export opened before.
    QTemporaryDir dir;
    const QString empty = dir.path() + "/mirevo_0000-0000-0000-00aa";
    ASSERT_TRUE(QDir().mkpath(empty));
    testsupport::RecordingDialogs box;
    chooseFolder(empty);
    EXPECT_EQ(box.titledTexts(), QStringList{"Attention | Aucun enregistrement trouvé dans le dossier " + empty});
    EXPECT_EQ(home("buttonText").toString(), "Aucun dossier sélectionné");
    EXPECT_EQ(home("selectedDate").toString(), QString());
    EXPECT_EQ(cameras(), 0);
    EXPECT_FALSE(item("indexBlocker")->property("enabled").toBool());
    EXPECT_EQ(item("cameraSelector")->property("displayText").toString(), QString());
    screenshot("side-panel-empty-export");
}
