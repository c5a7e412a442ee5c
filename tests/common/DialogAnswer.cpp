/*
 * A 20 ms timer, which also fires inside a dialog's own modal loop, looks for a visible modal
 * widget and hands it to the answer set last. That answer ignores widgets of the wrong kind and
 * leaves the timer running; on a match it stops the timer, stores what the dialog shows through
 * keep(), and only then clicks or rejects. An answer must therefore be set before the code under
 * test opens its dialog. Dialogs that cannot be answered as asked are reported as test failures
 * and closed, so that the modal loop ends.
 */
#include "tests/common/DialogAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

QAbstractButton *acceptButton(QFileDialog *dialog)
{
    auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
    if (!box)
        return nullptr;
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return button;
    return nullptr;
}

} // namespace

DialogAnswer::DialogAnswer()
{
    m_poll.setInterval(20);
}

void DialogAnswer::poll(const std::function<void(QWidget *)> &answer)
{
    // Drops the answer set before, so that a new request replaces it instead of both acting on the
    // same dialog.
    m_poll.disconnect();
    QObject::connect(&m_poll, &QTimer::timeout, [answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible())
            answer(modal);
    });
    m_poll.start();
}

// Stores the texts before m_look runs, so that the callback can already read them. Callers come
// here before they close the dialog, while its widgets still show what the user would see.
void DialogAnswer::keep(QWidget *dialog, const QString &shownText)
{
    title = dialog->windowTitle();
    text = shownText;
    m_texts << text;
    m_titledTexts << title + " | " + text;
    if (m_look)
        m_look(dialog);
}

void DialogAnswer::fileDialog(const QString &path)
{
    poll([this, path](QWidget *modal) { answerFileDialog(modal, path); });
}

void DialogAnswer::answerFileDialog(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog)
        return;
    // Stopped before anything is clicked: accepting may run a nested event loop, in which this
    // timer would answer the same dialog again.
    m_poll.stop();
    nameFilters = dialog->nameFilters();
    // value(0) gives an empty text when nothing is proposed, where first() would need a non-empty
    // list.
    keep(dialog, dialog->selectedFiles().value(0));
    if (path.isEmpty()) {
        dialog->reject();
        return;
    }
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    QAbstractButton *accept = acceptButton(dialog);
    if (!name || !accept) {
        ADD_FAILURE() << "the file dialog has no name field or accept button";
        dialog->reject();
        return;
    }
    // The path is split: for "/tmp/out/a.mp4" the dialog goes to "/tmp/out" and the name field
    // gets "a.mp4".
    dialog->setDirectory(QFileInfo(path).absolutePath());
    // Set rather than typed key by key: keys would open the field's completer,
    // a popup that could outlive the dialog and swallow the test's next click.
    name->setText(QFileInfo(path).fileName());
    if (!accept->isEnabled()) {
        ADD_FAILURE() << "the file dialog does not accept " << path.toStdString();
        dialog->reject();
        return;
    }
    // A box over the dialog while it accepts is its refusal of the path:
    // closed here, so that the test fails instead of hanging in both loops.
    QTimer refusal;
    // click() does not return while a message box opened by the dialog is up, so this second timer
    // has to run inside that box's loop. It lives on the stack and is stopped before the function
    // goes on.
    refusal.setInterval(20);
    QObject::connect(&refusal, &QTimer::timeout, [&refusal, path] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        refusal.stop();
        ADD_FAILURE() << "the file dialog refused " << path.toStdString() << ": " << box->text().toStdString();
        box->reject();
    });
    refusal.start();
    accept->click();
    refusal.stop();
    // An accepted dialog is hidden by the time click() returns; one still visible did not take the
    // path and is rejected to end its loop.
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the file dialog stayed open on " << path.toStdString();
        dialog->reject();
    }
}

void DialogAnswer::messageBox(const QString &buttonText, const QString &objectName)
{
    // Stays empty when no button text is given, which answerMessageBox() takes as a wish to close
    // the box without a choice and without a failure.
    std::function<QAbstractButton *(QMessageBox *)> named;
    if (!buttonText.isEmpty())
        named = [buttonText](QMessageBox *box) -> QAbstractButton * {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == buttonText)
                    return b;
            return nullptr;
        };
    poll([this, named, objectName](QWidget *modal) { answerMessageBox(modal, named, objectName); });
}

void DialogAnswer::messageBox(QMessageBox::StandardButton button, const QString &objectName)
{
    // button() gives null when the box lacks this standard button, which ends as a test failure
    // rather than a silent close.
    poll([this, button, objectName](QWidget *modal) {
        answerMessageBox(
            modal, [button](QMessageBox *box) -> QAbstractButton * { return box->button(button); }, objectName);
    });
}

void DialogAnswer::everyMessageBox()
{
    poll([this](QWidget *modal) {
        if (!qobject_cast<QMessageBox *>(modal))
            return;
        answerMessageBox(modal, [](QMessageBox *box) { return box->button(QMessageBox::Ok); }, QString());
        // answerMessageBox() has stopped the timer for its one answer; started again here for the
        // next box. Other modal widgets return above and never stopped it.
        m_poll.start();
    });
}

void DialogAnswer::answerMessageBox(QWidget *modal, const std::function<QAbstractButton *(QMessageBox *)> &button,
                                    const QString &objectName)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    // A box of another name is left alone with the timer still running, so the answer waits until
    // the named one is active.
    if (!box || (!objectName.isEmpty() && box->objectName() != objectName))
        return;
    m_poll.stop();
    informativeText = box->informativeText();
    detailedText = box->detailedText();
    keep(box, box->text());
    QAbstractButton *pressed = button ? button(box) : nullptr;
    if (!pressed) {
        if (button)
            ADD_FAILURE() << "the box \"" << box->text().toStdString() << "\" has not the button asked for";
        box->reject();
        return;
    }
    pressed->click();
}

} // namespace testsupport
