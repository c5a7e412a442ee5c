#pragma once

#include "settings/StoreHandle.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The core of the settings store, shared by its facets: the object's own
// handle on the backing store, the set suffix it works on, fresh handles on
// the same store and the result of the last operation, the name checks of
// every operation, the access to one favourite of the current set, and the
// one-shot start of the migration of older settings.
//
// Backing store: with the external configuration in force (portable build)
// the INI file at Http_singleton::externalConfigPath, otherwise the native
// store of organisation "config" and the context's settings name, a file of
// the same form in Qt's settings folder.
//
// The one rule between processes: each call of Settings is one Operation.
// Its outermost start takes the store's lock and reads the file afresh; the
// object's handle and every fresh handle of it (and of any other object of
// the same thread meanwhile) share those keys; its end writes them once,
// when changed, and lets go (StoreHandle). Ids, positions and set numbers
// are therefore worked out from the file as it is under the lock. A
// refused lock fails the operation whole: it reads an empty store, nothing
// is written, its change is dropped and last_save_failed() says so.
//
// Used on the thread that created it; nothing here is guarded but the
// process-wide migration flag, an atomic.
class SettingsStore
{
public:
    SettingsStore() = default;
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // A new handle on the backing store chosen by the rule above; it joins
    // the operation of this thread under way on it, or starts one.
    static StoreHandle open_store_handle() { return StoreHandle(storeFile()); }
    // The file of the backing store.
    static QString storeFile();
    // The file of an organisation's and application's store in Qt's
    // settings folder (the native store, and that of an earlier application).
    static QString nativeStoreFile(const QString &organisation, const QString &application);
    // Whether the store is the INI file of the external configuration.
    static bool usesExternalConfiguration();

    // Schedules the migration of older settings once per process, on a 0 ms
    // single-shot timer of the calling thread's event loop.
    static void start_migration_once(const QString &label);
    // Tests replace the migration's action (nullptr: the real migration) and
    // start a new once-per-process round.
    using MigrationAction = void (*)(const QString &label);
    static void setMigrationActionForTests(MigrationAction action);

    // Suffix of the favourite set this object works on (empty: default set).
    const QString &currentSetSuffix() const { return m_setSuffix; }
    void setCurrentSetSuffix(QString suffix) { m_setSuffix = std::move(suffix); }

    // Whether the last operation of this object failed: its lock was
    // refused, or the store could not be read or written. The file then
    // holds none of that operation's changes, and they are not kept.
    bool last_save_failed() const { return m_failed; }

    // One operation of the object, for the time of a call; nested ones join it.
    class Operation
    {
    public:
        explicit Operation(const SettingsStore &core);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        const SettingsStore &m_core;
    };

    // The object's handle during an operation.
    StoreView &store() const { return **m_handle; }
    // "favoris" and "favoris_group" followed by the current set suffix.
    QString favoritesGroup() const { return QStringLiteral("favoris") + m_setSuffix; }
    QString favoriteGroupsGroup() const { return QStringLiteral("favoris_group") + m_setSuffix; }

    // A fresh handle, within the operation under way.
    StoreHandle freshHandle() const { return open_store_handle(); }

    // Whether a name that becomes one store path level is acceptable; logs
    // the refusal of the named operation otherwise.
    static bool acceptPlainName(const QString &name, const char *operation);
    // Same for a favourite name, whose refusal is logged without the name
    // (it holds an address and a login).
    static bool acceptFavouriteName(const QString &name, const char *operation);
    // Same for a strip or workspace name (a plain name or "strip//child").
    static bool acceptStripPath(const QString &name, const char *operation);

    // Favourites of the current set through the object's handle: names in
    // store order, one key of one favourite.
    QStringList favouriteNames() const;
    bool hasFavourite(const QString &name) const { return favouriteNames().contains(name); }
    QVariant favouriteValue(const QString &name, const QString &key, const QVariant &fallback) const;
    void setFavouriteValue(const QString &name, const QString &key, const QVariant &value) const;
    // Every key and value of one favourite of a set group, ordered by key.
    static QMap<QString, QVariant> favouriteKeys(StoreView &handle, const QString &setGroup, const QString &name);

private:
    mutable bool m_failed = false;
    mutable std::optional<StoreHandle> m_handle; // while an operation runs
    mutable int m_operations = 0;                // in progress, nested ones included
    QString m_setSuffix;
};
