#include "app/SqueezeLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

SqueezeLabel::SqueezeLabel(QWidget *parent) : QLabel(parent) {}

void SqueezeLabel::paintEvent(QPaintEvent *event)
{
    const QFontMetrics metrics(font());
    const QString full = text();
    if (contentsRect().width() >= metrics.horizontalAdvance(full)) {
        QLabel::paintEvent(event);
        return;
    }

    // Draw the elided text ourselves: setting it on the label from here would
    // schedule another paint, and the two texts would chase each other.
    const QString elided = metrics.elidedText(full, Qt::ElideMiddle, width(), 0);
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, contentsRect(), align, option.palette, isEnabled(), elided, foregroundRole());
}
