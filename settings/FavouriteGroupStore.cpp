/*
 * Works on the store core's own handle, entering the groups' parent first and then one child group
 * per id. Reads and writes by id check that the child exists before entering it, so an unknown id
 * does not create a group; only add_favoris_group() starts one. The list of set names and the
 * current set name lie apart, under one store-wide group.
 */
#include "settings/FavouriteGroupStore.h"

#include "app/base/Logging.h"
#include "settings/SettingsNames.h"
#include "settings/StoreGroup.h"

namespace {

const QString kGroupName = QStringLiteral("group_name");
const QString kGlobalFavorites = QStringLiteral("global_favorites");
const QString kSetNames = QStringLiteral("global_favorites_groupnames");
const QString kCurrentSet = QStringLiteral("global_favorites_current_groupname");

} // namespace

FavouriteGroupStore::FavouriteGroupStore(SettingsStore &core) : m_core(core) {}

void FavouriteGroupStore::add_favoris_group(const QString &name)
{
    // Computed before the parent group is entered: get_last_favoris_group() enters it on the same
    // handle, and would otherwise look one level too deep. An empty set gives -1, so the first id
    // is 0.
    const QString id = QString::number(get_last_favoris_group() + 1);
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    StoreGroup group(m_core.store(), id);
    m_core.store().setValue(kGroupName, name);
}

int FavouriteGroupStore::get_last_favoris_group() const
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    const QStringList ids = m_core.store().childGroups();
    if (ids.isEmpty())
        return -1;
    int highest = 0;
    for (const QString &id : ids) {
        logMessage("[INFO] Settings ::get_last_favoris_group + " + id);
        // An id that is not a number counts as 0. Ids 0 and 3 give 3, and the next group added
        // becomes 4.
        highest = qMax(highest, id.toInt(nullptr, 10));
    }
    return highest;
}

// The fallback serves two cases, a missing group and an existing group without the key, and the
// caller cannot tell them apart.
QVariant FavouriteGroupStore::groupValue(const QString &id, const QString &key, const QVariant &fallback) const
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    if (!m_core.store().childGroups().contains(id))
        return fallback;
    StoreGroup group(m_core.store(), id);
    return m_core.store().value(key, fallback);
}

void FavouriteGroupStore::setGroupValue(const QString &id, const QString &key, const QVariant &value)
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    // An unknown id is ignored without a log line; writing anyway would start a group that has a
    // colour or a collapsed flag but no name.
    if (!m_core.store().childGroups().contains(id))
        return;
    StoreGroup group(m_core.store(), id);
    m_core.store().setValue(key, value);
}

// A group without a stored name is shown by its id, while an unknown id gives an empty text.
// groupValue() with the id as fallback would return the id in both cases.
QString FavouriteGroupStore::get_favoris_group_name(const QString &id) const
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    if (!m_core.store().childGroups().contains(id))
        return QString();
    StoreGroup group(m_core.store(), id);
    return m_core.store().value(kGroupName, id).toString();
}

bool FavouriteGroupStore::get_favoris_group_collapsed(const QString &id) const
{
    return groupValue(id, QStringLiteral("group_collapsed"), false).toBool();
}

QString FavouriteGroupStore::get_favoris_group_color(const QString &id) const
{
    return groupValue(id, QStringLiteral("group_color"), QString()).toString();
}

QString FavouriteGroupStore::get_favoris_group_id(const QString &name) const
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    QString found;
    // The loop does not stop at the first match, so the last one listed wins. The fallback is
    // empty here, so an unnamed group is not found by the id that get_favoris_group_names() shows
    // for it.
    for (const QString &id : m_core.store().childGroups()) {
        StoreGroup group(m_core.store(), id);
        if (m_core.store().value(kGroupName, QString()).toString() == name)
            found = id;
    }
    return found;
}

QStringList FavouriteGroupStore::get_favoris_group_names() const
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    QStringList names;
    for (const QString &id : m_core.store().childGroups()) {
        StoreGroup group(m_core.store(), id);
        names << m_core.store().value(kGroupName, id).toString();
    }
    return names;
}

void FavouriteGroupStore::set_favoris_group_collapsed(const QString &id, bool collapsed)
{
    setGroupValue(id, QStringLiteral("group_collapsed"), collapsed);
}

void FavouriteGroupStore::set_favoris_group_color(const QString &id, const QString &color)
{
    setGroupValue(id, QStringLiteral("group_color"), color);
}

void FavouriteGroupStore::remove_child(const QString &name)
{
    StoreGroup groups(m_core.store(), m_core.favoriteGroupsGroup());
    // The ids are listed once before the loop, so removing a group does not disturb the walk, and
    // several groups of the same name all go.
    for (const QString &id : m_core.store().childGroups()) {
        const QString groupName = m_core.store().value(id + "/" + kGroupName, QString()).toString();
        if (groupName != name)
            continue;
        logMessage("[INFO] Settings ::remove child + " + name);
        m_core.store().remove(id);
    }
}

QStringList FavouriteGroupStore::get_global_favorites_groupnames() const
{
    StoreGroup global(m_core.store(), kGlobalFavorites);
    QStringList names = m_core.store().value(kSetNames, QStringList()).toStringList();
    // The default label is added to the returned list only and is not written back. Stored names
    // "A" and "B" come back as the default label, "A", "B".
    if (!names.contains(settingsnames::kDefaultSetLabel, Qt::CaseSensitive))
        names.insert(0, settingsnames::kDefaultSetLabel);
    return names;
}

// Replaces the whole stored list; if no name is accepted, an empty list is stored.
void FavouriteGroupStore::set_global_favorites_groupnames(const QStringList &names)
{
    QStringList accepted;
    for (const QString &name : names) {
        if (m_core.acceptPlainName(name, "set global favorites groupnames"))
            accepted << name;
    }
    StoreGroup global(m_core.store(), kGlobalFavorites);
    m_core.store().setValue(kSetNames, accepted);
}

QString FavouriteGroupStore::get_global_favorites_current_groupname() const
{
    StoreGroup global(m_core.store(), kGlobalFavorites);
    return m_core.store().value(kCurrentSet, QString()).toString();
}

void FavouriteGroupStore::set_global_favorites_current_groupname(const QString &name)
{
    if (!m_core.acceptPlainName(name, "set global favorites current groupname"))
        return;
    StoreGroup global(m_core.store(), kGlobalFavorites);
    m_core.store().setValue(kCurrentSet, name);
}

QString FavouriteGroupStore::normalize_group_label(const QString &label)
{
    // Tested first, so a label holding both texts gives the empty suffix. The match is on a part
    // of the label, so extra text around it does not matter.
    if (label.contains(settingsnames::kDefaultSetLabel))
        return QString();
    if (label.contains(QLatin1String("Tous les groupes")))
        return QStringLiteral("all");
    return label;
}
