#pragma once

#include "settings/SettingsStore.h"

#include <QMap>
#include <QVariant>

// General options ("debug", "hardware_decode", "network_proxy"), workspace
// autoload flags, the keys of the current server's scope (the context's
// server key suffix, "-", its prefix), the per-favourite "serv_migrate_from"
// marker, the render back-end hint file and the takeover of server-scoped
// strip and workspace settings.
class OptionsStore
{
public:
    explicit OptionsStore(SettingsStore &core);
    OptionsStore(const OptionsStore &) = delete;
    OptionsStore &operator=(const OptionsStore &) = delete;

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

    // The hint file in the per-user folder; read trimmed, written in place.
    static QString render_hint_path();
    static QString get_render_hint();
    static void set_render_hint(const QString &hint);

    // "strip//child" of the one strip child named host[:...]-tail (host in
    // any letter case); empty when there is none or more than one.
    QString find_server_scoped_key(const QString &host, const QString &tail) const;
    // Copies the keys under "bandeau"/from and "workspace"/from to the same
    // paths under to, for each root whose destination is still empty.
    // True when anything was copied.
    bool migrate_server_scoped(const QString &from, const QString &to);

    // The group name of the current server's settings.
    static QString serverScope();

private:
    // Copies from to to under one root; returns the number of keys copied.
    int migrateScopedRoot(const QString &root, const QString &from, const QString &to);
    QMap<QString, QVariant> keysBelow(const QString &path) const;

    SettingsStore &m_core;
};
