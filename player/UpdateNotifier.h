#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class DownloadBinary;
class QWidget;

// Bridge between the update checker and the side panel's update toast
// (context property "updateNotifier"): whether a newer version is known, its
// label, and the update dialog, of which at most one is open at a time.
// GUI thread only.
class UpdateNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString updateLabel READ updateLabel NOTIFY updateAvailableChanged)

public:
    UpdateNotifier(DownloadBinary *checker, QWidget *dialogParent, QObject *parent = nullptr);

    bool updateAvailable() const { return m_updateAvailable; }
    QString updateLabel() const { return m_label; }
    bool dialogOpen() const { return m_dialogOpen; }

    // A newer version is known: available from now on, with this label.
    void setUpdate(const QString &label);

public slots:
    // Opens the update dialog, unless one is open already or the checker
    // knows no package this machine can install.
    void openUpdateDialog();

signals:
    void updateAvailableChanged();

private:
    QPointer<DownloadBinary> m_checker; // not owned
    QPointer<QWidget> m_dialogParent;   // not owned
    bool m_updateAvailable = false;
    QString m_label;
    bool m_dialogOpen = false;
};
