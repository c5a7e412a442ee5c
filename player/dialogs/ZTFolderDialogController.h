#pragma once

#include <QObject>
#include <QString>

// What the QML calls to let the operator choose an export root.
class ZTFolderDialogController : public QObject
{
    Q_OBJECT
public:
    explicit ZTFolderDialogController(QObject *parent = nullptr) : QObject(parent) {}

    // Opens the chooser without parent window; the chosen folder, or "".
    Q_INVOKABLE QString openFolderDialog();
};
