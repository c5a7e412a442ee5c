/*
 * Shows the real message boxes and file choosers, and holds the switch that lets another object
 * take their place. Callers reach the virtual methods through current(), which returns the
 * installed object or, if there is none, the built-in g_real. Each dialog runs modally, so a
 * method returns only once the user has answered.
 */
#include "app/UserDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace {

UserDialogs g_real;
std::atomic<UserDialogs *> g_current{nullptr};

// Information leaves the switch and shares the final return, which also covers a value outside the
// enumeration.
QMessageBox::Icon boxIcon(UserDialogs::Icon icon)
{
    switch (icon) {
    case UserDialogs::Icon::Warning:
        return QMessageBox::Warning;
    case UserDialogs::Icon::Question:
        return QMessageBox::Question;
    case UserDialogs::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void UserDialogs::tell(Icon icon, const QString &title, const QString &text, QWidget *parent)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool UserDialogs::ask(const Question &question)
{
    QMessageBox box(boxIcon(question.icon), question.title, question.text);
    box.setInformativeText(question.informativeText);
    QAbstractButton *yes = nullptr;
    QAbstractButton *no = nullptr;
    // An empty yesText selects the standard buttons, and noText is then ignored.
    if (question.yesText.isEmpty()) {
        yes = box.addButton(QMessageBox::Yes);
        no = box.addButton(QMessageBox::No);
    } else {
        no = box.addButton(question.noText, QMessageBox::NoRole);
        yes = box.addButton(question.yesText, QMessageBox::YesRole);
    }
    if (question.noByDefault)
        box.setDefaultButton(qobject_cast<QPushButton *>(no));
    // Set before exec(), because changing the flags of a visible window hides it.
    if (question.staysOnTop)
        box.setWindowFlags(Qt::WindowStaysOnTopHint);
    box.exec();
    // Compares with the yes button alone, so every other way of ending the box counts as no.
    return box.clickedButton() == yes;
}

QString UserDialogs::chooseSaveFile(const QString &title, const QString &proposedPath, const QString &filter)
{
    return QFileDialog::getSaveFileName(nullptr, title, proposedPath, filter);
}

QString UserDialogs::chooseOpenFile(const QString &title, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
}

QString UserDialogs::chooseFolder(const QString &title, const QString &folder)
{
    return QFileDialog::getExistingDirectory(nullptr, title, folder, QFileDialog::ShowDirsOnly);
}

UserDialogs &UserDialogs::current()
{
    // Loaded once into a local, so that the pointer tested is also the one used.
    UserDialogs *dialogs = g_current.load();
    return dialogs ? *dialogs : g_real;
}

void UserDialogs::setCurrent(UserDialogs *dialogs)
{
    g_current.store(dialogs);
}
