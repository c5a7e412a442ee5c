// The integrity dialog driven through its slots, as the check would, under
// the offscreen platform. Screenshots land in <build>/screenshots/.
#include "player/integrity/IntegrityDialog.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRoot = "/media/usb/mirevo_1a2b-3c4d-5e6f-7a8b";
const QString kDay = "2024-03-05";

// Owns a dialog that may delete itself on close.
class DialogUnderTest
{
public:
    // The dialog is created with new and without a parent because it may delete itself on close,
    // which a local or member object could not survive.
    DialogUnderTest() : m_dialog(new IntegrityDialog(kRoot, kDay)) { m_dialog->show(); }
    // Covers both endings of a test: a dialog still open is freed here, while one that deleted
    // itself has left the pointer null, and deleting null does nothing.
    ~DialogUnderTest() { delete m_dialog.data(); }

    IntegrityDialog *operator->() const { return m_dialog.data(); }
    IntegrityDialog *get() const { return m_dialog.data(); }
    // QPointer turns null when its object is destroyed, so a test can poll for the deletion
    // without touching freed memory. After a close, check this before using any other accessor.
    bool alive() const { return !m_dialog.isNull(); }

    // findChild without a name takes the first match at any depth, so this and button() rely on
    // the dialog holding one widget of each kind.
    QProgressBar *bar() const { return m_dialog->findChild<QProgressBar *>(); }
    QPushButton *button() const { return m_dialog->findChild<QPushButton *>(); }
    // Every label in the order it was added (title and root first).
    QStringList labels() const
    {
        QStringList texts;
        for (QLabel *l : m_dialog->findChildren<QLabel *>())
            texts << l->text();
        return texts;
    }
    // Matches the whole text exactly and gives null when no label has it, so callers assert on the
    // result before they dereference it.
    QLabel *label(const QString &text) const
    {
        for (QLabel *l : m_dialog->findChildren<QLabel *>()) {
            if (l->text() == text)
                return l;
        }
        return nullptr;
    }
    void screenshot(const QString &name) const
    {
        const QString dir = testsupport::builtProgram("screenshots");
        // Saving an image does not create folders. mkpath does, and it also succeeds when the
        // folder already exists.
        QDir().mkpath(dir);
        // Labels are added while the check runs, so the dialog is resized and pending layout and
        // paint events are handled before the picture is taken.
        m_dialog->adjustSize();
        QApplication::processEvents();
        EXPECT_TRUE(m_dialog->grab().save(dir + "/" + name + ".png"));
    }

private:
    QPointer<IntegrityDialog> m_dialog;
};

// Plays a check up to its last file but leaves out end_check, so the caller chooses the verdict or
// acts while the check still counts as running. failing is a zero-based index; the default -1
// matches no file, so all pass. With {"a.bin", "b.bin"} and failing 0, a.bin begins and ends with
// false, and b.bin never begins.
void runFiles(IntegrityDialog *d, const QStringList &files, int failing = -1)
{
    // These calls keep the order in which the real check reports: manifest found, file count,
    // start, count verdict, then the files.
    d->is_hash_file_found(true);
    d->get_file_count(int(files.size()));
    d->start_check();
    d->is_file_count_check(true);
    for (int i = 0; i < files.size(); ++i) {
        d->begin_check_file(files[i]);
        d->end_check_file(files[i], i != failing);
        if (i == failing)
            break;
    }
}

} // namespace

TEST(IntegrityDialog, WaitsWithTitleRootAndCloseButton)
{
    DialogUnderTest d;
    // The whole list is compared, so a label added before the check reports anything would fail
    // here too.
    EXPECT_EQ(d.labels(), (QStringList{"Vérification d'intégrité de la journée du 2024-03-05", "[" + kRoot + "]"}));
    EXPECT_EQ(d.bar()->text(), "Vérification en attente ...");
    EXPECT_EQ(d.bar()->value(), 0);
    EXPECT_EQ(d.button()->text(), "Fermer");
    EXPECT_TRUE(d.button()->isEnabled());
    EXPECT_TRUE(d->isModal());

    // The spy has to be connected before the click, or the emission it watches for could be
    // missed.
    QSignalSpy stopped(d.get(), &IntegrityDialog::user_stopped);
    QSignalSpy finished(d.get(), &QDialog::finished);
    d.button()->click();
    // The deletion is waited for, not expected straight after the click, which leaves room for it
    // to come from the event loop.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !d.alive(); }));
    // Closing a dialog whose check has not started is not a stop request. The spy keeps its own
    // record, so it can be read after the dialog is gone.
    EXPECT_EQ(stopped.count(), 0);
}

TEST(IntegrityDialog, FollowsAPassingCheckToTheGreenVerdict)
{
    DialogUnderTest d;
    d->is_hash_file_found(true);
    d->get_file_count(3);
    d->start_check();
    // The single button changes its role: it reads "Fermer" until start_check, "Arrêter" while
    // files are checked, and "Fermer" again after end_check.
    EXPECT_EQ(d.button()->text(), "Arrêter");
    EXPECT_TRUE(d.button()->isEnabled());
    d->is_file_count_check(true);

    const QStringList names = {"cam1/20240305080000000.ztvideo", "cam1/20240305090000000.ztvideo", "cameras.ztnfo"};
    // Percentages are cut, not rounded: the second of three files is 66.67 % and must show as 66.
    const QStringList percents = {"33", "66", "100"};
    for (int i = 0; i < 3; ++i) {
        d->begin_check_file(names[i]);
        EXPECT_EQ(d.bar()->text(), percents[i] + " %  [ " + names[i] + " ]");
        // The bar moves when a file begins, not when it ends, so it already stands at its maximum
        // of 3 while the last file is being checked.
        EXPECT_EQ(d.bar()->value(), i + 1);
        d->end_check_file(names[i], true);
    }
    // Taken before end_check, because the verdict replaces the percentage and file name on the
    // bar.
    d.screenshot("integrity-dialog-running");
    d->end_check(true);

    // mid(2) skips the title and the root. The remaining list also shows that files which pass add
    // no label of their own.
    EXPECT_EQ(d.labels().mid(2),
              (QStringList{"Fichier HASH trouvé : OK", "Nombre de fichiers à vérifier : 3",
                           "État de la vérification d'intégrité : OK", "Intégrité du compte de fichiers : OK",
                           "Vérification d'intégrité terminée et validée"}));
    EXPECT_EQ(d.bar()->text(), "Intégrité validée");
    EXPECT_EQ(d.bar()->value(), d.bar()->maximum());
    EXPECT_TRUE(d.bar()->styleSheet().contains("background-color: green;"));
    EXPECT_EQ(d.button()->text(), "Fermer");
    EXPECT_TRUE(d.button()->isEnabled());
    d.screenshot("integrity-dialog-valid");
}

TEST(IntegrityDialog, NegativeVerdictsEndRedWithAFullBar)
{
    struct Row
    {
        const char *name;
        int files;
        int failing;     // -1: none fails
        bool manifest;   // the manifest gave entries
        bool sameCount;  // counts agree
        QStringList red; // red messages expected, in order
    };
    // Each row reaches a negative verdict by another route: a bad file, no manifest, or differing
    // counts. The last row runs past one hundred files, so the bar's maximum must follow the file
    // count and not stay at 100.
    const Row rows[] = {
        {"second of three files fails", 3, 1, true, true, {"Erreur lors de la vérification du fichier : f1.bin"}},
        {"missing manifest", 0, -1, false, true, {"Fichier HASH trouvé : ERREUR"}},
        {"count mismatch", 4, -1, true, false, {"Intégrité du compte de fichiers : ERREUR"}},
        {"more than a hundred files, last fails",
         150,
         149,
         true,
         true,
         {"Erreur lors de la vérification du fichier : f149.bin"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DialogUnderTest d;
        d->is_hash_file_found(row.manifest);
        d->get_file_count(row.files);
        d->start_check();
        d->is_file_count_check(row.sameCount);
        // Files are played only when the manifest was found and the counts agree. The loop
        // includes the failing index: with failing 1, f0.bin passes, f1.bin fails, and the third
        // file never begins.
        if (row.sameCount && row.manifest) {
            for (int i = 0; i <= row.failing; ++i) {
                d->begin_check_file(QString("f%1.bin").arg(i));
                d->end_check_file(QString("f%1.bin").arg(i), i != row.failing);
            }
        } else {
            // No file name ever reaches the bar (a bar without maximum shows no text).
            EXPECT_EQ(d.bar()->format(), "Vérification en attente ...");
        }
        d->end_check(false);

        QStringList red;
        for (QLabel *l : d->findChildren<QLabel *>()) {
            // The style is compared whole, so the closing verdict, whose sheet also sets a bold
            // font, stays out of this list and is checked separately below.
            if (l->styleSheet() == "color: red;")
                red << l->text();
        }
        EXPECT_EQ(red, row.red);
        EXPECT_TRUE(d.labels().contains("État de la vérification d'intégrité : ERREUR"));
        QLabel *final = d.label("Vérification d'intégrité terminée et non conforme");
        ASSERT_NE(final, nullptr);
        EXPECT_EQ(final->styleSheet(), "font-weight: bold;color: red;");
        EXPECT_EQ(d.bar()->text(), "Intégrité non valide");
        EXPECT_TRUE(d.bar()->styleSheet().contains("background-color: red;"));
        // With no files the maximum is 100 instead of 0, since a QProgressBar whose minimum and
        // maximum are both 0 shows a busy indicator and could not be drawn full.
        EXPECT_EQ(d.bar()->maximum(), row.files == 0 ? 100 : row.files);
        // The bar is filled even when the check ended early, for example after two of three files.
        EXPECT_EQ(d.bar()->value(), d.bar()->maximum());
        EXPECT_EQ(d.button()->text(), "Fermer");
        // One row has failing 1, so the picture is written once and not overwritten by later rows.
        if (row.failing == 1)
            d.screenshot("integrity-dialog-failed");
    }
}

TEST(IntegrityDialog, StopRequestShowsAtOnceAndEndsInterrupted)
{
    DialogUnderTest d;
    QSignalSpy stopped(d.get(), &IntegrityDialog::user_stopped);
    // All four files have passed but no end_check was sent, so the click below still meets a
    // running check.
    runFiles(d.get(), {"a.bin", "b.bin", "c.bin", "d.bin"});
    d.button()->click();
    EXPECT_EQ(stopped.count(), 1);
    // During a check the button asks for a stop and keeps the dialog open. It then stays disabled
    // until end_check, so the request cannot be sent twice.
    EXPECT_TRUE(d.alive());
    EXPECT_FALSE(d.button()->isEnabled());
    QLabel *request = d.label("Arrêt de la vérification demandé par l'utilisateur.");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->styleSheet(), "color: orange;");

    // Whatever the check's verdict, a stopped check ends as interrupted.
    d->end_check(true);
    EXPECT_TRUE(d.labels().contains("État de la vérification : interrompue par l'utilisateur"));
    QLabel *interrupted = d.label("Vérification interrompue avant la fin.");
    ASSERT_NE(interrupted, nullptr);
    EXPECT_EQ(interrupted->styleSheet(), "font-weight: bold; color: orange;");
    EXPECT_EQ(d.bar()->text(), "Vérification arrêtée");
    EXPECT_TRUE(d.bar()->styleSheet().contains("background-color: grey;"));
    EXPECT_EQ(d.button()->text(), "Fermer");
    EXPECT_TRUE(d.button()->isEnabled());
    d.screenshot("integrity-dialog-stopped");

    d.button()->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !d.alive(); }));
    // The second click closes the dialog and must not emit user_stopped again.
    EXPECT_EQ(stopped.count(), 1);
}

TEST(IntegrityDialog, FileNamesShowAsPlainText)
{
    DialogUnderTest d;
    // A QLabel left on its default automatic format would render this name as rich text, hiding
    // the tags and trying to load an image.
    const QString name = "<b>cam1</b>/<img src=x>.ztvideo";
    // Index 0 makes the only file fail, which is what puts its name into a label.
    runFiles(d.get(), {name}, 0);
    QLabel *failed = d.label("Erreur lors de la vérification du fichier : " + name);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->textFormat(), Qt::PlainText);
    for (QLabel *l : d->findChildren<QLabel *>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST(IntegrityDialog, ThemeFollowsTheDesktopPalette)
{
    // QPalette built from one colour derives its other roles from it, so a single dark or light
    // grey stands for a whole desktop theme.
    EXPECT_TRUE(IntegrityDialog::is_dark_theme(QPalette(QColor("#202020"))));
    EXPECT_FALSE(IntegrityDialog::is_dark_theme(QPalette(QColor("#efefef"))));

    // The palette belongs to the whole application and would leak into later tests. The checks up
    // to the restore are all EXPECT, since a failing ASSERT would return before it.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(QPalette(QColor("#202020")));
    {
        // The palette is set before the dialog is built, and the inner scope destroys the dialog
        // before the palette is put back.
        DialogUnderTest dark;
        EXPECT_TRUE(dark->styleSheet().contains("background-color: #121212"));
        runFiles(dark.get(), {"a.bin", "b.bin"});
        dark->end_check(true);
        dark.screenshot("integrity-dialog-dark");
    }
    QApplication::setPalette(before);
    DialogUnderTest light;
    EXPECT_TRUE(light->styleSheet().contains("background-color: palette(window)"));
}
