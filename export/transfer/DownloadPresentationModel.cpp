/*
 * Adapts a row list held by the window to Qt's model interface, so that a table view can give each
 * row widget a cell. The list is read from the window at each call and no copy is kept, so a
 * change to it has to stand between the matching begin and end calls. The window does this for
 * appends with beginAppend() and endAppend(); removals are done here, in removeRows().
 */
#include "export/transfer/DownloadPresentationModel.h"

#include "app/base/Logging.h"
#include "app/SqueezeLabel.h"
#include "export/transfer/Download_presentation.h"
#include "export/transfer/Presentation_Interface.h"

#include <QPushButton>

DownloadPresentationModel::DownloadPresentationModel(Download_presentation *window, Kind kind)
    : QAbstractListModel(nullptr), m_window(window), m_kind(kind)
{
}

int DownloadPresentationModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_window->rows(m_kind).size());
}

QVariant DownloadPresentationModel::data(const QModelIndex &index, int role) const
{
    const auto &rows = m_window->rows(m_kind);
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    // The cell holds the row's form; assistive tools name it by its file.
    if (role == Qt::AccessibleTextRole)
        return rows.at(index.row())->fileNameLabel->text();
    if (role != Qt::ToolTipRole)
        return {};
    logMessage("[INFO] DownloadPresentationModel::Data -- ToolTipRole");
    Presentation_Interface *row = rows.at(index.row());
    if (row->isSuccessful())
        return {};
    return row->downloadInfoLabel->text();
}

void DownloadPresentationModel::beginAppend(int count)
{
    // Must run before the list grows, since the count is read from that list: with 3 rows and a
    // count of 1, the new row is announced as row 3.
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n + count - 1);
}

bool DownloadPresentationModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid())
        return false;
    QList<Presentation_Interface *> &rows = m_window->rows(m_kind);
    // Goes from the last row to the first, so that a removal does not shift the rows still to be
    // looked at.
    for (int i = row + count - 1; i >= row; --i) {
        if (m_kind == Kind::Running)
            logMessage(QString("[INFO] DownloadPresentationModel::removeRows -- download + %1").arg(rows.size()));
        else if (m_kind == Kind::Succeeded)
            logMessage("[INFO] DownloadPresentationModel::removeRows -- success");
        if (i < 0 || i >= rows.size())
            continue;
        Presentation_Interface *item = rows.at(i);
        // A failed display row shows no try-again button (it has nothing to
        // try again) and may be removed all the same.
        const bool ended = item->isFinished() && item->isError();
        if (!item->isSuccessful() && !item->tryAgainButton->isEnabled() && !ended)
            continue;
        beginRemoveRows(QModelIndex(), i, i);
        rows.removeAt(i);
        // Deferred because the row may be the sender of the signal that is being handled right
        // now.
        item->deleteLater();
        endRemoveRows();
    }
    return true;
}
