#pragma once

#include <QString>

class QSettings;

// Favourites import and export through ".ztfav" files, the key copies they
// share with the migration, and the migration of the earlier application's
// favourites. GUI thread only; no state between calls.
//
// The export never carries a password: the stored protected form is bound
// to this user's key and the older form is readable by anyone, so
// "serv_passwd" is left out of the file and the user is told so.
class SettingsImportExport
{
public:
    // setLabel "all": every set; otherwise one set (its suffix), the whole set
    // when group is empty, else only that favourite group.
    static void export_settings(const QString &setLabel, const QString &prefix, const QString &group);
    static void import_settings();

    static void copy_settings(QSettings &destination, QSettings &source);
    static void copy_settings_with_group(const QString &setSuffix, QSettings &destination, QSettings &source,
                                         const QString &sourceGroup, const QString &destinationGroup);
    static void copy_settings_with_2_group(const QString &setSuffix, QSettings &destination, QSettings &source,
                                           const QString &sourceGroup, const QString &destinationGroup,
                                           const QString &groupText);

    // Takes over the favourites of the earlier application "ZtApp" once,
    // after the user agrees, under the context's settings name.
    static void migrateOldConfiguration(const QString &label);
    // The same under a given settings name: it runs only under
    // "ZtAppSaffraEdition", never under this program's "VEDavazaSettings".
    static void migrateOldConfigurationFor(const QString &settingsName, const QString &label);

private:
    static QString askSaveFile(const QString &proposed);
    static QString askOpenFile();
    static void tell(const QString &text);
    // Removes every "serv_passwd" of the file's favourites; true when one was.
    static bool dropPasswords(QSettings &file, const QString &prefix);
};
