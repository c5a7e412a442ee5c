#include "settings/StoreHandle.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryFile>
#include <QVariant>

namespace {

QMutex g_reportedMutex;
QSet<QString> g_reportedFiles; // guarded by g_reportedMutex

// Logs the failure the first time a store file fails in this process.
bool reportFailure(const QString &file)
{
    {
        QMutexLocker lock(&g_reportedMutex);
        if (g_reportedFiles.contains(file))
            return false;
        g_reportedFiles.insert(file);
    }
    logMessage("[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages, les "
               "dernières modifications ne sont pas enregistrées : " +
               file);
    return false;
}

QByteArray fileBytes(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = file.open(QIODevice::ReadOnly);
    return *exists ? file.readAll() : QByteArray();
}

// Every key of an INI text, read through a store of its own.
QMap<QString, QVariant> iniKeys(const QByteArray &text)
{
    QTemporaryFile copy;
    QMap<QString, QVariant> keys;
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush())
        return keys;
    QSettings parsed(copy.fileName(), QSettings::IniFormat);
    for (const QString &key : parsed.allKeys())
        keys.insert(key, parsed.value(key));
    return keys;
}

bool sameValue(const QVariant &held, const QVariant &read)
{
    if (held.userType() == QMetaType::QStringList)
        return held.toStringList() == read.toStringList();
    return held.toString() == read.toString();
}

// Whether the file's text holds every key and value the handle sees.
bool fileHoldsView(const QByteArray &text, QSettings &settings)
{
    const QMap<QString, QVariant> written = iniKeys(text);
    const QStringList keys = settings.allKeys();
    if (written.size() != keys.size())
        return false;
    for (const QString &key : keys) {
        const auto it = written.constFind(key);
        if (it == written.cend() || !sameValue(settings.value(key), it.value()))
            return false;
    }
    return true;
}

void restoreFile(const QString &path, const QByteArray &previous, bool existed)
{
    if (!existed) {
        QFile::remove(path);
        return;
    }
    writeFileAtomically(path, previous);
}

} // namespace

StoreHandle &StoreHandle::operator=(StoreHandle &&other) noexcept
{
    if (this != &other) {
        release();
        m_settings = std::move(other.m_settings);
    }
    return *this;
}

StoreHandle::~StoreHandle()
{
    release();
}

void StoreHandle::release()
{
    if (m_settings)
        save(*m_settings);
    m_settings.reset();
}

bool StoreHandle::save(QSettings &settings)
{
    const QString path = settings.fileName();
    bool existed = false;
    const QByteArray previous = fileBytes(path, &existed);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return reportFailure(path);
    bool written = false;
    const QByteArray current = fileBytes(path, &written);
    if (written == existed && current == previous)
        return true;
    // The INI writer does not notice a short write (full disk, file size
    // limit) and can replace the store by a cut-off file: check what it
    // wrote, and put the earlier file back rather than keep a cut one.
    if (written && fileHoldsView(current, settings))
        return true;
    restoreFile(path, previous, existed);
    return reportFailure(path);
}
