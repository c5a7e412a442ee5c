/*
 * Draws the widget through its style, because Qt does not paint a style-sheet background for a
 * plain QWidget subclass by itself.
 */
#include "export/transfer/Centralwidget_ztdownload.h"

#include "app/base/Logging.h"

#include <QPainter>
#include <QStyleOption>

Centralwidget_ztdownload::~Centralwidget_ztdownload() { logMessage("[INFO] Download Presentation :: destruct"); }

void Centralwidget_ztdownload::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
