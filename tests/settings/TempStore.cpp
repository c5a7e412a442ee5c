/*
 * Redirects the process-wide settings location into a temporary folder: the constructor saves
 * HOME, the base folder and the portable flag, then changes them, and the destructor puts these
 * three back. Because that state is global, objects whose lifetimes overlap must be destroyed in
 * reverse order of creation.
 */
#include "tests/settings/TempStore.h"

#include "app/base/Http_singleton.h"

#include <QDir>
#include <QFile>
#include <QSettings>

// Lets GoogleTest print the parameter by name in failure messages.
std::ostream &operator<<(std::ostream &out, Backing backing)
{
    return out << (backing == Backing::Ini ? "Ini" : "Native");
}

TempStore::TempStore(Backing backing) : m_backing(backing)
{
    Http_singleton *context = Http_singleton::instance();
    m_previousHome = qgetenv("HOME");
    m_previousBaseDir = context->baseDir();
    m_previousPortable = context->isPortableBuild();
    QDir().mkpath(root() + "/home");
    qputenv("HOME", (root() + "/home").toUtf8());
    context->setPortableBuild(backing == Backing::Ini);
    moveStoreTo(root() + "/config");
}

TempStore::~TempStore()
{
    Http_singleton *context = Http_singleton::instance();
    context->setPortableBuild(m_previousPortable);
    context->setBaseDir(m_previousBaseDir);
    qputenv("HOME", m_previousHome);
}

void TempStore::moveStoreTo(const QString &folder)
{
    m_base = folder;
    // The base folder is handed over with a trailing slash, while m_base is kept without one
    // because storeFile() adds its own.
    Http_singleton::instance()->setBaseDir(folder + "/");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString TempStore::storeFile() const
{
    if (m_backing == Backing::Ini)
        return m_base + "/external/config.conf";
    return m_base + "/config/VEDavazaSettings.conf";
}

QByteArray TempStore::storeFileText() const
{
    QFile file(storeFile());
    // A store that was not written yet reads as empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
