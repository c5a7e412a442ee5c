/*
 * Reads and replaces a store file as a whole, and remembers the raw bytes of a file that parsed
 * badly until a copy of them is on disk. read() fills the process-wide map of damaged texts;
 * write() first has the copy made, which removes the path's entry, and only then replaces the
 * file.
 */
#include "settings/StoreFile.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "settings/IniText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

QMutex g_damagedMutex;
QHash<QString, QByteArray> g_damaged; // path to the damaged text read; guarded by g_damagedMutex
std::atomic<StoreFile::ReadHook> g_readHook{nullptr};

void logWriteFailure(const QString &path, const QString &why)
{
    logMessage(
        "[ERROR] Settings :: enregistrement :: impossible d'écrire le magasin de réglages, les dernières modifications ne sont pas enregistrées : " +
        path + (why.isEmpty() ? QString() : " (" + why + ")"));
}

} // namespace

void StoreFile::setReadHookForTests(ReadHook hook)
{
    g_readHook = hook;
}

bool StoreFile::read(const QString &path, QSettings::SettingsMap *keys)
{
    // Cleared first, so that a missing file or a failed open leaves no earlier keys of the caller.
    keys->clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("[ERROR] Settings :: lecture :: magasin de réglages illisible, il n'est ni lu ni enregistré : " +
                   path + " (" + file.errorString() + ")");
        return false;
    }
    const QByteArray text = file.readAll();
    bool clean = true;
    *keys = initext::parse(text, &clean);
    // Loaded once, so a concurrent change cannot put a null between the test and the call. It runs
    // before the mutex is taken, so a hook that reads a store file itself does not deadlock.
    if (const ReadHook hook = g_readHook.load())
        hook(path);
    QMutexLocker lock(&g_damagedMutex);
    if (clean)
        g_damaged.remove(path);
    else if (!g_damaged.contains(path))
        g_damaged.insert(path, text);
    return true;
}

bool StoreFile::keepDamagedCopy(const QString &path)
{
    QMutexLocker lock(&g_damagedMutex);
    const auto it = g_damaged.constFind(path);
    if (it == g_damaged.cend())
        return true;
    const QString stem = path + ".damaged-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = stem;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + "-" + QString::number(n);
    QString error;
    if (!writeFileAtomically(copy, it.value(), &error)) {
        logMessage(
            "[ERROR] Settings :: enregistrement :: magasin de réglages endommagé, sa copie n'a pas pu être écrite, il n'est pas remplacé : " +
            copy + " (" + error + ")");
        return false;
    }
    // Erased only after the copy succeeded, so a failed copy is tried again at the next write.
    g_damaged.erase(it);
    logMessage(
        "[WARN] Settings :: enregistrement :: magasin de réglages endommagé, copie conservée avant son remplacement : " +
        copy);
    return true;
}

bool StoreFile::write(const QString &path, const QSettings::SettingsMap &keys)
{
    if (!keepDamagedCopy(path)) {
        logWriteFailure(path, QString());
        return false;
    }
    QString error;
    if (writeFileAtomically(path, initext::serialize(keys), &error))
        return true;
    logWriteFailure(path, error);
    return false;
}
