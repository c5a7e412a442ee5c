// The real dialogs behind UserDialogs, answered as a person would: the boxes
// the controllers tell and ask through it, and the file choices.
#include "app/UserDialogs.h"
#include "tests/common/DialogAnswer.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What a message box looked like while open, copied out because the box is no longer there to ask
// once tell() or ask() has returned. look() fills it; button texts are held without their "&"
// mnemonics.
struct Shown
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    QString noButton;
    bool parented = false;
    bool staysOnTop = false;
};

// Notes what the box looked like just before it is answered.
void look(testsupport::DialogAnswer &answer, Shown &shown, const QWidget *parent = nullptr)
{
    // `shown` is captured by reference and filled during the later tell() or ask() call, so it
    // must still be alive then. A failed ASSERT leaves only this lambda, not the test.
    answer.beforeAnswer([&shown, parent](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        shown.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            shown.buttons << button->text().remove('&');
        // The order of the buttons depends on the platform's style; sorting makes the list
        // comparable, as in "Non", "Oui".
        shown.buttons.sort();
        shown.defaultButton = box->defaultButton() ? box->defaultButton()->text().remove('&') : QString();
        // Found by role and not by text, since the label of a standard button can change with the
        // translation.
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::NoRole)
                shown.noButton = button->text().remove('&');
        // False when the caller gave no parent, even if the box has none either.
        shown.parented = parent && box->parentWidget() == parent;
        shown.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

TEST(UserDialogs, TellShowsOneOkBoxOverItsParent)
{
    QWidget parent;
    parent.resize(400, 300);
    testsupport::DialogAnswer answer;
    Shown shown;
    // Both the look and the answer are set up before tell(), which shows the box and comes back
    // once it is answered.
    look(answer, shown, &parent);
    answer.messageBox(QMessageBox::Ok);
    UserDialogs::current().tell(UserDialogs::Icon::Warning, "Attention", "Aucun enregistrement", &parent);
    EXPECT_EQ(answer.titledTexts(), QStringList{"Attention | Aucun enregistrement"});
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_EQ(shown.buttons.size(), 1);
    EXPECT_TRUE(shown.parented);
}

TEST(UserDialogs, AskAnswersYesOnlyForTheYesButton)
{
    // `standard` keeps the default button texts and asks for No as the default button. `own` names
    // both buttons, adds an informative text and stays on top; it has no title, so the title is
    // checked for `standard` only.
    UserDialogs::Question standard;
    standard.title = "Exportation";
    standard.text = "Le fichier « a.mp4 » existe déjà.\nVoulez-vous l'écraser ?";
    standard.noByDefault = true;
    UserDialogs::Question own;
    own.icon = UserDialogs::Icon::Information;
    own.text = "Ancienne configuration détectée";
    own.informativeText = "Souhaitez-vous réaliser l'importation ?";
    own.yesText = "Oui";
    own.noText = "Non";
    own.staysOnTop = true;

    struct Row
    {
        const char *name;
        // A reference, not a copy: the loop tells the two questions apart by comparing addresses
        // with `standard`.
        const UserDialogs::Question &question;
        // Presses a button by its standard code or by its text; the empty text closes the box
        // without a choice, which must count as No.
        std::function<void(testsupport::DialogAnswer &)> press;
        bool yes;
    };
    const Row rows[] = {
        {"StandardYes", standard, [](auto &a) { a.messageBox(QMessageBox::Yes); }, true},
        {"StandardNo", standard, [](auto &a) { a.messageBox(QMessageBox::No); }, false},
        {"OwnYes", own, [](auto &a) { a.messageBox("Oui"); }, true},
        {"OwnNo", own, [](auto &a) { a.messageBox("Non"); }, false},
        {"OwnClosed", own, [](auto &a) { a.messageBox(QString()); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, because look() appends to the button list and would otherwise add to
        // that of the row before.
        testsupport::DialogAnswer answer;
        Shown shown;
        look(answer, shown);
        row.press(answer);
        EXPECT_EQ(UserDialogs::current().ask(row.question), row.yes);
        EXPECT_EQ(answer.text, row.question.text);
        EXPECT_EQ(answer.informativeText, row.question.informativeText);
        EXPECT_EQ(shown.staysOnTop, row.question.staysOnTop);
        if (&row.question == &standard) {
            EXPECT_EQ(answer.title, "Exportation");
            EXPECT_EQ(shown.icon, QMessageBox::Question);
            EXPECT_EQ(shown.buttons.size(), 2);
            // The default button is the No button, so a stray Enter does not overwrite the file.
            // The next check rules out two empty texts passing as equal.
            EXPECT_EQ(shown.defaultButton, shown.noButton);
            EXPECT_FALSE(shown.noButton.isEmpty());
        } else {
            EXPECT_EQ(shown.icon, QMessageBox::Information);
            EXPECT_EQ(shown.buttons, (QStringList{"Non", "Oui"}));
        }
    }
}

TEST(UserDialogs, FileChoicesGiveThePathChosenOrNothing)
{
    // The file to open has to exist, so it is created here; the names used for saving are left
    // absent.
    QTemporaryDir dir;
    QFile existing(dir.filePath("favoris.ztfav"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    UserDialogs &dialogs = UserDialogs::current();
    {
        // Each dialog gets its own block, so that one answer is gone before the next is armed.
        testsupport::DialogAnswer answer;
        answer.fileDialog(dir.filePath("export.ztfav"));
        EXPECT_EQ(dialogs.chooseSaveFile("Exporter les favoris", dir.filePath("propose.ztfav"), "Favoris (*.ztfav)"),
                  dir.filePath("export.ztfav"));
        EXPECT_EQ(answer.title, "Exporter les favoris");
        // The path proposed at opening differs from the one chosen, which shows that the proposal
        // reaches the dialog and the choice is what comes back.
        EXPECT_EQ(answer.text, dir.filePath("propose.ztfav"));
        EXPECT_EQ(answer.nameFilters, QStringList{"Favoris (*.ztfav)"});
    }
    {
        testsupport::DialogAnswer answer;
        answer.fileDialog(existing.fileName());
        EXPECT_EQ(dialogs.chooseOpenFile("Importer des favoris", dir.path(), "Favoris (*.ztfav)"), existing.fileName());
    }
    {
        testsupport::DialogAnswer answer;
        // An empty path dismisses the dialog, and the caller then gets an empty string.
        answer.fileDialog(QString());
        EXPECT_EQ(dialogs.chooseFolder("Choix du dossier d'export", dir.path()), QString());
        EXPECT_EQ(answer.title, "Choix du dossier d'export");
    }
}

} // namespace
