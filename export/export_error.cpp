#include "export/export_error.h"

#include <QMessageBox>

export_error::export_error(QWidget *parentWidget) : parent_widget(parentWidget) {}

QString export_error::exportErrorMessage(int code)
{
    switch (code) {
    case -5:
        return QStringLiteral("Erreur d'initialisation de l'encodeur. #1");
    case -6:
        return QStringLiteral("Erreur d'initialisation de l'encodeur. #2");
    case -7:
        return QStringLiteral("Erreur d'initialisation de l'encodeur. #3");
    case -8:
        return QStringLiteral("Erreur d'initialisation de l'encodeur. #4");
    case -9:
        return QStringLiteral("Le fichier d'export n'a pas pu être ouvert.");
    case -15:
        return QStringLiteral("REMUX : Erreur sur l'ouverture des données d'entrées.");
    case -16:
        return QStringLiteral("REMUX : Echec de récupération des informations de flux.");
    case -17:
        return QStringLiteral("REMUX : Echec de création du contexte de sortie.");
    case -18:
        return QStringLiteral("REMUX : Echec de création du flux de sortie.");
    case -19:
        return QStringLiteral("REMUX : Echec de copie des paramêtres");
    case -20:
        return QStringLiteral("REMUX : Error lors de l'ouverture du fichier de sortie.");
    case -21:
        return QStringLiteral("REMUX : Echec d'écriture de l'en-tete de sortie.");
    default:
        return QStringLiteral("Erreur inconnue.");
    }
}

void export_error::error_parse(int code)
{
    QMessageBox::information(parent_widget, kBoxTitle, exportErrorMessage(code), QMessageBox::Ok);
}
