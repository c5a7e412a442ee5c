/*
 * Turns Delete and Backspace into a removal request to the model, then moves the selection to a
 * neighbouring row so the key can be pressed again.
 */
#include "export/transfer/EditTableView.h"

#include <QKeyEvent>

void EditTableView::keyPressEvent(QKeyEvent *event)
{
    if (model() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        removeOne();
        return;
    }
    QTableView::keyPressEvent(event);
}

void EditTableView::removeOne()
{
    if (!model() || !selectionModel())
        return;
    const int row = currentIndex().row();
    model()->removeRow(row, rootIndex());
    const int count = model()->rowCount(rootIndex());
    // Removing row 4 of rows 0 to 4 leaves a count of 4, so row 3 is taken; an emptied list gives
    // -1 and selects nothing.
    const int next = row < count ? row : row - 1;
    if (next < 0)
        return;
    selectionModel()->select(model()->index(next, 0, rootIndex()),
                             QItemSelectionModel::Select | QItemSelectionModel::Current | QItemSelectionModel::Rows);
    setCurrentIndex(model()->index(next, 0, rootIndex()));
}

void EditTableView::removeAll()
{
    if (!model())
        return;
    model()->removeRows(0, model()->rowCount(rootIndex()), rootIndex());
}
