#pragma once

#include <QDialog>

class DownloadBinary;
class QQmlEngine;
class QQuickWidget;
class UpdateDialogController;

// The update dialog: a frameless, translucent, application-modal dialog
// whose whole content is the QML scene "UpdateDialog.qml" on an engine of
// its own, talking to one UpdateDialogController ("updateController").
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    UpdateDialog(DownloadBinary *checker, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    UpdateDialogController *dialogController() const { return controller; }
    QQuickWidget *sceneView() const { return view; }

public slots:
    // Ignored while downloading and after the launch.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QQmlEngine *engine = nullptr;               // child of the dialog
    QQuickWidget *view = nullptr;               // child of the dialog
    UpdateDialogController *controller = nullptr; // child of the dialog
};
