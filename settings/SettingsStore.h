#pragma once

#include "settings/StoreHandle.h"
#include "settings/StoreLock.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// The core of the settings store, shared by its facets: the object's own
// handle on the backing store, the set suffix it works on, fresh handles on
// the same store and the result of the last save, the name checks of every
// operation, the access to one favourite of the current set, and the
// one-shot start of the migration of older settings.
//
// Backing store: with the external configuration in force (portable build)
// the INI file at Http_singleton::externalConfigPath, otherwise the native
// store of organisation "config" and the context's settings name. Every
// handle of the process on one backing store shares one view of it.
//
// Used on the thread that created it; nothing here is guarded but the
// process-wide migration flag, an atomic.
class SettingsStore
{
public:
    SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // A new handle on the backing store chosen by the rule above.
    static StoreHandle open_store_handle();
    // Whether the store is the INI file of the external configuration.
    static bool usesExternalConfiguration();

    // Schedules the migration of older settings once per process, on a 0 ms
    // single-shot timer of the calling thread's event loop.
    static void start_migration_once(const QString &label);
    // Tests replace the migration's action (nullptr: the real migration) and
    // start a new once-per-process round.
    using MigrationAction = void (*)(const QString &label);
    static void setMigrationActionForTests(MigrationAction action);
    // Tests run hook each time store() has chosen the handle it gives
    // (nullptr: none): between two uses of the store by one operation.
    using StoreUseHook = void (*)();
    static void setStoreUseHookForTests(StoreUseHook hook);

    // Suffix of the favourite set this object works on (empty: default set).
    const QString &currentSetSuffix() const { return m_setSuffix; }
    void setCurrentSetSuffix(QString suffix) { m_setSuffix = std::move(suffix); }

    // Whether the last save made by the operations failed: the store on disk
    // then lacks the changes since (they stay in memory and go with the next
    // save that succeeds).
    bool last_save_failed() const { return m_saveFailed; }

    // One operation of the store's callers, for the life of the object;
    // operations may nest. The outermost one starts by opening the store
    // again when the object's handle is the stand-in of a refused lock, so
    // that the object sees the store once the lock is free.
    class Operation
    {
    public:
        explicit Operation(const SettingsStore &core);
        ~Operation() { --m_core.m_operations; }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        const SettingsStore &m_core;
    };

    // The object's handle, the same from the start of an operation to its end.
    QSettings &store() const;
    // "favoris" and "favoris_group" followed by the current set suffix.
    QString favoritesGroup() const { return QStringLiteral("favoris") + m_setSuffix; }
    QString favoriteGroupsGroup() const { return QStringLiteral("favoris_group") + m_setSuffix; }

    // A fresh handle whose save on release is told to last_save_failed.
    StoreHandle freshHandle() const;
    // Saves the object's handle now; returns whether the save succeeded.
    bool save() const;
    // For an operation whose reads and save must not interleave with those
    // of another process, under lock (a StoreLock on store()): whether it may
    // go on. False when the lock was refused, noted as a failed save.
    bool mayGoOnUnder(const StoreLock &lock) const;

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
    static QMap<QString, QVariant> favouriteKeys(QSettings &handle, const QString &setGroup, const QString &name);

private:
    void reopenWhenRefused() const;

    mutable bool m_saveFailed = false; // before m_store: its release may still report
    mutable StoreHandle m_store;
    mutable int m_operations = 0; // in progress, nested ones included
    QString m_setSuffix;
};
