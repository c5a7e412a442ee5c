#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Rows of the folder chooser's side bar: the home folder carries the home
// icon, any other row without an icon gets the folder icon.
class HomeSidebarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit HomeSidebarDelegate(QObject *parent = nullptr);

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

    // The folder a side-bar row stands for: its URL as a local file, or its
    // tool tip when the URL gives nothing.
    static QString rowPath(const QModelIndex &index);
    // Whether the row stands for the folder homePath (absolute), ignoring case.
    static bool pointsAt(const QModelIndex &index, const QString &homePath);

private:
    QString m_homePath;
    QIcon m_homeIcon;
    QIcon m_folderIcon;
};
