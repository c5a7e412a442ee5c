#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QString>
#include <QStringList>

#include <memory>

class QQuickItem;

namespace testsupport {

// The player's QML module as the window host loads it: one engine with the
// import path "qrc:/qml/Vedavaza/", the software scene graph (the tests run
// without a GPU), and a QQuickWidget showing a scene given as QML text that
// may use the module, its components and styles folders.
class QmlScene
{
public:
    QmlScene();
    ~QmlScene();

    QQmlEngine &engine() { return *m_engine; }
    // Loads the scene; false with the errors in errors() when it fails.
    bool load(const QString &qml, QSize size = QSize(400, 300));
    QString errors() const { return m_errors; }
    QQuickWidget &widget() { return *m_widget; }
    QQuickItem *root() const;
    // The item of that object name below the root, or null.
    QQuickItem *item(const QString &objectName) const;
    // Centre of an item in widget coordinates.
    QPoint centreOf(QQuickItem *item) const;
    // Saves a picture of the widget into the build tree's tests/player.
    QString screenshot(const QString &name);

    // Imports every scene text starts with.
    static QString imports();

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWidget> m_widget;
    QString m_errors;
    QStringList m_files; // the scene files this scene wrote, removed with it
};

// The first item of that object name below from, in the object tree or
// the visual tree; null when none.
QQuickItem *findItem(QQuickItem *from, const QString &objectName);
// Every item of that object name below from, in both trees.
QList<QQuickItem *> findItems(QQuickItem *from, const QString &objectName);

// Sets the software scene graph once, before any Qt Quick window exists.
void useSoftwareSceneGraph();

} // namespace testsupport
