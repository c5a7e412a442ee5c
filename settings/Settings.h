#pragma once

#include "settings/FavouriteConversionStore.h"
#include "settings/FavouriteGroupStore.h"
#include "settings/FavouriteOrderStore.h"
#include "settings/FavouriteRecordStore.h"
#include "settings/OptionsStore.h"
#include "settings/SettingsStore.h"
#include "settings/StripLayoutStore.h"

#include <optional>
#include <type_traits>
#include <utility>

// The settings store of the live-view client: one plain object over a handle
// on the backing store, working on one favourite set fixed at construction.
//
// It owns the store core (the handle, the set suffix, fresh handles, the
// result of the last operation) and one object per facet, and hands each
// call to the facet that keeps it as one operation of the store (run: the
// lock, a fresh read, one write; see SettingsStore); it holds no logic of
// its own. Each facet's header says what it keeps. Not copyable: the facets
// refer to the core and to each other.
class Settings final
{
public:
    // setName: a listed set name selects that set ("Défaut", and "Default"
    // when listed, the default set); an empty or unlisted name the stored
    // current set. On the native store, the first construction of the
    // process schedules the migration of older settings.
    explicit Settings(const QString &setName);
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    // The store core (SettingsStore).
    using MigrationAction = SettingsStore::MigrationAction;
    // A handle on the store, as one operation for its life (StoreHandle).
    static StoreHandle open_store_handle() { return SettingsStore::open_store_handle(); }
    static bool usesExternalConfiguration() { return SettingsStore::usesExternalConfiguration(); }
    static void start_migration_once(const QString &label) { SettingsStore::start_migration_once(label); }
    static void setMigrationActionForTests(MigrationAction action)
    {
        SettingsStore::setMigrationActionForTests(action);
    }
    const QString &currentSetSuffix() const { return m_core.currentSetSuffix(); }
    bool last_save_failed() const { return m_core.last_save_failed(); }

    // Favourite groups of the current set, the list of set names and the current set (FavouriteGroupStore).
    void add_favoris_group(const QString &name);
    int get_last_favoris_group() const;
    QString get_favoris_group_name(const QString &id) const;
    bool get_favoris_group_collapsed(const QString &id) const;
    QString get_favoris_group_color(const QString &id) const;
    QString get_favoris_group_id(const QString &name) const;
    QStringList get_favoris_group_names() const;
    void set_favoris_group_collapsed(const QString &id, bool collapsed);
    void set_favoris_group_color(const QString &id, const QString &color);
    void remove_child(const QString &name);
    QStringList get_global_favorites_groupnames() const;
    void set_global_favorites_groupnames(const QStringList &names);
    QString get_global_favorites_current_groupname() const;
    void set_global_favorites_current_groupname(const QString &name);
    static QString normalize_group_label(const QString &label)
    {
        return FavouriteGroupStore::normalize_group_label(label);
    }

    // Window geometry and camera strips (StripLayoutStore).
    QRect get_geometry() const;
    bool get_geometry_maximized() const;
    void set_geometry(int x, int y, int width, int height, bool maximized);
    int get_bandeau_ActiveCams(const QString &strip) const;
    int get_bandeau_orientation(const QString &strip) const;
    int get_bandeau_qualite(const QString &strip) const;
    int get_bandeau_aspect(const QString &strip) const;
    int get_bandeau_autolaunch(const QString &strip) const;
    int get_bandeau_grid_cols(const QString &strip) const;
    int get_bandeau_grid_rows(const QString &strip) const;
    int get_bandeau_motion(const QString &strip) const;
    int get_bandeau_overlay(const QString &strip) const;
    int get_bandeau_timestamp(const QString &strip) const;
    int get_bandeau_top(const QString &strip) const;
    std::array<int, 4> get_bandeau_geometry(const QString &strip) const;
    int get_bandeau_camera_id(const QString &strip, int cell) const;
    int get_bandeau_camera_index(const QString &strip, int cell) const;
    int get_bandeau_camera_quality(const QString &strip, int cell) const;
    int get_bandeau_cell_row(const QString &strip, int cell) const;
    int get_bandeau_cell_col(const QString &strip, int cell) const;
    int get_bandeau_cell_row_span(const QString &strip, int cell) const;
    int get_bandeau_cell_col_span(const QString &strip, int cell) const;
    int get_bandeau_cell_timestamp(const QString &strip, int cell) const;
    int get_bandeau_cell_aspect(const QString &strip, int cell) const;
    int get_bandeau_cell_motion(const QString &strip, int cell) const;
    int get_bandeau_cell_overlay(const QString &strip, int cell) const;
    void set_bandeau(const QString &strip, int nb_active_cam, int orientation, int qualite, int top, int overlay,
                     int motion);
    void set_bandeau_aspect(const QString &strip, int aspect);
    void set_bandeau_autolaunch(const QString &strip, int autolaunch);
    void set_bandeau_timestamp(const QString &strip, int timestamp);
    void set_bandeau_grid(const QString &strip, int rows, int cols);
    void set_bandeau_geometry(const QString &strip, int x, int y, int width, int height);
    void set_bandeau_camera(const QString &strip, int cell, const QString &cameraName, const QString &cameraId,
                            int cameraIndex);
    void set_bandeau_cell(const QString &strip, int cell, int row, int col, int row_span, int col_span, int quality,
                          int timestamp, int aspect, int motion, int overlay);

    // General options, server scope, the render hint and the takeover of server-scoped keys (OptionsStore).
    int get_debug() const;
    void set_debug(int level);
    QString get_hardware_decoder() const;
    void set_hardware_decoder(const QString &decoder);
    bool get_use_system_proxy() const;
    void set_use_system_proxy(bool use);
    int get_workspace_autoload(const QString &workspace) const;
    void set_workspace_autoload(const QString &workspace, int autoload);
    int get_serv_streaming() const;
    void set_serv_streaming(int mode);
    QString get_serv_migrate_from(const QString &favourite) const;
    void set_serv_migrate_from(const QString &favourite, const QString &from);
    void remove_serv_migrate_from(const QString &favourite);
    static QString render_hint_path() { return OptionsStore::render_hint_path(); }
    static QString get_render_hint() { return OptionsStore::get_render_hint(); }
    static void set_render_hint(const QString &hint) { OptionsStore::set_render_hint(hint); }
    QString find_server_scoped_key(const QString &host, const QString &tail) const;
    bool migrate_server_scoped(const QString &from, const QString &to);
    static QString serverScope() { return OptionsStore::serverScope(); }

    // Order, group membership and removal of favourites (FavouriteOrderStore).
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
    QStringList get_favoris_list_for_group(const QString &group);
    void remove_all_favoris_groups();
    void move_favoris_to_set(const QString &name, const QString &setName);
    void remove_favoris(const QString &address, const QString &login);
    bool remove_favoris_by_name(const QString &name);
    bool remove_favoris_with_id(const QString &id);

    // Favourite server records (FavouriteRecordStore).
    FavorisRecord get_favoris(const QString &name) const;
    QStringList get_favoris_names();
    QStringList get_last_favoris() const;
    QStringList get_favoris_labels(const QString &except) const;
    QString get_favoris_group(const QString &name) const;
    int count_favoris_in_group(const QString &group) const;
    QString is_favoris_auto_connect(const QString &name) const;
    QString get_favoris_auto_connect() const;
    QString get_favoris_qualite() const;
    void add_favoris(const QString &label, const QString &address, const QString &login, const QString &url,
                     const QString &extra);
    void set_favoris_with_group(const QString &name, const QString &label, const QString &address, const QString &login,
                                const QString &url, const QString &group, const QString &extra);
    void set_favoris_with_id(int id, const QString &name, const QString &label, const QString &address,
                             const QString &login, const QString &url, int position, const QString &extra);
    bool set_plain_favoris(const QString &label, const QString &address, const QString &port, const QString &login,
                           const QString &password, bool https, const QString &url);
    void update_plain_favoris(const QString &label, const QString &address, const QString &port, const QString &login,
                              bool https, const QString &url);
    bool set_favoris_label(const QString &name, const QString &label);
    QString set_favoris_endpoint(const QString &name, const QString &host, const QString &port);
    void toggle_favoris_auto_connect(const QString &name);
    void set_favoris_qualite(const QString &quality);
    void set_favoris_ssl_expiration_date(const QString &name, const QString &date);
    static QString encrypt_favoris_field(const QString &plain)
    {
        return FavouriteRecordStore::encrypt_favoris_field(plain);
    }
    static QString decrypt_favoris_field(const QString &stored, bool &ok)
    {
        return FavouriteRecordStore::decrypt_favoris_field(stored, ok);
    }
    static QString encodeStoredPassword(const QString &password)
    {
        return FavouriteRecordStore::encodeStoredPassword(password);
    }
    static QString decodeStoredPassword(const QString &stored)
    {
        return FavouriteRecordStore::decodeStoredPassword(stored);
    }

    // Conversion of older records and whole-record rewrites (FavouriteConversionStore).
    QStringList set_patch_favoris_encrypt_url(const QString &name);
    QString encrypt_plain_favoris(const QString &name);
    QString set_plain_favoris_https(const QString &name, const QStringList &fields);
    QString replace_plain_favoris_url(const QString &name, const QStringList &fields, const QString &url);
    QString replace_favoris_url(const QString &name, const QStringList &fields, const QString &url);

private:
    // Runs body as one operation of the store (SettingsStore::Operation).
    // When the operation failed, a yes-or-no answer is false and a text is
    // the null text; other results are those of the empty store it read.
    template <class Body> auto run(Body &&body) const -> decltype(body())
    {
        using Result = decltype(body());
        if constexpr (std::is_void_v<Result>) {
            const SettingsStore::Operation operation(m_core);
            body();
        } else {
            std::optional<Result> result;
            {
                const SettingsStore::Operation operation(m_core);
                result.emplace(body());
            }
            if (m_core.last_save_failed()) {
                if constexpr (std::is_same_v<Result, bool>)
                    return false;
                if constexpr (std::is_same_v<Result, QString>)
                    return QString();
            }
            return std::move(*result);
        }
    }

    SettingsStore m_core;
    FavouriteGroupStore m_groups{m_core};
    StripLayoutStore m_strips{m_core};
    OptionsStore m_options{m_core};
    FavouriteOrderStore m_order{m_core};
    FavouriteRecordStore m_records{m_core, m_order};
    FavouriteConversionStore m_conversion{m_core, m_order, m_records};
};
