#include "player/ZT_Player_qmlpresentation.h"

#include "app/AppInfo.h"

#include <QQmlContext>
#include <QQmlEngine>

ZT_Player_qmlpresentation::ZT_Player_qmlpresentation(QWidget *parent) : QWidget(parent)
{
    setStyleSheet("background-color:black");
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath("qrc:/qml/Vedavaza/");
    // The scenes find the export root the program lies in through it.
    m_engine->rootContext()->setContextProperty("AppInfo", new AppInfo(this));
}
