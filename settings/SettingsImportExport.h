#pragma once

#include <QString>
#include <QStringList>

class StoreView;

// Favourites import and export through ".ztfav" files, the key copies they
// share with the migration, and the migration of the earlier application's
// favourites. GUI thread only; no state between calls.
//
// Each reads and writes the store as one operation (StoreHandle), never
// across a dialog, so that other processes are not kept waiting on the user.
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

    static void copy_settings(StoreView &destination, StoreView &source);
    static void copy_settings_with_group(const QString &setSuffix, StoreView &destination, StoreView &source,
                                         const QString &sourceGroup, const QString &destinationGroup);
    static void copy_settings_with_2_group(const QString &setSuffix, StoreView &destination, StoreView &source,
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
    // Merges the keys of an import file into the store as one operation;
    // returns the keys left out. *failed: whether nothing reached the store.
    static QStringList importFrom(StoreView &file, bool *failed);
    // Copies what the export takes from the store into destination; false
    // when the store could not be read.
    static bool exportInto(StoreView &destination, const QString &setLabel, const QString &prefix,
                           const QString &group);
    // Removes every "serv_passwd" of the file's favourites; true when one was.
    static bool dropPasswords(StoreView &file, const QString &prefix);
};
