/*
 * Picks the icon for each row of a folder side bar. A row is resolved to a local path from its
 * model data, and that path is compared with the home folder. The static helpers need no delegate,
 * so other code can use them to recognise a row.
 */
#include "player/dialogs/HomeSidebarDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QUrl>

HomeSidebarDelegate::HomeSidebarDelegate(QObject *parent)
    : QStyledItemDelegate(parent),
      m_homePath(QFileInfo(QDir::homePath()).absoluteFilePath()),
      m_homeIcon(QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon)),
      m_folderIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
{
}

void HomeSidebarDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // Must run first: it fills option->icon from the model, which the test further down relies on.
    QStyledItemDelegate::initStyleOption(option, index);
    if (pointsAt(index, m_homePath)) {
        option->icon = m_homeIcon;
        // Without this flag the style ignores the icon.
        option->features |= QStyleOptionViewItem::HasDecoration;
        return;
    }
    if (option->icon.isNull()) {
        option->icon = m_folderIcon;
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
}

QString HomeSidebarDelegate::rowPath(const QModelIndex &index)
{
    // Qt's side-bar model keeps the URL just past the user role.
    for (int role : {Qt::UserRole + 1, int(Qt::UserRole)}) {
        const QString local = index.data(role).toUrl().toLocalFile();
        if (!local.isEmpty())
            return local;
    }
    return index.data(Qt::ToolTipRole).toString();
}

bool HomeSidebarDelegate::pointsAt(const QModelIndex &index, const QString &homePath)
{
    const QString path = rowPath(index);
    if (path.isEmpty())
        return false;
    // Cleaning drops a trailing slash or "..", so "/home/me/" equals "/home/me". homePath is
    // compared as given.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean.compare(homePath, Qt::CaseInsensitive) == 0;
}
