/*
 * Plugs the store's INI form into QSettings as a custom format: Qt calls read() and write() with a
 * device it has opened, and both take the file's path from that device. The path ties the two
 * together, as the key of the process-wide map of damaged texts that read() fills and write()
 * consults through keepDamagedCopy().
 */
#include "settings/StoreFileFormat.h"

#include "app/base/Logging.h"
#include "platform/AtomicFile.h"
#include "settings/IniText.h"
#include "settings/StoreLock.h"

#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

QMutex g_damagedMutex;
QHash<QString, QByteArray> g_damaged; // path to the damaged text read; guarded by g_damagedMutex
std::atomic<StoreFileFormat::ReadHook> g_readHook{nullptr};

QString fileNameOf(QIODevice &device)
{
    // A device that is not a file gives an empty path; read() still parses it, while write()
    // refuses it.
    const auto *file = qobject_cast<QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

} // namespace

QSettings::Format StoreFileFormat::format()
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity keys = Qt::CaseInsensitive; // as Qt's INI files there
#else
    const Qt::CaseSensitivity keys = Qt::CaseSensitive;
#endif
    // Each registerFormat call takes one of Qt's few custom format slots, so the static keeps it
    // to a single call, even when several threads arrive first together.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), &StoreFileFormat::read, &StoreFileFormat::write, keys);
    return registered;
}

QSettings::Format StoreFileFormat::nativeFormat()
{
#ifdef Q_OS_WIN
    return QSettings::NativeFormat;
#else
    return format();
#endif
}

void StoreFileFormat::setReadHookForTests(ReadHook hook)
{
    g_readHook = hook;
}

bool StoreFileFormat::read(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray text = device.readAll();
    bool clean = true;
    map = initext::parse(text, &clean);
    const QString path = fileNameOf(device);
    // Called before the mutex is locked, so that a hook may cause another store read without
    // blocking on itself.
    if (const ReadHook hook = g_readHook.load())
        hook(path);
    QMutexLocker lock(&g_damagedMutex);
    if (clean)
        g_damaged.remove(path);
    else if (!g_damaged.contains(path))
        g_damaged.insert(path, text);
    // Damage is answered by the copy, not by an error status: the status of
    // a handle stays set once set, and would stand for every later save.
    return true;
}

bool StoreFileFormat::keepDamagedCopy(const QString &path)
{
    QMutexLocker lock(&g_damagedMutex);
    const auto it = g_damaged.constFind(path);
    if (it == g_damaged.cend())
        return true;
    const QString stem = path + ".damaged-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = stem;
    // Two copies within one second share a stem: the first takes the stem itself, the next ones
    // "-2", then "-3".
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + "-" + QString::number(n);
    QString error;
    if (!writeFileAtomically(copy, it.value(), &error)) {
        logMessage("[ERROR] Settings :: enregistrement :: magasin de réglages endommagé, sa copie n'a pas pu être écrite, il n'est pas remplacé : " +
                   copy + " (" + error + ")");
        return false;
    }
    // The entry goes only once the copy exists; until then each save tries again and is refused if
    // the copy fails.
    g_damaged.erase(it);
    logMessage("[WARN] Settings :: enregistrement :: magasin de réglages endommagé, copie conservée avant son remplacement : " +
               copy);
    return true;
}

bool StoreFileFormat::write(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QString path = fileNameOf(device);
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (!file)
        return false;
    // Nothing is written without the store's lock, whatever path led Qt here.
    if (!StoreLock::heldByThisThread(path)) {
        logMessage(
            "[ERROR] Settings :: enregistrement :: verrou du magasin de réglages non tenu, il n'est pas remplacé : " +
            path);
        return false;
    }
    // Comes after the lock check, so a save refused for want of the lock makes no copy, and before
    // the first byte is written. Returning false makes QSettings report an access error.
    if (!keepDamagedCopy(path))
        return false;
    return writeWholeFile(*file, initext::serialize(map));
}
