#pragma once

#include "settings/SettingsStore.h"

#include <QStringList>

// Favourite groups of the current set (records "group_name",
// "group_collapsed", "group_color" under "favoris_group" + set suffix, one
// child group per numeric id), the store-wide list of set names and the
// current set name under "global_favorites", and the set label rule.
// Comparisons of ids and names are exact and case-sensitive.
class FavouriteGroupStore
{
public:
    explicit FavouriteGroupStore(SettingsStore &core);
    FavouriteGroupStore(const FavouriteGroupStore &) = delete;
    FavouriteGroupStore &operator=(const FavouriteGroupStore &) = delete;

    void add_favoris_group(const QString &name);
    // Highest numeric group id (at least 0), -1 when the set has no group.
    int get_last_favoris_group() const;
    QString get_favoris_group_name(const QString &id) const;
    bool get_favoris_group_collapsed(const QString &id) const;
    QString get_favoris_group_color(const QString &id) const;
    // Id of the group of that name (the one listed last), empty when none.
    QString get_favoris_group_id(const QString &name) const;
    QStringList get_favoris_group_names() const;
    void set_favoris_group_collapsed(const QString &id, bool collapsed);
    void set_favoris_group_color(const QString &id, const QString &color);
    // Removes every group of that name.
    void remove_child(const QString &name);

    // The stored set names, "Défaut" put first when the list lacks it.
    QStringList get_global_favorites_groupnames() const;
    // Names that are not one path level are left out (logged).
    void set_global_favorites_groupnames(const QStringList &names);
    QString get_global_favorites_current_groupname() const;
    // A name that is not one path level is refused (logged).
    void set_global_favorites_current_groupname(const QString &name);

    // Set suffix for a label: "" for any label holding "Défaut", "all" for
    // any holding "Tous les groupes", else the label itself.
    static QString normalize_group_label(const QString &label);

private:
    // Reads a key of an existing group; fallback when the group is missing.
    QVariant groupValue(const QString &id, const QString &key, const QVariant &fallback) const;
    void setGroupValue(const QString &id, const QString &key, const QVariant &value);

    SettingsStore &m_core;
};
