#include "settings/Settings.h"

#include "settings/SettingsNames.h"

Settings::Settings(const QString &setName)
{
    if (!usesExternalConfiguration())
        start_migration_once(normalize_group_label(QString()));
    m_core.setCurrentSetSuffix(settingsnames::chooseSetSuffix(setName, get_global_favorites_groupnames(),
                                                              get_global_favorites_current_groupname()));
}
