/*
 * Drives the report dialog through its child widgets, found by object name, and checks texts,
 * focus, visibility and the files left on disk. The fixture writes a dump and a log under an
 * overridden home, then opens the dialog on that dump, so its tests start from a visible, active
 * window. A click that opens a message box goes through a helper that arms the answer first and
 * hands back the box's title and text. The last test builds the dialog without a dump, which gives
 * it its log-sending texts. No test completes a send.
 */
#include "app/ReporterWidget.h"
#include "app/DetailDialog.h"
#include "app/ResourceFonts.h"
#include "tests/app/CrashTestSupport.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace crashtest;

namespace {

class ReporterWidgetTest : public ::testing::Test
{
protected:
    // The dump and the log are on disk before the dialog is built on the dump's path. The wait for
    // activation matters to the focus checks: QApplication::focusWidget() is null while no window
    // of the program is active.
    void SetUp() override
    {
        registerResourceFonts();
        dumpPath = writeDump(home.database() + "/pending/3f2a.dmp", "MDMP", modified);
        writeFile(home.logFile(), "line one\nline two\n");
        dialog = std::make_unique<ReporterWidget>("3f2a.dmp", dumpPath);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    // Needs both the object name and the type to match and gives null otherwise. Callers use the
    // result at once, so a widget renamed in the dialog must be renamed here too.
    template <typename T> T *child(const char *name) { return dialog->findChild<T *>(name); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }

    // Clicks `name`, answers the message box that opens with `reply` (a
    // button text; empty: close the box) and returns the box's title/text.
    QPair<QString, QString> clickThroughBox(const char *name, const QString &reply)
    {
        // The answer is armed before the click because the box opens inside click(): the box must
        // have been seen and closed by the time click() returns, which is when its title and text
        // are read.
        testsupport::DialogAnswer box;
        box.messageBox(reply);
        button(name)->click();
        EXPECT_TRUE(box.seen()) << name;
        return {box.title, box.text};
    }

    // Members are destroyed in reverse order, so the dialog goes first and the home override last.
    // Keep `home` on top, or the dialog would outlive the override.
    HomeOverride home;
    // Given to writeDump() and expected back as "2026-03-14 09:26:53", both in the form and in the
    // details.
    const QDateTime modified = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));
    QString dumpPath;
    std::unique_ptr<ReporterWidget> dialog;
};

TEST_F(ReporterWidgetTest, ShowsTheFormInDumpMode)
{
    EXPECT_EQ(dialog->objectName(), "ReporterWidget");
    EXPECT_EQ(dialog->windowTitle(), "Mirevo Access — Rapport d'incident");
    EXPECT_EQ(dialog->minimumSize(), QSize(440, 520));
    EXPECT_EQ(child<QLabel>("mainWidgetTopLabel")->text(), "Envoyer un rapport d'incident");
    EXPECT_EQ(child<QLabel>("crashdateLabel")->text(), "Date de l'incident : 2026-03-14 09:26:53");
    EXPECT_EQ(child<QLabel>("label_3")->buddy(), child<QLineEdit>("emailLineEdit"));
    EXPECT_EQ(child<QTextEdit>("commentTextEdit")->placeholderText(), "Que faisiez-vous au moment du plantage ?");
    EXPECT_EQ(button("quitButton")->text(), "Ne pas envoyer");
    // Only the start of the style sheet is compared, enough to tell this red-on-transparent button
    // from the grey one of the log-sending mode.
    EXPECT_TRUE(button("quitButton")->styleSheet().startsWith("QPushButton { background:transparent; color:#E53935;"));
    EXPECT_EQ(button("restartButton")->text(), "Envoyer");
    EXPECT_EQ(button("detailButton")->text(), "Détails");
    // The key goes to whichever widget has the focus, so this checks that Tab leads straight from
    // the address to the description.
    child<QLineEdit>("emailLineEdit")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child<QTextEdit>("commentTextEdit"));

    // Filled in after the placeholder check, so that the saved picture shows a completed form.
    child<QLineEdit>("emailLineEdit")->setText("jeanne.martin@exemple.fr");
    child<QTextEdit>("commentTextEdit")->setPlainText("Lecture d'un enregistrement");
    const QString shot = QString(VZ_BINARY_DIR) + "/reporter-widget.png";
    ASSERT_TRUE(dialog->grab().save(shot));
}

TEST_F(ReporterWidgetTest, SendWithoutDescriptionThenWithoutEmailWarns)
{
    // Both fields are empty here, and the box is about the description: that check comes before
    // the one for the address.
    const auto first = clickThroughBox("restartButton", "OK");
    EXPECT_EQ(first.first, "Description manquante");
    EXPECT_EQ(first.second, "Décrivez brièvement ce que vous faisiez au moment du plantage avant d'envoyer.");
    // Asks the dialog for its own focus child, which does not depend on the window being active,
    // unlike QApplication::focusWidget().
    EXPECT_EQ(dialog->focusWidget(), child<QTextEdit>("commentTextEdit"));
    EXPECT_TRUE(dialog->isVisible());

    // Typed and erased again still counts as given.
    child<QTextEdit>("commentTextEdit")->setPlainText("x");
    child<QTextEdit>("commentTextEdit")->clear();
    const auto second = clickThroughBox("restartButton", "OK");
    EXPECT_EQ(second.first, "Adresse e-mail manquante");
    EXPECT_EQ(second.second, "Indiquez une adresse e-mail pour que le support puisse vous recontacter.");
    EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>("emailLineEdit"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QFile::exists(dumpPath));
}

TEST_F(ReporterWidgetTest, DoNotSendAsksAndOnlySupprimerRemoves)
{
    // Neither "Annuler" nor closing the box may touch anything: the dialog stays open, the dump
    // stays and the log keeps its lines.
    const auto asked = clickThroughBox("quitButton", "Annuler");
    EXPECT_EQ(asked.first, "Supprimer le rapport ?");
    EXPECT_TRUE(dialog->isVisible());
    clickThroughBox("quitButton", QString()); // closed without a choice
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QFile::exists(dumpPath));
    EXPECT_FALSE(readFile(home.logFile()).isEmpty());

    clickThroughBox("quitButton", "Supprimer");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists(dumpPath));
    EXPECT_FALSE(QFile::exists(home.database() + "/pending/3f2a.meta"));
    // The log must be emptied, not deleted, so its existence and its content are checked
    // separately. The dump, by contrast, must be gone.
    EXPECT_TRUE(QFile::exists(home.logFile()));
    EXPECT_TRUE(readFile(home.logFile()).isEmpty());
}

TEST_F(ReporterWidgetTest, ClosingTheWindowKeepsTheDump)
{
    // Escape rejects a QDialog, as "Ne pas envoyer" does after "Supprimer", but no answer is armed
    // here since no question is expected. The files tell the two ways out apart: here both are
    // kept.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(QFile::exists(dumpPath));
    EXPECT_FALSE(readFile(home.logFile()).isEmpty());
}

TEST_F(ReporterWidgetTest, DetailsListWhatWouldBeSentOnce)
{
    button("detailButton")->click();
    // Found through the dialog because the details window is its child; the same pointer is used
    // again after the close below.
    auto *details = dialog->findChild<DetailDialog *>();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->windowTitle(), "Détails du rapport");
    // Built at run time because it depends on the machine: product type, kernel version and CPU
    // architecture joined by underscores, ending for instance in "_x86_64".
    const QString system =
        QSysInfo::productType() + "_" + QSysInfo::kernelVersion() + "_" + QSysInfo::currentCpuArchitecture();
    const QString expected = "Les informations suivantes seront envoyées:\n\n"
                             "Système : " +
                             system +
                             "\n"
                             "Nom produit : VEDAVAZA\n"
                             "Version : 3.5.2\n"
                             "Date de l'incident : 2026-03-14 09:26:53\n";
    EXPECT_EQ(details->findChild<QTextBrowser *>()->toPlainText(), expected);
    ASSERT_TRUE(details->grab().save(QString(VZ_BINARY_DIR) + "/detail-dialog.png"));

    // Changes the form between two openings. The details must read the same afterwards, so neither
    // the address nor the description is listed in them.
    child<QLineEdit>("emailLineEdit")->setText("a@b.fr");
    child<QTextEdit>("commentTextEdit")->setPlainText("export");
    details->close();
    button("detailButton")->click();
    // One child after two clicks means the window was closed and shown again, not created anew,
    // which also keeps `details` valid.
    EXPECT_EQ(dialog->findChildren<DetailDialog *>().size(), 1);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->findChild<QTextBrowser *>()->toPlainText(), expected);
}

TEST(ReporterWidgetLogs, SendLogsModeHasItsOwnTexts)
{
    HomeOverride home;
    registerResourceFonts();
    ReporterWidget dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Mirevo Access — Envoi des journaux");
    EXPECT_EQ(dialog.findChild<QLabel *>("mainWidgetTopLabel")->text(), "Envoyer les journaux au support");
    // Means something only after show(): a child of a hidden window is never visible.
    EXPECT_FALSE(dialog.findChild<QLabel *>("crashdateLabel")->isVisible());
    EXPECT_EQ(dialog.findChild<QTextEdit *>("commentTextEdit")->placeholderText(), "Décrivez le problème rencontré.");
    ASSERT_TRUE(dialog.grab().save(QString(VZ_BINARY_DIR) + "/reporter-widget-logs.png"));
    QPushButton *quit = dialog.findChild<QPushButton *>("quitButton");
    EXPECT_EQ(quit->text(), "Annuler");
    EXPECT_TRUE(quit->styleSheet().startsWith("QPushButton { background:#2A2A2A;"));
    // No answer is armed: in this mode the button closes the dialog without a question.
    quit->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
