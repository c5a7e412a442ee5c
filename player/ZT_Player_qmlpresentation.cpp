#include "player/ZT_Player_qmlpresentation.h"

#include <QQmlEngine>

ZT_Player_qmlpresentation::ZT_Player_qmlpresentation(QWidget *parent)
    : QWidget(parent)
{
    setStyleSheet("background-color:black");
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath("qrc:/qml/Vedavaza/");
}
