#include "settings/SettingsStore.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "settings/SettingsImportExport.h"
#include "settings/SettingsNames.h"
#include "settings/StoreFileFormat.h"
#include "settings/StoreGroup.h"

#include <QTimer>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> g_migrationScheduled{false};
std::atomic<SettingsStore::MigrationAction> g_migrationAction{nullptr};
std::atomic<SettingsStore::StoreUseHook> g_storeUseHook{nullptr};

void logRefusedName(const QString &name, const char *operation)
{
    logMessage(QStringLiteral("[WARN] Settings :: ") + QLatin1String(operation) +
               " :: nom refusé, il ne doit contenir ni « / » ni « \\ » : " + name);
}

} // namespace

SettingsStore::SettingsStore() : m_store(open_store_handle()) {}

QSettings &SettingsStore::store() const
{
    if (const StoreUseHook hook = g_storeUseHook.load())
        hook();
    return *m_store;
}

SettingsStore::Operation::Operation(const SettingsStore &core) : m_core(core)
{
    if (m_core.m_operations++ == 0)
        m_core.reopenWhenRefused();
}

// A handle opened while another process kept the lock sees an empty store,
// and the object would keep that view for good: it is opened again when the
// next operation starts, which costs nothing while the same holder hangs
// (refused at once). Never within an operation: what it read on the empty
// view (a highest id, a list of names) would be written over the store.
// What was written on the stand-in is not carried over either, for the same
// reason, and its operations have already reported a failed save. Between
// operations no group is open and no reference to the handle is held.
void SettingsStore::reopenWhenRefused() const
{
    if (!m_store.refused())
        return;
    StoreHandle reopened = open_store_handle();
    if (reopened.refused())
        return;
    m_store = std::move(reopened);
}

StoreHandle SettingsStore::freshHandle() const
{
    StoreHandle handle = open_store_handle();
    handle.reportTo(&m_saveFailed);
    return handle;
}

bool SettingsStore::save() const
{
    // Not opened again first: the changes of the operation that saves are
    // on the handle it used, and a stand-in's must be reported as lost.
    m_saveFailed = !StoreHandle::save(*m_store);
    return !m_saveFailed;
}

bool SettingsStore::mayGoOnUnder(const StoreLock &lock) const
{
    // A lock on the stand-in locks nothing, and its view is empty.
    const bool refused = lock.refused() || m_store.refused();
    if (refused)
        m_saveFailed = true;
    return !refused;
}

bool SettingsStore::usesExternalConfiguration()
{
    return Http_singleton::instance()->isPortableBuild();
}

StoreHandle SettingsStore::open_store_handle()
{
    Http_singleton *context = Http_singleton::instance();
    if (usesExternalConfiguration())
        return StoreHandle::open(context->externalConfigPath(), StoreFileFormat::format());
    return StoreHandle::open(StoreFileFormat::nativeFormat(), QSettings::UserScope, context->settingsOrganization(),
                             context->settingsName());
}

void SettingsStore::start_migration_once(const QString &label)
{
    if (g_migrationScheduled.exchange(true))
        return;
    const MigrationAction action = g_migrationAction.load();
    QTimer::singleShot(0, [label, action] {
        if (action)
            action(label);
        else
            SettingsImportExport::migrateOldConfiguration(label);
    });
}

void SettingsStore::setMigrationActionForTests(MigrationAction action)
{
    g_migrationAction = action;
    g_migrationScheduled = false;
}

void SettingsStore::setStoreUseHookForTests(StoreUseHook hook)
{
    g_storeUseHook = hook;
}

bool SettingsStore::acceptPlainName(const QString &name, const char *operation)
{
    if (settingsnames::isPlainName(name))
        return true;
    logRefusedName(name, operation);
    return false;
}

bool SettingsStore::acceptFavouriteName(const QString &name, const char *operation)
{
    if (settingsnames::isPlainName(name))
        return true;
    logMessage(QStringLiteral("[WARN] Settings :: ") + QLatin1String(operation) +
               " :: nom de favori refusé, il ne doit contenir ni « / » ni « \\ »");
    return false;
}

bool SettingsStore::acceptStripPath(const QString &name, const char *operation)
{
    if (settingsnames::isStripPath(name))
        return true;
    logRefusedName(name, operation);
    return false;
}

QStringList SettingsStore::favouriteNames() const
{
    StoreGroup favourites(store(), favoritesGroup());
    return store().childGroups();
}

QVariant SettingsStore::favouriteValue(const QString &name, const QString &key, const QVariant &fallback) const
{
    StoreGroup favourite(store(), favoritesGroup() + "/" + name);
    return store().value(key, fallback);
}

void SettingsStore::setFavouriteValue(const QString &name, const QString &key, const QVariant &value) const
{
    StoreGroup favourite(store(), favoritesGroup() + "/" + name);
    store().setValue(key, value);
}

QMap<QString, QVariant> SettingsStore::favouriteKeys(QSettings &handle, const QString &setGroup, const QString &name)
{
    StoreGroup favourite(handle, setGroup + "/" + name);
    QMap<QString, QVariant> keys;
    for (const QString &key : handle.allKeys())
        keys.insert(key, handle.value(key));
    return keys;
}
