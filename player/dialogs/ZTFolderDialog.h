#pragma once

#include <QFileDialog>
#include <QRegularExpression>

class QListView;

// Folder chooser that accepts only export roots of the video-management
// server ("mirevo_" and four groups of four hex digits, any case). Qt's own
// dialog, with the machine's volumes and the home folder in its side bar; a
// double click on a valid folder accepts it, an invalid folder is refused
// with a message and the dialog stays open.
class ZTFolderDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit ZTFolderDialog(QWidget *parent = nullptr);

    // Runs the chooser modally on parent; the chosen folder, or "".
    static QString selectFolderFromDialog(QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void validateAndAccept();

private:
    QList<QUrl> sidebarTargets() const;
    QListView *findSidebarView() const;
    bool acceptOnDoubleClick(QObject *watched, QEvent *event);

    QRegularExpression m_rootPattern;
};
