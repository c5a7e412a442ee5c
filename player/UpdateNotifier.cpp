#include "player/UpdateNotifier.h"

#include "update/DownloadBinary.h"
#include "update/UpdateDialog.h"

UpdateNotifier::UpdateNotifier(DownloadBinary *checker, QWidget *dialogParent, QObject *parent)
    : QObject(parent), m_checker(checker), m_dialogParent(dialogParent)
{
}

void UpdateNotifier::setUpdate(const QString &label)
{
    m_updateAvailable = true;
    m_label = label;
    emit updateAvailableChanged();
}

void UpdateNotifier::openUpdateDialog()
{
    if (!m_checker || m_dialogOpen || !m_checker->hasInstallableAsset())
        return;
    m_dialogOpen = true;
    m_checker->setDialogParent(m_dialogParent);
    // Deletes itself on close; its parent window would otherwise keep it.
    auto *dialog = new UpdateDialog(m_checker, m_dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { m_dialogOpen = false; });
    // A dialog that goes with its parent window never reports its end.
    connect(dialog, &QObject::destroyed, this, [this] { m_dialogOpen = false; });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
