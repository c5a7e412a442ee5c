#pragma once

#include <QString>

// Favourites import and export, and the migration of older settings.
class SettingsImportExport
{
public:
    // Takes over the favourites of the earlier application once, after the
    // user agrees; runs only under the settings name "ZtAppSaffraEdition".
    static void migrateOldConfiguration(const QString &label);
};
