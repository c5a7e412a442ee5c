#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QFileDialog;

namespace testsupport {

// Answers the next modal dialog the code under test opens, as a person would,
// also from inside the dialog's own modal loop: a file dialog (the folder
// chooser, a save or an open dialog) gets its path typed into its name field
// and its accept button pressed; a message box gets the named button pressed.
// What the dialog showed is kept. The answer goes with this object, so that a
// dialog that never came leaves nothing behind for a later test.
//
// The name is typed because selectFile() leaves the name field alone once
// the field has the focus, which comes with the window's activation at its
// own time: under load the field is often focused before the answer, and a
// selectFile() answer then accepts the folder above the one meant.
class DialogAnswer
{
public:
    DialogAnswer();
    DialogAnswer(const DialogAnswer &) = delete;
    DialogAnswer &operator=(const DialogAnswer &) = delete;

    // The next file dialog: path typed in and accepted; cancelled when empty.
    void fileDialog(const QString &path);
    // The next message box (only one of that object name, when given): the
    // button with this text pressed; closed without a choice when empty.
    void messageBox(const QString &buttonText, const QString &objectName = {});
    void messageBox(QMessageBox::StandardButton button, const QString &objectName = {});
    // Every message box while this lives, each closed with its OK button.
    void everyMessageBox();
    // Runs look on the dialog just before it is answered.
    void beforeAnswer(std::function<void(QWidget *)> look) { m_look = std::move(look); }

    // Whether a dialog was answered.
    bool seen() const { return !m_texts.isEmpty(); }

    // What the last dialog answered showed: window title, text (a file
    // dialog's proposed file), a box's informative and detailed texts, a file
    // dialog's name filters.
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;
    QStringList nameFilters;
    // The text, and "title | text", of every dialog answered, in order.
    const QStringList &texts() const { return m_texts; }
    const QStringList &titledTexts() const { return m_titledTexts; }

private:
    void poll(const std::function<void(QWidget *)> &answer);
    void answerFileDialog(QWidget *modal, const QString &path);
    void answerMessageBox(QWidget *modal, const std::function<QAbstractButton *(QMessageBox *)> &button,
                          const QString &objectName);
    void keep(QWidget *dialog, const QString &shownText);

    QTimer m_poll;
    std::function<void(QWidget *)> m_look;
    QStringList m_texts;
    QStringList m_titledTexts;
};

} // namespace testsupport
