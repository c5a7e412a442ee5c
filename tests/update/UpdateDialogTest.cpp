// The update dialog with a real checker against the local update service:
// its scene driven by mouse and keys on items found by name, the states it
// shows, and pictures of each state.
#include "tests/update/UpdateService.h"

#include "tests/common/DesktopUrlRecorder.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "update/DownloadBinary.h"
#include "update/UpdateDialog.h"
#include "update/UpdateDialogController.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using updatetest::metadata;
using updatetest::packageObject;
using updatetest::RecordingLauncher;
using updatetest::UpdateService;

namespace {

// Lower-case hex, the form in which the digest is published in the index.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A test first calls offer(), which leaves the checker with a finished check, then open(), which
// shows the dialog on that result. Item helpers work only after open(), since they go through the
// dialog's scene.
class UpdateDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // No GPU here: the software scene graph, before any Quick window.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // Without a running service no test body is run, since the failure is fatal.
    void SetUp() override { ASSERT_TRUE(service.isRunning()); }
    // The dialog holds a pointer to the checker, so it goes before the members are destroyed. If
    // it has already been deleted, the QPointer is null and the delete does nothing.
    void TearDown() override { delete dialog.data(); }

    // The offer of 3.5.3 and, with major, the upgrade to 4.0.1.
    void offer(bool major, const QString &digest = {})
    {
        service.writeFile("files/p.zip", package);
        service.writeFile("files/notes-3.md", "# Version 3.5.3\n\n- Lecture corrigée\n- [Site](https://127.0.0.1/x)");
        service.writeFile("files/notes-4.md", "# Version 4.0.1\n\n- Nouvelle interface");
        const QString product = UpdateService::product();
        const QString host = DownloadBinary::hostPlatformTag();
        service.writeJson(product + "3.5/STABLE/index.json",
                          {metadata("3.5.3", {}, service.url("files/notes-3.md")),
                           packageObject("VEDavaza-3.5.3.zip", service.url("files/p.zip"), host,
                                         digest.isEmpty() ? sha256Of(package) : digest, package.size())});
        if (major) {
            service.writeFile(product + "3.5/upgrade.json", R"({"upgrade_to": "4.0"})");
            // Both offers are served by the same p.zip. The 5 MiB are only announced, so the two
            // sizes differ; the download still succeeds because the digest is that of the bytes
            // really sent.
            service.writeJson(product + "4.0/STABLE/index.json",
                              {metadata("4.0.1", {}, service.url("files/notes-4.md")),
                               packageObject("VEDavaza-4.0.1.zip", service.url("files/p.zip"), host,
                                             sha256Of(package), 5 * 1024 * 1024)});
        }
        // On even without a marker to find: a missing marker leaves the minor offer as it is.
        checker.setMarkerProbeEnabled(true);
        QSignalSpy available(&checker, &DownloadBinary::updateAvailable);
        checker.startCheck();
        ASSERT_TRUE(available.wait(20000));
    }

    // Waits until the window is exposed, because clicks and visibility mean nothing before that,
    // and until the scene is loaded, because rootObject() is null otherwise.
    void open()
    {
        dialog = new UpdateDialog(&checker);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        ASSERT_EQ(dialog->sceneView()->status(), QQuickWidget::Ready);
    }

    UpdateDialogController &controller() { return *dialog->dialogController(); }
    // Searches the whole item tree by objectName and gives null when there is no such item, so a
    // renamed item in the scene shows up here.
    QQuickItem *item(const char *name) const
    {
        return dialog->sceneView()->rootObject()->findChild<QQuickItem *>(name);
    }
    // A missing item gives "?", so the comparison fails with a readable text instead of a crash.
    QString textOf(const char *name) const { return item(name) ? item(name)->property("text").toString() : "?"; }
    // isVisible() also takes the parents into account, so an item in a hidden area counts as not
    // shown.
    bool shown(const char *name) const { return item(name) && item(name)->isVisible(); }

    void click(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(target->isVisible()) << name;
        // The centre is worked out in the item's own coordinates and mapped to the scene, which
        // are the coordinates of the view that gets the click. An item of 100 by 40 is hit at its
        // point (50, 20).
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(dialog->sceneView(), Qt::LeftButton, {}, centre);
    }

    // The notes arrive over the network after the dialog has opened, so the text is polled; false
    // means they did not come in time.
    bool waitForNotes(const QString &heading)
    {
        return testsupport::waitUntil([&] { return controller().changelogContent().startsWith(heading); },
                                      std::chrono::seconds(20));
    }

    // The pictures are for looking at and are compared with nothing; a failed save does not fail
    // the test.
    void screenshot(const QString &name)
    {
        const QString dir = QString(VZ_BINARY_DIR) + "/tests/update/screenshots";
        QDir().mkpath(dir);
        dialog->sceneView()->grabFramebuffer().save(dir + "/" + name + ".png");
    }

    UpdateService service;
    // Takes the place of the real launcher and keeps the paths, so no downloaded file is opened.
    RecordingLauncher launcher;
    QTemporaryDir downloads;
    // 300 × 1024 bytes, which the dialog shows as "300.0 Ko".
    const QByteArray package = QByteArray(300 * 1024, 'v');
    DownloadBinary checker{"3.5.2", nullptr};
    // A QPointer, so that waits and TearDown notice when the dialog has been deleted.
    QPointer<UpdateDialog> dialog;
    testsupport::DialogAnswer answer;
};

} // namespace

TEST_F(UpdateDialogTest, OfferWithItsNotesAndLater)
{
    offer(false);
    open();
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(controller().stateText(), "available");
    ASSERT_TRUE(waitForNotes("# Version 3.5.3"));
    EXPECT_TRUE(shown("singleOffer"));
    EXPECT_FALSE(shown("doubleOffer"));
    EXPECT_EQ(textOf("installedVersionText"), "3.5.2");
    EXPECT_EQ(textOf("newVersionText"), "3.5.3");
    // Only the end is compared: the size, set off by a dot from whatever comes before it.
    EXPECT_TRUE(textOf("subtitleText").endsWith(" · 300.0 Ko")) << textOf("subtitleText").toStdString();
    EXPECT_EQ(textOf("installButton"), "Télécharger et installer");
    EXPECT_TRUE(shown("availableText"));
    screenshot("available");

    // Opening asked for the notes once, whatever the scene asks again: a
    // second request would hold a reply until the service had seen it.
    controller().startChangelogFetch();
    EXPECT_TRUE(updatetest::waitForNoReply(checker));
    // Filtering the request log by the file name counts how often the notes were fetched.
    EXPECT_EQ(service.requests().filter("notes-3.md").size(), 1);

    click("laterButton");
    // The dialog is tested for null first, since the wait keeps looking at it after the click has
    // closed it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return dialog && !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(UpdateDialogTest, AcceptDownloadsLaunchesAndQuits)
{
    offer(false);
    open();
    QSignalSpy states(&controller(), &UpdateDialogController::stateChanged);
    QStringList seen;
    // Runs inside each change of state. Escape is therefore sent once in "downloading" and once in
    // "success", and the picture is taken before the application ends.
    QObject::connect(&controller(), &UpdateDialogController::stateChanged, &controller(), [&] {
        seen << controller().stateText();
        if (controller().stateText() == "success")
            screenshot("success");
        // Neither Escape nor closing leaves these states.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // The answer has to be prepared before the click, because the file dialog opened by the click
    // waits for it.
    answer.fileDialog(downloads.filePath("p.zip"));
    click("installButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller().stateText() == "success"; }, std::chrono::seconds(20)));
    // Exactly these two: an Escape that cancelled the download would add another state.
    EXPECT_EQ(seen, (QStringList{"downloading", "success"}));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(launcher.paths, QStringList{downloads.filePath("p.zip")});
    EXPECT_EQ(controller().downloadReceived(), package.size());
    EXPECT_EQ(textOf("successText"), "Installeur lancé. L'application va se fermer pour terminer la mise à jour.");

    // About 1.5 s later the application ends without a click.
    EXPECT_EQ(updatetest::runApplicationLoop(std::chrono::seconds(15)), 0);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(UpdateDialogTest, DigestMismatchFailsAndCloses)
{
    // "00ff" can't be the digest of the package, so the transfer succeeds and the comparison after
    // it fails.
    offer(false, "00ff");
    open();
    answer.fileDialog(downloads.filePath("p.zip"));
    click("installButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller().stateText() == "failed"; }, std::chrono::seconds(20)));
    EXPECT_EQ(textOf("errorText"), "Échec de la vérification d'intégrité (SHA-256).");
    EXPECT_TRUE(shown("closeButton"));
    EXPECT_TRUE(launcher.paths.isEmpty());
    screenshot("failed");
    // The failed state can be left with Escape, unlike downloading and success.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return dialog && !dialog->isVisible(); }));
}

TEST_F(UpdateDialogTest, CancelDuringTheDownload)
{
    offer(false);
    // Set after offer(), so the check is served normally; the download then stops after 1000 bytes
    // and stays in its state until the cancel.
    service.setBehaviour({{"/files/p.zip", QJsonObject{{"stall_after", 1000}}}});
    open();
    answer.fileDialog(downloads.filePath("p.zip"));
    click("installButton");
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller().stateText() == "downloading"; }));
    EXPECT_TRUE(shown("downloadingArea"));
    EXPECT_TRUE(textOf("bytesText").endsWith(" / 300.0 Ko")) << "the size of the index stands for the total";
    // 1000 of 307200 bytes are about 0.3 %, shown as 0.
    EXPECT_EQ(textOf("percentText"), "0 %");
    screenshot("downloading");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "no closing while downloading";

    click("cancelButton");
    // No wait before this: the click has put the state back by the time it returns.
    EXPECT_EQ(controller().stateText(), "available");
    EXPECT_TRUE(controller().errorMessage().isEmpty());
    // Once the download's reply is gone, nothing of it can come any more.
    EXPECT_TRUE(updatetest::waitForNoReply(checker));
    EXPECT_EQ(controller().stateText(), "available") << "no failure follows a cancel";
    // Hidden files are listed too, so a partial file under a temporary name would be found.
    EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(UpdateDialogTest, TwoOffersAndTheNotesOfTheSelectedCard)
{
    offer(true);
    // Asked first, because the rest clicks cards that need a second offer.
    ASSERT_TRUE(checker.hasMajorOption());
    // The major notes answer slowly.
    service.setBehaviour({{"/files/notes-4.md", QJsonObject{{"delay", 1.5}}}});
    open();
    ASSERT_TRUE(waitForNotes("# Version 3.5.3"));
    EXPECT_TRUE(shown("doubleOffer"));
    EXPECT_FALSE(shown("singleOffer"));
    EXPECT_EQ(textOf("installButton"), "Installer la sélection");
    EXPECT_TRUE(item("minorCard")->property("selected").toBool());
    screenshot("two-offers");

    // Selecting the major card asks for its notes, which take 1.5 s. Going back at once asks for
    // the minor notes again, and these overtake the slow ones.
    click("majorCard");
    EXPECT_TRUE(item("majorCard")->property("selected").toBool());
    click("minorCard");
    EXPECT_TRUE(item("minorCard")->property("selected").toBool());
    // The slow major notes would come last: still the selected card's.
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.requests().filter("notes-3.md").size() == 2; }));
    // Until the slow reply is answered or dropped, it holds a reply.
    ASSERT_TRUE(updatetest::waitForNoReply(checker));
    // An answer for a card no longer selected must not replace the text on show.
    EXPECT_TRUE(controller().changelogContent().startsWith("# Version 3.5.3"))
        << controller().changelogContent().toStdString();

    // Now the card stays selected, so the slow answer is awaited and shown.
    click("majorCard");
    ASSERT_TRUE(waitForNotes("# Version 4.0.1"));
    screenshot("two-offers-major");

    answer.fileDialog(downloads.filePath("major.zip"));
    click("installButton");
    // First the state has to leave "available", then it has to reach "success". A download that
    // never starts fails at the first wait, one that breaks off at the second.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller().stateText() != "available"; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller().stateText() == "success"; }, std::chrono::seconds(20)));
    EXPECT_EQ(launcher.paths, QStringList{downloads.filePath("major.zip")});
}

TEST_F(UpdateDialogTest, OnlyWebLinksOfTheNotesAreOpened)
{
    offer(false);
    open();
    // The recorder takes over these schemes, so nothing opens on the desktop. "file" is among them
    // so that a link opened against the rule would show in the list.
    testsupport::DesktopUrlRecorder desktop({"http", "https", "file", "ftp"});
    testsupport::LogCapture log;
    QQuickItem *notes = item("notesText");
    ASSERT_NE(notes, nullptr);
    // Raises the item's signal directly, as a click on a link in the notes would do.
    QMetaObject::invokeMethod(notes, "linkActivated", Q_ARG(QString, "file:///etc/passwd"));
    // The upper-case scheme has to pass: QUrl turns schemes into lower case, so a comparison with
    // "https" still holds.
    QMetaObject::invokeMethod(notes, "linkActivated", Q_ARG(QString, "HTTPS://127.0.0.1/notes"));
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl("HTTPS://127.0.0.1/notes")});
    EXPECT_EQ(log.lines().filter("Lien changelog ignoré (schéma non autorisé): file:///etc/passwd").size(), 1)
        << log.lines().join("\n").toStdString();
}
