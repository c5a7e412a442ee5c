/*
 * A folder chooser that checks the folder's name against the export root pattern before it
 * accepts. The constructor reshapes Qt's own dialog: it fills the side bar, gives it a delegate,
 * filters mouse events of the views and takes over the Open button. That button and a double click
 * on a matching folder both lead to validateAndAccept(). selectFolderFromDialog() wraps it all in
 * one modal call that returns a path, or an empty text.
 */
#include "player/dialogs/ZTFolderDialog.h"

#include "app/base/ComponentLog.h"
#include "platform/VolumeRoots.h"
#include "player/dialogs/HomeSidebarDelegate.h"
#include "recordings/format/RecordingLayout.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QUrl>

namespace {

const ComponentLog kLog(QStringLiteral("[ZTFolderDialog] "));

QString urlsText(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString());
    return QStringLiteral("(") + texts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Appends the folder's URL when it exists and is not listed yet.
void addExisting(QList<QUrl> &urls, const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // The path is made absolute and cleaned so that two spellings of one folder give the same URL
    // and the duplicate test works.
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!urls.contains(url))
        urls.append(url);
}

} // namespace

ZTFolderDialog::ZTFolderDialog(QWidget *parent)
    : QFileDialog(parent, QString(), QString(), QString()),
      m_rootPattern(QString::fromLatin1(RecordingLayout::kRootNamePattern),
                    QRegularExpression::CaseInsensitiveOption)
{
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // The code below searches for child widgets, which exist only in Qt's own dialog, not in the
    // platform's.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setWindowTitle(tr("Choisir un dossier"));
    setDirectory(QDir::homePath());

    kLog.info(QStringLiteral("DontUseNativeDialog=") +
              (testOption(QFileDialog::DontUseNativeDialog) ? QStringLiteral("true") : QStringLiteral("false")));
    kLog.info(QStringLiteral("sidebar(before)=") + urlsText(sidebarUrls()));
    // Must precede findSidebarView(), which compares row counts with the URLs set here.
    setSidebarUrls(sidebarTargets());
    kLog.info(QStringLiteral("sidebar(after) =") + urlsText(sidebarUrls()));

    if (QListView *sidebar = findSidebarView()) {
        sidebar->setIconSize(QSize(18, 18));
        sidebar->setUniformItemSizes(true);
        // A view does not own its delegate; the side bar as parent deletes it.
        sidebar->setItemDelegate(new HomeSidebarDelegate(sidebar));
    } else {
        kLog.warn(QStringLiteral("Sidebar view not found for delegate"));
    }

    // Mouse events of an item view arrive at its viewport, so the filter goes there and not on the
    // view.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>())
        view->viewport()->installEventFilter(this);

    if (auto *box = findChild<QDialogButtonBox *>()) {
        if (QPushButton *open = box->button(QDialogButtonBox::Open)) {
            // Removes every receiver of the click, including the button box, which would otherwise
            // accept the dialog before the name is checked.
            disconnect(open, &QAbstractButton::clicked, nullptr, nullptr);
            connect(open, &QAbstractButton::clicked, this, &ZTFolderDialog::validateAndAccept);
        }
    }
}

QString ZTFolderDialog::selectFolderFromDialog(QWidget *parent)
{
    ZTFolderDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QList<QUrl> ZTFolderDialog::sidebarTargets() const
{
    QList<QUrl> urls;
    // Backslashes become slashes: "C:\" is listed as "C:/".
    for (const QString &root : platform::readyVolumeRoots())
        addExisting(urls, QString(root).replace(QLatin1Char('\\'), QLatin1Char('/')));
    addExisting(urls, QDir::homePath());
    return urls;
}

// Recognises the side bar by its content: a list view other than "listView", with as many rows as
// there are side-bar URLs, one of them the home folder. Returns null when none fits, and the
// constructor then leaves the icons alone.
QListView *ZTFolderDialog::findSidebarView() const
{
    const QString home = QFileInfo(QDir::homePath()).absoluteFilePath();
    const int rows = int(sidebarUrls().size());
    for (QListView *view : findChildren<QListView *>()) {
        QAbstractItemModel *model = view->model();
        if (!model || view->objectName() == QLatin1String("listView") || model->rowCount() != rows)
            continue;
        for (int row = 0; row < rows; ++row) {
            if (HomeSidebarDelegate::pointsAt(model->index(row, 0), home))
                return view;
        }
    }
    return nullptr;
}

bool ZTFolderDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the event here, so the dialog does not also open the folder that was
    // double clicked.
    if (event->type() == QEvent::MouseButtonDblClick && acceptOnDoubleClick(watched, event))
        return true;
    return QFileDialog::eventFilter(watched, event);
}

// A double click on a valid export root selects it and accepts on the next
// turn of the event loop; anything else is left to the dialog.
bool ZTFolderDialog::acceptOnDoubleClick(QObject *watched, QEvent *event)
{
    // The dialog may filter events of other objects too; only the viewport of an item view goes
    // further.
    auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
    if (!view || view->viewport() != watched)
        return false;
    QModelIndex index = view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    if (!index.isValid())
        return false;
    // filePath() needs an index of the file system model itself, so an index from a sorting proxy
    // is mapped back first.
    if (auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    auto *files = qobject_cast<const QFileSystemModel *>(index.model());
    if (!files)
        return false;
    const QFileInfo info(files->filePath(index));
    if (!info.exists() || !info.isDir() || !m_rootPattern.match(info.fileName()).hasMatch())
        return false;
    // The selection has to be in place before the queued call runs, because validateAndAccept()
    // reads it through selectedFiles(). Queuing lets the view finish with this event before the
    // dialog closes.
    selectFile(info.absoluteFilePath());
    QMetaObject::invokeMethod(this, &ZTFolderDialog::validateAndAccept, Qt::QueuedConnection);
    return true;
}

void ZTFolderDialog::validateAndAccept()
{
    // With nothing selected, Qt reports the folder currently displayed, so Open can also accept
    // the folder the user is in.
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty())
        return;
    // Only the last part of the path is tested. On a mismatch the dialog stays open after the
    // warning, so another folder can be picked.
    if (m_rootPattern.match(QFileInfo(chosen.first()).fileName()).hasMatch()) {
        accept();
        return;
    }
    QMessageBox::warning(this, tr("Dossier invalide"),
                         tr("Seuls les dossiers d'exportation Mirevo avec un identifiant valide sont acceptés.\n\n"
                            "Exemple attendu : mirevo_aaaa-bbbb-cccc-dddd"),
                         QMessageBox::Ok);
}
