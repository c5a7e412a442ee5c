/*
 * Flattens a window's accessibility tree into a list and finds the controls in it that have no
 * usable name. The walk goes down from the root, noting the objects it has seen and the Qt Quick
 * windows it meets. A second pass uses those notes to add open pop-ups and visible widgets that
 * the first did not reach, so the order of the two passes matters. The list then feeds the check
 * for names and the readable text.
 */
#include "tests/player/AccessibleTree.h"

#include <QAccessibleInterface>
#include <QMetaEnum>
#include <QObject>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSet>
#include <QWidget>

namespace testsupport {

namespace {

// A role with no key in Qt's enum is written as a hexadecimal number, so that the line still tells
// which one it was.
QString roleName(QAccessible::Role role)
{
    const char *key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(int(role), 16);
}

class Walker
{
public:
    QList<AccessibleNode> nodes;

    void walk(QAccessibleInterface *node, const QString &path, int depth)
    {
        // Stops at missing or invalid nodes. The depth limit ends the walk even if a tree leads
        // back into itself through nodes without objects.
        if (!node || !node->isValid() || depth > 64)
            return;
        AccessibleNode entry;
        entry.role = node->role();
        entry.name = node->text(QAccessible::Name);
        entry.value = node->text(QAccessible::Value);
        entry.description = node->text(QAccessible::Description);
        entry.invisible = node->state().invisible;
        entry.checked = node->state().checked;
        entry.object = node->object();
        entry.path = (path.isEmpty() ? QString() : path + " > ") + roleName(entry.role) + " \"" + entry.name + "\"";
        nodes << entry;
        if (entry.object) {
            // The entry is already in the list at this point. An object met twice is therefore
            // listed twice, but its children are walked only the first time.
            if (m_seen.contains(entry.object))
                return;
            m_seen.insert(entry.object);
            noteQuickWindow(entry.object);
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), entry.path, depth + 1);
    }

    // The pop-ups of every Qt Quick window met, then the widgets left out.
    void walkTheRest(QObject *root)
    {
        // Walking a pop-up can append further windows to m_windows. The index and the size read
        // anew on each turn pick them up, where iterators could be invalidated.
        for (int i = 0; i < m_windows.size(); ++i) {
            QQuickItem *content = m_windows.at(i)->contentItem();
            const QList<QQuickItem *> layers = content ? content->childItems() : QList<QQuickItem *>();
            // The overlay's class is private to Qt Quick Controls, so it is recognised by its
            // class name.
            for (QQuickItem *layer : layers)
                if (layer->inherits("QQuickOverlay"))
                    walkItems(layer, "pop-up");
        }
        // Parents come before their children: a form walked once takes its
        // own widgets with it. Hidden ones reach no tool.
        const QList<QWidget *> widgets = root->findChildren<QWidget *>();
        // m_seen is consulted again for each widget, because walking a parent may just have
        // covered this one.
        for (QWidget *widget : widgets)
            if (!m_seen.contains(widget) && widget->isVisible())
                walk(QAccessible::queryAccessibleInterface(widget), "outside the tree", 0);
    }

private:
    void noteQuickWindow(QObject *object)
    {
        QQuickWindow *window = qobject_cast<QQuickWindow *>(object);
        // A QQuickWidget is no window itself: its scene lives in a separate QQuickWindow, and the
        // overlay hangs there.
        if (auto *widget = qobject_cast<QQuickWidget *>(object))
            window = widget->quickWindow();
        if (window && !m_windows.contains(window))
            m_windows << window;
    }
    // The top-most items of the subtree that tools see.
    void walkItems(QQuickItem *item, const QString &path)
    {
        // Once an item has an accessible node, walk() takes its descendants. Going on through its
        // child items as well would list them again.
        if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item)) {
            walk(node, path, 0);
            return;
        }
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            walkItems(child, path);
    }
    QSet<QObject *> m_seen;
    QList<QQuickWindow *> m_windows;
};

// Roles that need a name of their own. Texts, panes and other roles not listed here are never
// reported as unnamed.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ScrollBar:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
    case QAccessible::ProgressBar:
    case QAccessible::Grip:
    case QAccessible::Table:
    case QAccessible::Cell:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Catches names such as ":/icons/play.svg", which a tool would read aloud as a path. The
// comparison is case-sensitive.
bool readsLikeAFile(const QString &name)
{
    return name.startsWith("qrc:") || name.startsWith("file:") || name.startsWith(':') || name.endsWith(".svg") ||
           name.endsWith(".png");
}

} // namespace

QList<AccessibleNode> accessibleTree(QObject *root)
{
    Walker walker;
    // This walk must come first: it fills the sets of seen objects and windows that walkTheRest
    // relies on.
    walker.walk(QAccessible::queryAccessibleInterface(root), QString(), 0);
    walker.walkTheRest(root);
    return walker.nodes;
}

QStringList unnamedControls(const QList<AccessibleNode> &nodes)
{
    QStringList faults;
    for (const AccessibleNode &node : nodes) {
        if (!isControl(node.role))
            continue;
        const QString name = node.name.trimmed();
        const QString icon = node.object ? node.object->property("iconSource").toString() : QString();
        // A name equal to the icon's identifier counts as missing. With the icon "pause", the name
        // "pause" is reported, while "Pause" passes. Invisible controls are checked too.
        if (name.isEmpty() || readsLikeAFile(name) || (!icon.isEmpty() && name == icon))
            faults << node.path + (node.object ? " #" + node.object->objectName() : QString());
    }
    return faults;
}

QString describe(const QList<AccessibleNode> &nodes)
{
    QString text;
    for (const AccessibleNode &node : nodes) {
        // Depth is the number of separators in the path: the root has none, and its grandchildren
        // have two and are indented by four spaces. A name that itself contains " > " shifts its
        // line further right.
        const int depth = int(node.path.count(" > "));
        text += QString(depth * 2, ' ') + roleName(node.role) + " \"" + node.name + "\"";
        if (!node.value.isEmpty())
            text += " value \"" + node.value + "\"";
        if (!node.description.isEmpty())
            text += " (" + node.description + ")";
        if (node.checked)
            text += " [x]";
        if (node.invisible)
            text += " (invisible)";
        if (node.object)
            text += QString("  <") + node.object->metaObject()->className() +
                    (node.object->objectName().isEmpty() ? "" : " #" + node.object->objectName()) + ">";
        text += "\n";
    }
    return text;
}

} // namespace testsupport
