#include "settings/StoreLock.h"

#include "settings/StoreFileFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QSettings>

namespace {

// Store files whose lock this thread holds; read and written by that thread only.
thread_local QSet<QString> t_held;

} // namespace

StoreLock::StoreLock(const QSettings &settings) : StoreLock(storeFileOf(settings)) {}

StoreLock::StoreLock(const QString &storeFile)
{
    if (storeFile.isEmpty())
        return;
    const QString file = QFileInfo(storeFile).absoluteFilePath();
    if (t_held.contains(file))
        return;
    // Qt creates the folder with the first save; the lock needs it before.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    auto lock = std::make_unique<QLockFile>(lockFileFor(file));
    if (!lock->lock())
        return;
    m_lock = std::move(lock);
    m_storeFile = file;
    t_held.insert(file);
}

StoreLock::~StoreLock()
{
    if (!m_lock)
        return;
    m_lock->unlock();
    t_held.remove(m_storeFile);
}

QString StoreLock::lockFileFor(const QString &storeFile)
{
    return storeFile + QStringLiteral(".sync-lock");
}

QString StoreLock::storeFileOf(const QSettings &settings)
{
    return storeFileOf(settings.fileName(), settings.format());
}

QString StoreLock::storeFileOf(const QString &fileName, int format)
{
    return format == StoreFileFormat::format() ? fileName : QString();
}
