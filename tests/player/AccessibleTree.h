#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

class QObject;

namespace testsupport {

// One node of a window's accessibility tree as an assistive tool reads it.
struct AccessibleNode
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString value;
    QString description;
    QObject *object = nullptr; // behind the node, null for cells and headers
    QString path;              // roles and names from the root, for messages
    bool invisible = false;
    bool checked = false;
};

// Every node of the root object's accessibility tree, in tree order, and
// besides the tree what a tool reaches by focus: the open pop-ups of the Qt
// Quick windows in it (their overlay lies outside the window's tree) and
// the widgets the tree leaves out (the forms a table view shows in its
// cells).
QList<AccessibleNode> accessibleTree(QObject *root);

// The nodes an operator works with whose name is empty or is an address or
// a file name rather than words: one line each, empty when there is none.
QStringList unnamedControls(const QList<AccessibleNode> &nodes);

// One line per node, indented by depth, for a person to read.
QString describe(const QList<AccessibleNode> &nodes);

} // namespace testsupport
