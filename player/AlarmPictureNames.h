#pragma once

#include <QString>

// The naming and saving rules of the picture window: what it proposes as a
// file name and which folder it offers.
namespace alarmpicture {

// A name safe as a file name: \ / : * ? " < > | become "_", trailing blanks
// and dots go; an empty result becomes "fichier".
QString cleanFileName(const QString &name);

// "CameraNameWithoutBlanks_alarmId_yyyy-MM-dd_HHmmss.jpg" from an alarm
// picture named cameraId_alarmId_yyyyMMdd_HHmmss.jpg (or its "-thumb" twin).
// A name with fewer parts still gives a name: the missing parts are left out.
QString proposedAlarmName(const QString &cameraName, const QString &pictureFileName);

// The user's downloads folder ("Downloads", then "Téléchargements"), else the
// home folder, with a trailing "/".
QString offeredFolder(const QString &home);

// Writes the bytes of a picture file to target: replaces an existing file
// only when replace is set, through a temporary file in the same folder and
// a rename, so that a failure leaves the old file whole.
bool copyPictureFile(const QString &source, const QString &target, bool replace);

} // namespace alarmpicture
