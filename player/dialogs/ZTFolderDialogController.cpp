/*
 * Forwards the QML call to the widget chooser and keeps no state.
 */
#include "player/dialogs/ZTFolderDialogController.h"

#include "player/dialogs/ZTFolderDialog.h"

QString ZTFolderDialogController::openFolderDialog()
{
    return ZTFolderDialog::selectFolderFromDialog(nullptr);
}
