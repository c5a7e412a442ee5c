#pragma once

#include <QWidget>

// A plain widget that paints its style-sheet background.
class Centralwidget_ztdownload : public QWidget
{
    Q_OBJECT
public:
    explicit Centralwidget_ztdownload(QWidget *parent = nullptr) : QWidget(parent) {}
    ~Centralwidget_ztdownload() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
