/*
 * Turns the negative error codes of the export, the stream encoder and the remuxer into French
 * sentences and shows them to the user. The texts sit in one constant table ordered by code, so a
 * lookup is plain arithmetic on the code, and a compile-time check holds the table to that order.
 * exportErrorMessage() does the lookup and can be used alone; error_parse() hands its result to
 * the current dialog service.
 */
#include "export/export_error.h"

#include "app/UserDialogs.h"
#include "media/ZTStreamEncoder.h"
#include "media/ZTStreamRemux.h"

#include <array>

namespace {

struct ErrorText
{
    int code;
    // Held as raw bytes because the table is constexpr; it becomes a QString at lookup.
    const char *message; // UTF-8
};

// The one table of the export error space. The encoder's and the remuxer's
// codes are named where they are defined, so a renumbering there shows here.
constexpr std::array kErrorTexts{
    ErrorText{-1, "Aucun enregistrement disponible à l'heure de début choisie."},
    ErrorText{-2, "Aucun enregistrement disponible à l'heure de fin choisie."},
    ErrorText{-3, "Erreur à l'initialisation de l'export."},
    ErrorText{-4, "Erreur de format du fichier d'export."},
    ErrorText{-5, "Erreur d'initialisation de l'encodeur. #1"},
    ErrorText{ZTStreamEncoder::kEncoderNotFound, "Erreur d'initialisation de l'encodeur. #2"},
    ErrorText{ZTStreamEncoder::kPictureMismatch, "Erreur d'initialisation de l'encodeur. #3"},
    ErrorText{ZTStreamEncoder::kNoOutputFormat, "Erreur d'initialisation de l'encodeur. #4"},
    ErrorText{ZTStreamEncoder::kWriteFailed, "Le fichier d'export n'a pas pu être ouvert."},
    ErrorText{-10, "L'intervalle selectionnée ne contient pas de vidéo."},
    ErrorText{-11, "Erreur lors du parsing des données."},
    ErrorText{-12, "Erreur réseau."},
    ErrorText{-13, "Période invalide."},
    ErrorText{-14, "Erreur de récupération des données vidéos."},
    ErrorText{ZTStreamRemux::kInputOpen, "REMUX : Erreur sur l'ouverture des données d'entrées."},
    ErrorText{ZTStreamRemux::kStreamInfo, "REMUX : Echec de récupération des informations de flux."},
    ErrorText{ZTStreamRemux::kOutputContext, "REMUX : Echec de création du contexte de sortie."},
    ErrorText{ZTStreamRemux::kOutputStream, "REMUX : Echec de création du flux de sortie."},
    ErrorText{ZTStreamRemux::kCopyParameters, "REMUX : Echec de copie des paramêtres"},
    ErrorText{ZTStreamRemux::kOutputOpen, "REMUX : Error lors de l'ouverture du fichier de sortie."},
    ErrorText{ZTStreamRemux::kHeader, "REMUX : Echec d'écriture de l'en-tete de sortie."},
    ErrorText{-22, "Erreur d'archivage du fichier descripteur."},
    ErrorText{-23, "Erreur d'archivage du fichier vidéo."},
    ErrorText{-24, "Erreur de suppression du fichier descripteur après archivage."},
    ErrorText{-25, "Erreur de suppression du fichier vidéo après archivage."},
    ErrorText{-26, "Fichier descripteur manquant."},
    ErrorText{-27, "Fichier vidéo manquant."},
    ErrorText{-28, "Echec de création de l'archive."},
    ErrorText{-29, "Archive déjà existante."},
    ErrorText{-30, "Erreur sur le décodage des données du fichier."},
    ErrorText{-31, "Erreur sur l'ouverture du fichier."},
    ErrorText{-32, "Echec de vérification d'intégrité de l'archive."},
    ErrorText{-33, "Echec d'ouverture du fichier."},
    ErrorText{-34, "Arrêt de l'utilisateur."},
};

// Each code sits at index -code - 1: the lookup is an index, and a gap or
// a swapped row fails to build.
constexpr bool tableIsDense()
{
    for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
        // Row 0 must hold -1 and row 33 must hold -34. The cast to int keeps the negation out of
        // unsigned arithmetic.
        if (kErrorTexts[i].code != -static_cast<int>(i) - 1)
            return false;
    }
    return true;
}
// A new code is appended as the next lower number; put anywhere else, it stops the build here.
static_assert(tableIsDense(), "export error codes must run from -1 down without a gap");

} // namespace

export_error::export_error(QWidget *parentWidget) : parent_widget(parentWidget) {}

QString export_error::exportErrorMessage(int code)
{
    // Both ends are tested before the code is negated, so the smallest int cannot overflow below.
    // With 34 rows, -34 passes, while 0 and -35 get the text for an unknown code.
    if (code >= 0 || code < -static_cast<int>(kErrorTexts.size()))
        return QStringLiteral("Erreur inconnue.");
    // Code -10 reads row 9. The conversion is from UTF-8 because the messages contain accented
    // letters.
    return QString::fromUtf8(kErrorTexts[static_cast<std::size_t>(-code - 1)].message);
}

// parent_widget is a QPointer, so once the parent has been destroyed the box gets a null parent
// and not a dangling one.
void export_error::error_parse(int code)
{
    UserDialogs::current().tell(UserDialogs::Icon::Information, kBoxTitle, exportErrorMessage(code), parent_widget);
}
