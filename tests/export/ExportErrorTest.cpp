#include "export/export_error.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ExportError, MessagesOfTheEncoderAndRemuxerCodes)
{
    const QList<QPair<int, QString>> rows{
        {-5, "Erreur d'initialisation de l'encodeur. #1"},
        {-6, "Erreur d'initialisation de l'encodeur. #2"},
        {-7, "Erreur d'initialisation de l'encodeur. #3"},
        {-8, "Erreur d'initialisation de l'encodeur. #4"},
        {-9, "Le fichier d'export n'a pas pu être ouvert."},
        {-15, "REMUX : Erreur sur l'ouverture des données d'entrées."},
        {-16, "REMUX : Echec de récupération des informations de flux."},
        {-17, "REMUX : Echec de création du contexte de sortie."},
        {-18, "REMUX : Echec de création du flux de sortie."},
        {-19, "REMUX : Echec de copie des paramêtres"},
        {-20, "REMUX : Error lors de l'ouverture du fichier de sortie."},
        {-21, "REMUX : Echec d'écriture de l'en-tete de sortie."},
        {0, "Erreur inconnue."},
        {1, "Erreur inconnue."},
        {-35, "Erreur inconnue."},
    };
    for (const auto &[code, message] : rows)
        EXPECT_EQ(export_error::exportErrorMessage(code), message) << code;
}

// The box a user sees: its title, the code's message and one OK button.
TEST(ExportError, InformationBoxShowsTheMessage)
{
    QWidget parent;
    parent.resize(400, 300);
    export_error reporter(&parent);
    QString title, text, boxParent;
    int buttons = 0;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        boxParent = box->parentWidget() == &parent ? "parent" : "other";
        box->grab().save(QString(VZ_BINARY_DIR) + "/tests/export/export_error_box.png");
        box->button(QMessageBox::Ok)->click();
    });
    reporter.error_parse(-9);
    EXPECT_EQ(title, "Erreur de paramétrage");
    EXPECT_EQ(text, "Le fichier d'export n'a pas pu être ouvert.");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(boxParent, "parent");
}
