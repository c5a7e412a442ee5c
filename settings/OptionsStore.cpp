/*
 * Reads and writes single values of the shared settings store, each at its own path and with a
 * default for a missing key. Workspace and favourite names pass a check in the core first; a
 * refused name reads as the default and writes nothing. StoreGroup guards set the path for the
 * store calls made while they live, so the key names after them are relative. The takeover between
 * server scopes builds on the same guards, while the render hint bypasses the store and lives in a
 * small file of its own.
 */
#include "settings/OptionsStore.h"

#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "app/base/UserFolder.h"
#include "settings/StoreGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kMigrateFrom = QStringLiteral("serv_migrate_from");

} // namespace

// Keeps only a reference, so the core must outlive this object.
OptionsStore::OptionsStore(SettingsStore &core) : m_core(core) {}

int OptionsStore::get_debug() const
{
    return m_core.store().value("debug", 0).toInt();
}

void OptionsStore::set_debug(int level)
{
    m_core.store().setValue("debug", level);
}

QString OptionsStore::get_hardware_decoder() const
{
    return m_core.store().value("hardware_decode/hardware_decoder", QString()).toString();
}

void OptionsStore::set_hardware_decoder(const QString &decoder)
{
    m_core.store().setValue("hardware_decode/hardware_decoder", decoder);
}

bool OptionsStore::get_use_system_proxy() const
{
    return m_core.store().value("network_proxy/use_system_proxy", false).toBool();
}

void OptionsStore::set_use_system_proxy(bool use)
{
    m_core.store().setValue("network_proxy/use_system_proxy", use);
}

int OptionsStore::get_workspace_autoload(const QString &workspace) const
{
    // A refused name gives 0, the same answer as a workspace with no stored flag.
    if (!m_core.acceptStripPath(workspace, "get workspace autoload"))
        return 0;
    StoreGroup group(m_core.store(), "workspace/" + workspace);
    return m_core.store().value("workspace_autoload", 0).toInt();
}

void OptionsStore::set_workspace_autoload(const QString &workspace, int autoload)
{
    if (!m_core.acceptStripPath(workspace, "set workspace autoload"))
        return;
    StoreGroup group(m_core.store(), "workspace/" + workspace);
    m_core.store().setValue("workspace_autoload", autoload);
}

// Asked from the singleton on each call, so the group follows the server context of that moment.
// Suffix "a" and prefix "b" give "a-b".
QString OptionsStore::serverScope()
{
    Http_singleton *context = Http_singleton::instance();
    return context->serverKeySuffix() + "-" + context->serverKeyPrefix();
}

int OptionsStore::get_serv_streaming() const
{
    StoreGroup group(m_core.store(), serverScope() + "/params");
    // -1 stands for a missing key only, which keeps it apart from a stored 0.
    return m_core.store().value("serv_streaming", -1).toInt();
}

void OptionsStore::set_serv_streaming(int mode)
{
    StoreGroup group(m_core.store(), serverScope() + "/params");
    m_core.store().setValue("serv_streaming", mode);
}

QString OptionsStore::get_serv_migrate_from(const QString &favourite) const
{
    if (!m_core.acceptPlainName(favourite, "get serv migrate from"))
        return QString();
    StoreGroup group(m_core.store(), m_core.favoritesGroup() + "/" + favourite);
    return m_core.store().value(kMigrateFrom, QString()).toString();
}

void OptionsStore::set_serv_migrate_from(const QString &favourite, const QString &from)
{
    if (!m_core.acceptPlainName(favourite, "set serv migrate from"))
        return;
    StoreGroup group(m_core.store(), m_core.favoritesGroup() + "/" + favourite);
    m_core.store().setValue(kMigrateFrom, from);
}

void OptionsStore::remove_serv_migrate_from(const QString &favourite)
{
    if (!m_core.acceptPlainName(favourite, "remove serv migrate from"))
        return;
    StoreGroup group(m_core.store(), m_core.favoritesGroup() + "/" + favourite);
    m_core.store().remove(kMigrateFrom);
}

QString OptionsStore::render_hint_path()
{
    return userFolderPath() + "/render_backend.conf";
}

// A file that cannot be opened and an empty file both give an empty hint.
QString OptionsStore::get_render_hint()
{
    QFile file(render_hint_path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

void OptionsStore::set_render_hint(const QString &hint)
{
    const QString path = render_hint_path();
    // Opening for writing does not create folders, so the folder has to exist first. A failure
    // here shows up as a failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        logMessage("[WARN] Settings :: render hint :: ECHEC ecriture : " + path);
        return;
    }
    const QByteArray bytes = hint.toUtf8();
    // write() may only fill the buffer; the flush brings a disk error out here, where it can still
    // be logged, instead of losing it when the file closes.
    if (file.write(bytes) != bytes.size() || !file.flush())
        logMessage("[WARN] Settings :: render hint :: ECHEC ecriture : " + path);
}

QString OptionsStore::find_server_scoped_key(const QString &host, const QString &tail) const
{
    if (host.isEmpty() || tail.isEmpty())
        return QString();
    const QString ending = "-" + tail;
    QStringList candidates;
    {
        StoreGroup strips(m_core.store(), QStringLiteral("bandeau"));
        for (const QString &strip : m_core.store().childGroups()) {
            StoreGroup stripGroup(m_core.store(), strip);
            for (const QString &child : m_core.store().childGroups()) {
                if (!child.endsWith(ending, Qt::CaseSensitive))
                    continue;
                // With tail "abc", the child "Cam:8080-abc" loses "-abc", then the port, and
                // leaves "Cam", which matches host "cam". Cutting the ending first keeps hyphens
                // inside the host name intact.
                const QString hostPart = child.left(child.size() - ending.size()).section(QLatin1Char(':'), 0, 0);
                if (hostPart.compare(host, Qt::CaseInsensitive) == 0)
                    candidates << strip + "//" + child;
            }
        }
    }
    if (candidates.size() == 1)
        return candidates.first();
    logMessage("[INFO] Settings :: find server scoped key :: " + QString::number(candidates.size()) +
               " candidat(s), aucune reprise");
    return QString();
}

QMap<QString, QVariant> OptionsStore::keysBelow(const QString &path) const
{
    StoreGroup group(m_core.store(), path);
    QMap<QString, QVariant> keys;
    for (const QString &key : m_core.store().allKeys())
        keys.insert(key, m_core.store().value(key));
    return keys;
}

int OptionsStore::migrateScopedRoot(const QString &root, const QString &from, const QString &to)
{
    StoreGroup rootGroup(m_core.store(), root);
    // The keys are copied to a map and their group is closed before the destination opens, because
    // to must resolve under root and not under from.
    const QMap<QString, QVariant> keys = keysBelow(from);
    if (keys.isEmpty())
        return 0;
    // One key at the destination is enough to skip the whole root, so old and new settings are
    // never mixed.
    if (!keysBelow(to).isEmpty()) {
        logMessage("[INFO] Settings :: migrate server scoped :: " + root +
                   " :: destination déjà configurée, reprise ignorée");
        return 0;
    }
    {
        StoreGroup destination(m_core.store(), to);
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            m_core.store().setValue(it.key(), it.value());
    }
    logMessage("[INFO] Settings :: migrate server scoped :: " + root + " :: " + QString::number(keys.size()) +
               " clés reprises");
    return int(keys.size());
}

bool OptionsStore::migrate_server_scoped(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return false;
    // Each root is decided on its own: 12 keys copied for strips and a skipped workspace root
    // still give true. The source keys stay in place.
    int copied = migrateScopedRoot(QStringLiteral("bandeau"), from, to);
    copied += migrateScopedRoot(QStringLiteral("workspace"), from, to);
    return copied > 0;
}
