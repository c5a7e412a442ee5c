/*
 * Checks the texts for export error codes and the box that shows one. The first test asks the
 * static lookup directly, without a reporter object or a window. The second goes through a
 * reporter with a parent widget, whose call opens a real message box; the answer is set up
 * beforehand, and a callback records what the box looked like while it was open.
 */
#include "export/export_error.h"
#include "tests/common/DialogAnswer.h"

#include <QMessageBox>

#include <limits>

#include <gtest/gtest.h>

TEST(ExportError, EveryCodeHasItsMessage)
{
    // The texts are compared letter for letter, accents and odd spellings included, so a change of
    // wording in the lookup has to be made here too. Known codes run from -34 to -1. The last four
    // rows lie outside: 0 and 1 just above, -35 just below, and the smallest int; they must all
    // get the fallback text.
    const QList<QPair<int, QString>> rows{
        {-1, "Aucun enregistrement disponible à l'heure de début choisie."},
        {-2, "Aucun enregistrement disponible à l'heure de fin choisie."},
        {-3, "Erreur à l'initialisation de l'export."},
        {-4, "Erreur de format du fichier d'export."},
        {-5, "Erreur d'initialisation de l'encodeur. #1"},
        {-6, "Erreur d'initialisation de l'encodeur. #2"},
        {-7, "Erreur d'initialisation de l'encodeur. #3"},
        {-8, "Erreur d'initialisation de l'encodeur. #4"},
        {-9, "Le fichier d'export n'a pas pu être ouvert."},
        {-10, "L'intervalle selectionnée ne contient pas de vidéo."},
        {-11, "Erreur lors du parsing des données."},
        {-12, "Erreur réseau."},
        {-13, "Période invalide."},
        {-14, "Erreur de récupération des données vidéos."},
        {-15, "REMUX : Erreur sur l'ouverture des données d'entrées."},
        {-16, "REMUX : Echec de récupération des informations de flux."},
        {-17, "REMUX : Echec de création du contexte de sortie."},
        {-18, "REMUX : Echec de création du flux de sortie."},
        {-19, "REMUX : Echec de copie des paramêtres"},
        {-20, "REMUX : Error lors de l'ouverture du fichier de sortie."},
        {-21, "REMUX : Echec d'écriture de l'en-tete de sortie."},
        {-22, "Erreur d'archivage du fichier descripteur."},
        {-23, "Erreur d'archivage du fichier vidéo."},
        {-24, "Erreur de suppression du fichier descripteur après archivage."},
        {-25, "Erreur de suppression du fichier vidéo après archivage."},
        {-26, "Fichier descripteur manquant."},
        {-27, "Fichier vidéo manquant."},
        {-28, "Echec de création de l'archive."},
        {-29, "Archive déjà existante."},
        {-30, "Erreur sur le décodage des données du fichier."},
        {-31, "Erreur sur l'ouverture du fichier."},
        {-32, "Echec de vérification d'intégrité de l'archive."},
        {-33, "Echec d'ouverture du fichier."},
        {-34, "Arrêt de l'utilisateur."},
        {0, "Erreur inconnue."},
        {1, "Erreur inconnue."},
        {-35, "Erreur inconnue."},
        {std::numeric_limits<int>::min(), "Erreur inconnue."},
    };
    // The loop goes on after a mismatch, and the code printed with it tells which row failed.
    for (const auto &[code, message] : rows)
        EXPECT_EQ(export_error::exportErrorMessage(code), message) << code;
}

// The box a user sees: its title, the code's message and one OK button.
TEST(ExportError, InformationBoxShowsTheMessage)
{
    QWidget parent;
    parent.resize(400, 300);
    export_error reporter(&parent);
    // This and the button count start at values the expectations reject, so a callback that never
    // runs fails the test.
    QString boxParent;
    int buttons = 0;
    testsupport::DialogAnswer box;
    // Runs while the box is open. What is needed later is copied out here, so that the
    // expectations don't touch the box after it has closed.
    box.beforeAnswer([&](QWidget *shown) {
        auto *b = qobject_cast<QMessageBox *>(shown);
        buttons = int(b->buttons().size());
        boxParent = b->parentWidget() == &parent ? "parent" : "other";
        b->grab().save(QString(VZ_BINARY_DIR) + "/tests/export/export_error_box.png");
    });
    // Has to come before error_parse, which opens the box.
    box.messageBox(QMessageBox::Ok);
    reporter.error_parse(-13);
    EXPECT_EQ(box.title, "Erreur de paramétrage");
    EXPECT_EQ(box.text, "Période invalide.");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(boxParent, "parent");
}
