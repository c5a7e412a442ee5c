// The update notice and its toast: the toast bound to a real notice fed by a
// real checker against the local update service, driven by mouse clicks.
#include "player/UpdateNotifier.h"
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"
#include "tests/update/UpdateService.h"
#include "update/DownloadBinary.h"
#include "update/UpdateDialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using testsupport::QmlScene;

namespace {

// The side panel's use of the toast: shown while an update is known and it
// was not dismissed.
const char *const kToastScene = R"(
Item {
    width: 360; height: 200
    property bool dismissedByUser: false
    UpdateToast {
        objectName: "toast"
        x: 14; y: 14
        width: 320
        visible: updateNotifier.updateAvailable && !parent.dismissedByUser
        label: updateNotifier.updateLabel
        onUpdateClicked: updateNotifier.openUpdateDialog()
        onDismissed: parent.dismissedByUser = true
    }
}
)";

class UpdateNotice : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(service.isRunning()); }
    void TearDown() override
    {
        for (UpdateDialog *dialog : window.findChildren<UpdateDialog *>())
            delete dialog;
    }

    // The service offers 3.5.3; the checker has found it.
    void offer()
    {
        const QByteArray package = "PK\x03\x04 paquet de test";
        service.writeFile("files/p.zip", package);
        service.writeJson(
            updatetest::UpdateService::product() + "3.5/STABLE/index.json",
            {updatetest::metadata("3.5.3"),
             updatetest::packageObject(
                 "VEDavaza-3.5.3.zip", service.url("files/p.zip"), DownloadBinary::hostPlatformTag(),
                 QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()),
                 package.size())});
        QSignalSpy available(&checker, &DownloadBinary::updateAvailable);
        checker.startCheck();
        ASSERT_TRUE(available.wait(20000));
    }

    int dialogs() const { return int(window.findChildren<UpdateDialog *>().size()); }

    void click(QmlScene &scene, const QString &name)
    {
        QQuickItem *item = scene.item(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(item));
    }

    updatetest::UpdateService service;
    QWidget window;
    DownloadBinary checker{"3.5.2", &window};
    UpdateNotifier notifier{&checker, &window};
};

} // namespace

TEST_F(UpdateNotice, ToastShowsTheOfferAndOpensOneDialogAtATime)
{
    QmlScene scene;
    scene.engine().rootContext()->setContextProperty("updateNotifier", &notifier);
    ASSERT_TRUE(scene.load(kToastScene, QSize(360, 200))) << scene.errors().toStdString();
    QQuickItem *toast = scene.item("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_FALSE(toast->isVisible());

    offer();
    QSignalSpy changed(&notifier, &UpdateNotifier::updateAvailableChanged);
    notifier.setUpdate(checker.updateLabelText());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(scene.item("updateToastLabel")->property("text").toString(), checker.updateLabelText());
    EXPECT_EQ(scene.item("updateToastTitle")->property("text").toString(), "Mise a jour disponible");
    QTRY_COMPARE(toast->opacity(), 1.0);
    scene.screenshot("update-toast");

    // Two clicks on the card, one on the action: one dialog.
    click(scene, "updateToastCard");
    click(scene, "updateToastCard");
    click(scene, "updateToastAction");
    ASSERT_EQ(dialogs(), 1);
    EXPECT_TRUE(notifier.dialogOpen());
    UpdateDialog *dialog = window.findChildren<UpdateDialog *>().first();
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    dialog->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialogs() == 0; }));
    EXPECT_FALSE(notifier.dialogOpen());

    // Closed: a click opens it again.
    click(scene, "updateToastAction");
    EXPECT_EQ(dialogs(), 1);
    window.findChildren<UpdateDialog *>().first()->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialogs() == 0; }));

    // A later offer only changes the label.
    notifier.setUpdate("version 3.5.4 stable");
    EXPECT_TRUE(notifier.updateAvailable());
    EXPECT_EQ(scene.item("updateToastLabel")->property("text").toString(), "version 3.5.4 stable");

    // Dismissed: hidden, the update stays known and can still be opened.
    click(scene, "updateToastClose");
    EXPECT_FALSE(toast->isVisible());
    EXPECT_TRUE(notifier.updateAvailable());
    notifier.openUpdateDialog();
    EXPECT_EQ(dialogs(), 1);
}

TEST_F(UpdateNotice, NothingOpensWithoutAnInstallablePackage)
{
    // Told of an update, but the checker has selected no package.
    notifier.setUpdate("version 3.5.3 stable");
    ASSERT_FALSE(checker.hasInstallableAsset());
    notifier.openUpdateDialog();
    EXPECT_EQ(dialogs(), 0);
    EXPECT_FALSE(notifier.dialogOpen());

    UpdateNotifier orphan(nullptr, &window);
    orphan.openUpdateDialog();
    EXPECT_EQ(dialogs(), 0);
}
