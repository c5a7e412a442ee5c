#pragma once

#include "settings/SettingsStore.h"

#include <QStringList>
#include <QVariant>

// Order and membership of the favourites of the current set: the favourite
// id ("0"), the group a favourite is filed in ("serv_group") and its place
// there ("serv_group_position"), with the repairs made when a group's list
// is read, moves between sets and removals. Ids and positions are read with
// the default -1; a text that is not a number reads 0.
class FavouriteOrderStore
{
public:
    explicit FavouriteOrderStore(SettingsStore &core);
    FavouriteOrderStore(const FavouriteOrderStore &) = delete;
    FavouriteOrderStore &operator=(const FavouriteOrderStore &) = delete;

    // "0" of the favourite; -1 when the favourite or its key is missing.
    int get_favoris_id(const QString &name) const;
    int get_last_favoris_id() const;
    bool has_duplicate_favoris_id(const QString &id) const;
    void renumber_favoris_ids();
    void set_favoris_id(const QString &name, int id);
    void refresh_favoris_group_id(const QString &group);
    int get_last_group_position(const QString &group) const;
    bool has_duplicate_group_position(const QString &group) const;
    void patch_group_positions(const QString &group);
    void place_favoris_in_group(const QString &group, const QString &name, int position);
    void add_favoris_to_group(const QString &name, const QString &group, int position);
    void insert_favoris_id(const QString &name, const QString &group, int id);
    // Names filed in the group, in store order, after the repairs.
    QStringList get_favoris_list_for_group(const QString &group);
    void remove_all_favoris_groups();
    void move_favoris_to_set(const QString &name, const QString &setName);
    void remove_favoris(const QString &address, const QString &login);
    bool remove_favoris_by_name(const QString &name);
    bool remove_favoris_with_id(const QString &id);

    // Renumbers when more than one of the names has no id now.
    void renumberWhenIdsMissing(const QStringList &names);

private:
    // (position, name) of the favourites filed in group but skip, in store
    // order, sorted by position (stable; missing or negative last).
    QStringList namesByPosition(StoreView &handle, const QString &group, const QString &skip) const;
    void writePositions(StoreView &handle, const QStringList &names);

    SettingsStore &m_core;
};
