#pragma once

#include <QLabel>

// A label that shortens a text that does not fit in the middle, with an
// ellipsis, so that both ends of a long file name stay visible. The text
// property always holds the full text; only the painting is shortened.
class SqueezeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SqueezeLabel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
