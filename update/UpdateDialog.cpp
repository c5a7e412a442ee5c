/*
 * Builds the update window around a QML scene and turns the controller's two requests into dialog
 * results. A close request goes through reject(), which can refuse it, while a quit request
 * accepts the dialog and then ends the application. The changelog is asked for last, once the
 * scene is there to show it.
 */
#include "update/UpdateDialog.h"

#include "app/base/Logging.h"
#include "update/UpdateDialogController.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickWidget>
#include <QTimer>
#include <QVBoxLayout>

UpdateDialog::UpdateDialog(DownloadBinary *checker, QWidget *parent) : QDialog(parent)
{
    setObjectName("updateDialog");
    setWindowTitle(tr("Mise à jour"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    engine = new QQmlEngine(this);
    engine->addImportPath("qrc:/qml/Vedavaza/");

    controller = new UpdateDialogController(checker, this);
    connect(controller, &UpdateDialogController::closeRequested, this, &UpdateDialog::reject);
    connect(controller, &UpdateDialogController::quitRequested, this, [this] {
        accept();
        // Queued on the application object, so the quit runs from the event loop even if the
        // dialog is gone by then.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    });

    view = new QQuickWidget(engine, this);
    view->setResizeMode(QQuickWidget::SizeViewToRootObject);
    view->setClearColor(Qt::transparent);
    // Set before the source is loaded, so that the scene's first bindings already find the
    // controller.
    view->rootContext()->setContextProperty("updateController", controller);
    view->setSource(QUrl("qrc:/qml/Autoupdate/qml/UpdateDialog.qml"));
    if (view->status() == QQuickWidget::Error) {
        for (const QQmlError &error : view->errors())
            logMessage("[ERROR] UpdateDialog QML :: " + error.toString());
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);

    controller->startChangelogFetch();
}

UpdateDialog::~UpdateDialog()
{
    // The scene goes before its engine and its controller.
    view->setSource(QUrl());
}

// The Escape key, window closing and the controller's closeRequested all arrive here. A quit is
// not blocked in the success state because it uses accept().
void UpdateDialog::reject()
{
    const QString state = controller->stateText();
    if (state == QLatin1String("downloading") || state == QLatin1String("success"))
        return;
    QDialog::reject();
}

void UpdateDialog::showEvent(QShowEvent *event)
{
    // With the parent's centre at (500, 400) and a 400 by 300 dialog, whose own centre is (199,
    // 149), the window moves to (301, 251).
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
}
