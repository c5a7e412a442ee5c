#pragma once

#include <QWidget>

class QQmlEngine;

// The player's main window. Skeleton: grows into the full window later.
class ZT_Player_qmlpresentation : public QWidget
{
    Q_OBJECT
public:
    explicit ZT_Player_qmlpresentation(QWidget *parent = nullptr);

    QQmlEngine *engine() const { return m_engine; }

private:
    QQmlEngine *m_engine = nullptr;
};
