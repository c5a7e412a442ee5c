#include "settings/StoreHandle.h"

#include "app/base/Logging.h"
#include "settings/StoreLock.h"
#include "settings/StoreSettings.h"

#include <QFileInfo>

namespace {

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

StoreHandle StoreHandle::open(const QString &fileName, QSettings::Format format)
{
    const StoreLock lock(StoreLock::storeFileOf(fileName, format));
    return StoreHandle(std::make_unique<StoreSettings>(fileName, format));
}

StoreHandle StoreHandle::open(QSettings::Format format, QSettings::Scope scope, const QString &organisation,
                              const QString &application)
{
    const StoreLock lock(storeFileFor(format, scope, organisation, application));
    return StoreHandle(std::make_unique<StoreSettings>(format, scope, organisation, application));
}

StoreHandle &StoreHandle::operator=(StoreHandle &&other) noexcept
{
    if (this != &other) {
        release();
        m_settings = std::move(other.m_settings);
        m_failed = other.m_failed;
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
    const StoreLock lock(*m_settings); // also over the destructor's save of what a failed save left
    const bool saved = save(*m_settings);
    if (m_failed)
        *m_failed = !saved;
    m_settings.reset();
}

bool StoreHandle::save(QSettings &settings)
{
    // The status of a settings object stays set once set (a damaged file
    // read, an earlier failure): the save's own result is that of a fresh
    // object on the same file, which shares the process's view of it and
    // writes its pending changes when it opens.
    const StoreLock lock(settings);
    QSettings probe(settings.fileName(), settings.format());
    probe.sync();
    if (probe.status() == QSettings::NoError) {
        settings.sync(); // nothing left to write; clears the handle's own mark
        return true;
    }
    logMessage("[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages, les dernières modifications ne sont pas enregistrées : " +
               settings.fileName());
    return false;
}
