/*
 * Gives each settings call one locked view of the store, and works out which file that store is.
 * The outermost Operation opens the handle that store() dereferences, so the favourite accessors
 * of an object need an Operation alive around them; favouriteKeys works on the view its caller
 * passes instead. The migration start is apart from this: two process-wide atomics hold its
 * once-only flag and its replaceable action.
 */
#include "settings/SettingsStore.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "settings/SettingsImportExport.h"
#include "settings/SettingsNames.h"
#include "settings/StoreGroup.h"

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> g_migrationScheduled{false};
std::atomic<SettingsStore::MigrationAction> g_migrationAction{nullptr};

void logRefusedName(const QString &name, const char *operation)
{
    logMessage(QStringLiteral("[WARN] Settings :: ") + QLatin1String(operation) +
               " :: nom refusé, il ne doit contenir ni « / » ni « \\ » : " + name);
}

} // namespace

SettingsStore::Operation::Operation(const SettingsStore &core) : m_core(core)
{
    // Only the step from 0 to 1 opens a handle. A nested operation keeps the open one and leaves
    // m_failed alone, so a refusal seen by the outermost stays visible.
    if (m_core.m_operations++ > 0)
        return;
    m_core.m_handle.emplace(storeFile());
    // The handle's destructor stores the final outcome through this pointer, which is how a failed
    // write reaches m_failed after the handle is gone. The next line already records a refused
    // lock or failed read, for use during the operation.
    m_core.m_handle->reportTo(&m_core.m_failed);
    m_core.m_failed = m_core.m_handle->refused();
}

SettingsStore::Operation::~Operation()
{
    if (--m_core.m_operations == 0)
        m_core.m_handle.reset(); // writes, when it ends the thread's operation
}

bool SettingsStore::usesExternalConfiguration()
{
    return Http_singleton::instance()->isPortableBuild();
}

QString SettingsStore::storeFile()
{
    Http_singleton *context = Http_singleton::instance();
    if (usesExternalConfiguration())
        return context->externalConfigPath();
    return nativeStoreFile(context->settingsOrganization(), context->settingsName());
}

QString SettingsStore::nativeStoreFile(const QString &organisation, const QString &application)
{
    // Qt's folder for the organisation, asked for a name that has no file,
    // so that nothing of the store itself is read outside an operation. On
    // Windows the store is a file too, beside Qt's INI files, not the registry.
#ifdef Q_OS_WIN
    const QSettings::Format format = QSettings::IniFormat;
#else
    const QSettings::Format format = QSettings::NativeFormat;
#endif
    // Only the folder of this settings object's file is kept: for the application "App" it is
    // opened as "App.where", and the result is that folder followed by "/App.conf".
    const QSettings elsewhere(format, QSettings::UserScope, organisation, application + QStringLiteral(".where"));
    return QFileInfo(elsewhere.fileName()).absolutePath() + QLatin1Char('/') + application + QStringLiteral(".conf");
}

void SettingsStore::start_migration_once(const QString &label)
{
    // exchange returns the earlier value, so of several concurrent callers a single one goes on.
    // The flag records the scheduling, not the success, of the migration.
    if (g_migrationScheduled.exchange(true))
        return;
    const MigrationAction action = g_migrationAction.load();
    // The label and the action are captured by value because the timer fires after this call has
    // returned; replacing the action later does not change a run already scheduled.
    QTimer::singleShot(0, [label, action] {
        if (action)
            action(label);
        else
            SettingsImportExport::migrateOldConfiguration(label);
    });
}

void SettingsStore::setMigrationActionForTests(MigrationAction action)
{
    // The action is stored before the flag is cleared, so a start that finds the flag cleared also
    // finds the new action.
    g_migrationAction = action;
    g_migrationScheduled = false;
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
    // The result is built before the group's destructor runs, so the names are listed inside the
    // set group.
    return store().childGroups();
}

QVariant SettingsStore::favouriteValue(const QString &name, const QString &key, const QVariant &fallback) const
{
    // With the suffix "2", the name "3-x" and the key "port", this reads "favoris2/3-x/port". The
    // name is not checked here, and a slash in it would open a further level.
    StoreGroup favourite(store(), favoritesGroup() + "/" + name);
    return store().value(key, fallback);
}

void SettingsStore::setFavouriteValue(const QString &name, const QString &key, const QVariant &value) const
{
    StoreGroup favourite(store(), favoritesGroup() + "/" + name);
    store().setValue(key, value);
}

QMap<QString, QVariant> SettingsStore::favouriteKeys(StoreView &handle, const QString &setGroup, const QString &name)
{
    StoreGroup favourite(handle, setGroup + "/" + name);
    QMap<QString, QVariant> keys;
    for (const QString &key : handle.allKeys())
        keys.insert(key, handle.value(key));
    return keys;
}
