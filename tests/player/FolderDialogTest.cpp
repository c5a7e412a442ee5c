/*
 * Runs the folder dialog against folders made in a temporary directory and checks which ones it
 * accepts as an export root, by the Open button, by double click and through the modal chooser.
 * Calls that block in a nested event loop are answered by a DialogAnswer, which has to be armed
 * before the call that opens the box or dialog. The double-click test locates its row through
 * shownIndex(), which waits for the asynchronous file-system model. The last test compares the
 * side bar with the volumes reported by the platform code.
 */
#include "platform/VolumeRoots.h"
#include "player/dialogs/HomeSidebarDelegate.h"
#include "player/dialogs/ZTFolderDialog.h"
#include "player/dialogs/ZTFolderDialogController.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>


namespace {

using testsupport::DialogAnswer;

class FolderDialogTest : public ::testing::Test
{
protected:
    QString folder(const QString &name)
    {
        const QString path = dir.path() + "/" + name;
        // mkpath also succeeds when the folder already exists, so asking twice for a name is
        // harmless.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The visible file view of the dialog and the index of path in it, once
    // the file-system model has read the folder.
    QModelIndex shownIndex(ZTFolderDialog &dialog, QAbstractItemView *&view, const QString &path)
    {
        // Cleared first, so the caller gets null and an invalid index when neither view is
        // visible. The dialog holds both a tree and a list, and the visible one depends on its
        // view mode.
        view = nullptr;
        for (QAbstractItemView *v : dialog.findChildren<QAbstractItemView *>())
            if (v->isVisible() && (v->objectName() == "treeView" || v->objectName() == "listView"))
                view = v;
        if (!view)
            return {};
        // The view may show the file model directly or through a sorting proxy. An index is only
        // meaningful to the model that made it, so the view needs the proxy's index when there is
        // one.
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
        auto *files = qobject_cast<QFileSystemModel *>(proxy ? proxy->sourceModel() : view->model());
        if (!files)
            return {};
        QModelIndex index;
        // The index is looked up again on each pass because the model fills in from a background
        // thread and may move rows. A valid index is not enough for a click: the view must also
        // have laid out the row, which a valid visualRect shows.
        testsupport::waitUntil([&] {
            index = files->index(path);
            if (proxy)
                index = proxy->mapFromSource(index);
            return index.isValid() && view->visualRect(index).isValid();
        });
        return index;
    }

    // Each test gets its own directory, removed with its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

struct NameCase
{
    const char *name;
    bool accepted;
};

// Names of export roots as the Open button judges them: any case, four
// groups of exactly four hex digits joined by hyphens.
TEST_F(FolderDialogTest, OpenAcceptsOnlyExportRootNames)
{
    // Each refused name breaks one rule: a last group of three digits, underscores between the
    // groups, a "g" that is not hex, a letter before the prefix, and a plain date with no prefix
    // at all. The two accepted ones differ only in case.
    const NameCase cases[] = {
        {"mirevo_0a1b-2c3d-4e5f-6789", true},
        {"MIREVO_0A1B-2C3D-4E5F-6789", true},
        {"mirevo_0a1b-2c3d-4e5f-678", false},
        {"mirevo_0a1b_2c3d_4e5f_6789", false},
        {"mirevo_0a1b-2c3d-4e5f-678g", false},
        {"xmirevo_0a1b-2c3d-4e5f-6789", false},
        {"2025-06-19", false},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder(c.name);
        ZTFolderDialog dialog;
        dialog.setDirectory(dir.path());
        dialog.show();
        dialog.selectFile(path);
        // Armed before the click, because the message box is modal and click() returns only once
        // it has been answered. Accepted names arm nothing, since no box is expected.
        DialogAnswer refusal;
        if (!c.accepted)
            refusal.messageBox(QMessageBox::Ok);
        auto *open = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        open->click();
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.selectedFiles().value(0), path);
            continue;
        }
        EXPECT_EQ(refusal.title, "Dossier invalide");
        EXPECT_TRUE(refusal.text.startsWith("Seuls les dossiers d'exportation Mirevo avec un identifiant valide sont acceptés.\n\n"
                                    "Exemple attendu : mirevo_aaaa-bbbb-cccc-dddd"));
        // A refusal must leave the dialog open so that another folder can be picked.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(FolderDialogTest, DoubleClickAcceptsARootAndEntersAnyOtherFolder)
{
    const QString root = folder("mirevo_aaaa-bbbb-cccc-dddd");
    const QString other = folder("exports");
    {
        // The inner scope destroys the first dialog before the second one opens on the same
        // directory.
        ZTFolderDialog dialog;
        dialog.setDirectory(dir.path());
        dialog.show();
        QAbstractItemView *view = nullptr;
        const QModelIndex index = shownIndex(dialog, view, root);
        ASSERT_TRUE(index.isValid());
        // Item views receive mouse events on their viewport, and visualRect is in viewport
        // coordinates, so the event goes there and not to the view.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        ASSERT_TRUE(testsupport::waitUntil([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.selectedFiles().value(0), root);
    }
    ZTFolderDialog dialog;
    dialog.setDirectory(dir.path());
    dialog.show();
    QAbstractItemView *view = nullptr;
    const QModelIndex index = shownIndex(dialog, view, other);
    ASSERT_TRUE(index.isValid());
    // A person's double click: the view acts on it only after the press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    // Entering a folder changes the directory and leaves the dialog open, whereas a root closes it
    // with Accepted.
    EXPECT_TRUE(testsupport::waitUntil([&] { return dialog.directory().absolutePath() == other; }));
    EXPECT_TRUE(dialog.isVisible());
}

// The static chooser and the QML's controller: the chosen root's full path,
// or "" when cancelled.
TEST_F(FolderDialogTest, ModalChooserReturnsTheRootOrNothing)
{
    const QString root = folder("mirevo_1234-5678-9abc-def0");
    DialogAnswer chooser;
    // Runs while the modal dialog is up, the only moment its settings can be inspected. A fatal
    // assertion here leaves just the lambda, not the test.
    chooser.beforeAnswer([](QWidget *shown) {
        auto *dialog = qobject_cast<ZTFolderDialog *>(shown);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Choisir un dossier");
        EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    });
    chooser.fileDialog(root);
    EXPECT_EQ(ZTFolderDialog::selectFolderFromDialog(), root);

    ZTFolderDialogController controller;
    DialogAnswer cancel;
    // An empty path stands for cancelling. seen() below proves that a dialog did appear, since an
    // empty result alone could also come from a call that opened nothing.
    cancel.fileDialog(QString());
    EXPECT_EQ(controller.openFolderDialog(), QString());
    EXPECT_TRUE(cancel.seen());
}

// The side bar lists "/", this machine's ready real volumes and the home
// folder last, with the home icon on the home row.
TEST_F(FolderDialogTest, SideBarListsReadyVolumesThenHome)
{
    const QStringList roots = platform::readyVolumeRoots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), "/");
    // "/" is checked by position only. The others must be mount points themselves: for a folder
    // inside a volume, rootPath() would return the volume's root and not the folder.
    for (const QString &r : roots.mid(1)) {
        const QStorageInfo volume(r);
        EXPECT_TRUE(volume.isReady()) << r.toStdString();
        EXPECT_EQ(volume.rootPath(), r);
        EXPECT_FALSE(platform::isPseudoFileSystem(volume.fileSystemType())) << r.toStdString();
    }
    for (const char *pseudo : {"proc", "sysfs", "tmpfs", "cgroup2"})
        EXPECT_TRUE(platform::isPseudoFileSystem(pseudo)) << pseudo;
    EXPECT_FALSE(platform::isPseudoFileSystem("ext4"));

    ZTFolderDialog dialog;
    QList<QUrl> expected;
    for (const QString &r : roots)
        expected.append(QUrl::fromLocalFile(r));
    const QUrl home = QUrl::fromLocalFile(QDir::homePath());
    // Home is added only when it is not already a volume root, for instance when it has a mount of
    // its own. It then keeps its place among the volumes instead of appearing twice.
    if (!expected.contains(home))
        expected.append(home);
    EXPECT_EQ(dialog.sidebarUrls(), expected);

    QListView *sidebar = nullptr;
    // The dialog has several list views; the side bar is recognised by its delegate's type.
    for (QListView *v : dialog.findChildren<QListView *>())
        if (qobject_cast<HomeSidebarDelegate *>(v->itemDelegate()))
            sidebar = v;
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->iconSize(), QSize(18, 18));
    auto *delegate = qobject_cast<HomeSidebarDelegate *>(sidebar->itemDelegate());
    // The URLs and the rows share one order, as checked above, so the position in the list serves
    // as the row number.
    const QModelIndex homeRow = sidebar->model()->index(int(expected.indexOf(home)), 0);
    EXPECT_TRUE(HomeSidebarDelegate::pointsAt(homeRow, QDir::homePath()));
    // The delegate is asked directly for the style it would paint with, so no rendering is needed.
    // The icons are compared as images because QIcon has no equality operator.
    QStyleOptionViewItem option;
    delegate->initStyleOption(&option, homeRow);
    const QImage homeIcon = QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(18, 18).toImage();
    EXPECT_EQ(option.icon.pixmap(18, 18).toImage(), homeIcon);
}

} // namespace
