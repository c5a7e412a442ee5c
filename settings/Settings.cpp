#include "settings/Settings.h"

#include "settings/SettingsNames.h"

Settings::Settings(const QString &setName)
{
    if (!usesExternalConfiguration())
        start_migration_once(normalize_group_label(QString()));
    run([&] {
        m_core.setCurrentSetSuffix(settingsnames::chooseSetSuffix(setName, m_groups.get_global_favorites_groupnames(),
                                                                  m_groups.get_global_favorites_current_groupname()));
    });
}
