#include "settings/StoreHandle.h"

#include "app/base/Logging.h"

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
    if (m_settings) {
        const bool saved = save(*m_settings);
        if (m_failed)
            *m_failed = !saved;
    }
    m_settings.reset();
}

bool StoreHandle::save(QSettings &settings)
{
    // The status of a settings object stays set once set (a damaged file
    // read, an earlier failure): the save's own result is that of a fresh
    // object on the same file, which shares the process's view of it and
    // writes its pending changes when it opens.
    QSettings probe(settings.fileName(), settings.format());
    probe.sync();
    if (probe.status() == QSettings::NoError) {
        settings.sync(); // nothing left to write; clears the handle's own mark
        return true;
    }
    logMessage("[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages, les "
               "dernières modifications ne sont pas enregistrées : " +
               settings.fileName());
    return false;
}
