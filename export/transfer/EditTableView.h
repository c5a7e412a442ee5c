#pragma once

#include <QTableView>

// A table view whose Delete and Backspace keys remove the current row
// (what the model allows to remove).
class EditTableView : public QTableView
{
    Q_OBJECT
public:
    explicit EditTableView(QWidget *parent = nullptr) : QTableView(parent) {}

public slots:
    void removeOne();
    void removeAll();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
