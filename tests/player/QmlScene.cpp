/*
 * Turns QML text into a live scene for tests and finds items in it. The constructor prepares
 * engine and widget, load() writes the text to a file and shows it, and the lookups then start
 * from the widget's root object, so they find nothing until a load has produced one. The free
 * functions search below any item, including scenes that were not loaded here.
 */
#include "tests/player/QmlScene.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSGRendererInterface>

namespace testsupport {

void useSoftwareSceneGraph()
{
    // The static's initialiser runs on the first call only; later calls change nothing.
    static const bool done = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)done;
}

QmlScene::QmlScene()
{
    // Comes before the widget, because the graphics API has to be chosen before Qt Quick sets up
    // its first window.
    useSoftwareSceneGraph();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath("qrc:/qml/Vedavaza/");
    m_widget = std::make_unique<QQuickWidget>(m_engine.get(), nullptr);
    m_widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
}

QmlScene::~QmlScene()
{
    // The widget works on the engine through a plain pointer, so it goes first; the scene files go
    // once nothing has them loaded.
    m_widget.reset();
    m_engine.reset();
    for (const QString &file : std::as_const(m_files))
        QFile::remove(file);
}

QString QmlScene::imports()
{
    return QStringLiteral("import QtQuick\n"
                          "import QtQuick.Controls.Basic\n"
                          "import PlayerMirevo 1.0\n"
                          "import \"qrc:/qml/Vedavaza/PlayerMirevo/components\"\n"
                          "import \"qrc:/qml/Vedavaza/PlayerMirevo/styles\"\n");
}

bool QmlScene::load(const QString &qml, QSize size)
{
    // A file of its own per scene, so that errors name a line of it; the
    // process id keeps test programs running side by side apart.
    static int counter = 0;
    const QString dir = QString(VZ_BINARY_DIR) + "/tests/player/scenes";
    QDir().mkpath(dir);
    QFile file(dir + QString("/scene_%1_%2.qml").arg(QCoreApplication::applicationPid()).arg(++counter));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_files << file.fileName();
    file.write((imports() + qml).toUtf8());
    file.close();
    m_widget->resize(size);
    m_widget->setSource(QUrl::fromLocalFile(file.fileName()));
    // Messages add up over several loads; nothing here empties them.
    for (const QQmlError &e : m_widget->errors())
        m_errors += e.toString() + "\n";
    if (m_widget->status() != QQuickWidget::Ready || !root())
        return false;
    m_widget->show();
    return true;
}

QQuickItem *QmlScene::root() const
{
    return m_widget->rootObject();
}

QQuickItem *QmlScene::item(const QString &objectName) const
{
    return root() ? findItem(root(), objectName) : nullptr;
}

// Items a Repeater or a view makes are children of their visual parent
// only, and a pop-up's content hangs below the pop-up object: both trees
// are walked.
static void collect(QQuickItem *item, QSet<QQuickItem *> &seen, QList<QQuickItem *> &order)
{
    // An item reached through both trees is listed once, and a null start gives an empty list.
    if (!item || seen.contains(item))
        return;
    seen.insert(item);
    order << item;
    for (QQuickItem *child : item->childItems())
        collect(child, seen, order);
    // findChildren searches recursively, so it also reaches items below objects that are not items
    // themselves.
    for (QQuickItem *child : item->findChildren<QQuickItem *>())
        collect(child, seen, order);
}

QList<QQuickItem *> findItems(QQuickItem *from, const QString &objectName)
{
    QSet<QQuickItem *> seen;
    QList<QQuickItem *> all;
    collect(from, seen, all);
    QList<QQuickItem *> found;
    for (QQuickItem *item : all)
        if (item != from && item->objectName() == objectName)
            found << item;
    return found;
}

QQuickItem *findItem(QQuickItem *from, const QString &objectName)
{
    const QList<QQuickItem *> found = findItems(from, objectName);
    return found.isEmpty() ? nullptr : found.first();
}

QPoint QmlScene::centreOf(QQuickItem *item) const
{
    // The item must not be null. An unscaled 40 by 20 item at scene position (100, 50) gives (120,
    // 60).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QString QmlScene::screenshot(const QString &name)
{
    const QString dir = QString(VZ_BINARY_DIR) + "/tests/player";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    m_widget->grabFramebuffer().save(path);
    return path;
}

} // namespace testsupport
