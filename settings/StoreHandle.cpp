#include "settings/StoreHandle.h"

#include "app/base/Logging.h"
#include "settings/StoreLock.h"
#include "settings/StoreSettings.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <vector>

namespace {

QMutex g_parkedMutex;
// Handles released while their store's lock was refused, with changes the
// store on disk lacks. Destroying one makes Qt save it, which may only
// happen under the lock: each waits for the next save of its file that
// works. Those left when the process ends are let go unsaved. Guarded by
// g_parkedMutex.
struct ParkedHandles
{
    std::vector<std::unique_ptr<QSettings>> handles;
    ParkedHandles() = default;
    ParkedHandles(const ParkedHandles &) = delete;
    ParkedHandles &operator=(const ParkedHandles &) = delete;
    ~ParkedHandles()
    {
        for (auto &handle : handles)
            (void)handle.release();
    }
} g_parked;

void park(std::unique_ptr<QSettings> settings)
{
    QMutexLocker locker(&g_parkedMutex);
    g_parked.handles.push_back(std::move(settings));
}

// Called under the lock of fileName, after a save of it worked.
void releaseParked(const QString &fileName)
{
    std::vector<std::unique_ptr<QSettings>> saved; // destroyed last, outside the mutex
    QMutexLocker locker(&g_parkedMutex);
    auto &handles = g_parked.handles;
    for (auto it = handles.begin(); it != handles.end();) {
        if ((*it)->fileName() != fileName) {
            ++it;
            continue;
        }
        saved.push_back(std::move(*it));
        it = handles.erase(it);
    }
    locker.unlock();
}

// A handle that can neither read nor write anything: given when the
// store's lock is refused, so that the operation sees an empty store and
// its save fails (the path lies below a device, where nothing can be made).
std::unique_ptr<QSettings> refusedHandle()
{
    return std::make_unique<QSettings>(QProcess::nullDevice() + QStringLiteral("/refused.conf"), QSettings::IniFormat);
}

// The file Qt keeps the store of an organisation and application in (none
// for the registry), asked of Qt with an application name that has no file,
// so that the store itself is not read before its lock is held.
QString storeFileFor(QSettings::Format format, QSettings::Scope scope, const QString &organisation,
                     const QString &application)
{
    const QSettings elsewhere(format, scope, organisation, application + QStringLiteral(".where"));
    const QString other = StoreLock::storeFileOf(elsewhere);
    if (other.isEmpty())
        return {};
    const QFileInfo info(other);
    return info.absolutePath() + QLatin1Char('/') + application + QLatin1Char('.') + info.suffix();
}

} // namespace

// Opening a handle reads the store, and writes the changes the process
// still holds for it: neither may happen without the lock.
StoreHandle StoreHandle::open(const QString &fileName, QSettings::Format format)
{
    const StoreLock lock(StoreLock::storeFileOf(fileName, format));
    if (lock.refused())
        return refusal();
    return StoreHandle(std::make_unique<StoreSettings>(fileName, format));
}

StoreHandle StoreHandle::open(QSettings::Format format, QSettings::Scope scope, const QString &organisation,
                              const QString &application)
{
    const StoreLock lock(storeFileFor(format, scope, organisation, application));
    if (lock.refused())
        return refusal();
    return StoreHandle(std::make_unique<StoreSettings>(format, scope, organisation, application));
}

StoreHandle StoreHandle::refusal()
{
    StoreHandle handle(refusedHandle());
    handle.m_refused = true;
    return handle;
}

StoreHandle &StoreHandle::operator=(StoreHandle &&other) noexcept
{
    if (this != &other) {
        release();
        m_settings = std::move(other.m_settings);
        m_failed = other.m_failed;
        m_refused = other.m_refused;
    }
    return *this;
}

StoreHandle::~StoreHandle()
{
    release();
}

void StoreHandle::release()
{
    if (!m_settings)
        return;
    if (m_refused) { // nothing of it can reach the store; the refusal was logged when it opened
        if (m_failed)
            *m_failed = true;
        m_settings.reset();
        return;
    }
    const StoreLock lock(*m_settings); // also over the destructor's save of what a failed save left
    const bool saved = save(*m_settings);
    if (m_failed)
        *m_failed = !saved;
    if (lock.refused())
        park(std::move(m_settings));
    m_settings.reset();
}

bool StoreHandle::save(QSettings &settings)
{
    // The status of a settings object stays set once set (a damaged file
    // read, an earlier failure): the save's own result is that of a fresh
    // object on the same file, which shares the process's view of it and
    // writes its pending changes when it opens.
    const StoreLock lock(settings);
    if (!lock.refused()) {
        QSettings probe(settings.fileName(), settings.format());
        probe.sync();
        if (probe.status() == QSettings::NoError) {
            settings.sync(); // nothing left to write; clears the handle's own mark
            releaseParked(settings.fileName());
            return true;
        }
    }
    logMessage("[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages, les dernières modifications ne sont pas enregistrées : " +
               settings.fileName());
    return false;
}
