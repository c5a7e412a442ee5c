/*
 * Keeps two numberings of the favourites: an id across the set, under key "0", and a place within
 * a group, under "serv_group_position". Listing a group repairs both before it answers, ids first,
 * and removals renumber the ids when more than one is missing. Placing a favourite always rewrites
 * its whole group: the members are sorted by position, the favourite is inserted, and the
 * positions are written again from 0. Some methods work on a fresh handle and others on the core's
 * own, so a fresh handle is kept in a block where the next step uses the other one.
 */
#include "settings/FavouriteOrderStore.h"

#include "app/base/Logging.h"
#include "settings/SettingsNames.h"
#include "settings/StoreGroup.h"

#include <algorithm>
#include <climits>

namespace {

const QString kId = QStringLiteral("0");
const QString kGroup = QStringLiteral("serv_group");
const QString kPosition = QStringLiteral("serv_group_position");

// A missing key reads as -1, while a stored text that is no number reads as 0.
int readNumber(const StoreView &handle, const QString &key)
{
    return handle.value(key, -1).toInt();
}

} // namespace

FavouriteOrderStore::FavouriteOrderStore(SettingsStore &core) : m_core(core) {}

// The result -1 covers three cases: a refused name, a favourite that does not exist, and one
// without an id.
int FavouriteOrderStore::get_favoris_id(const QString &name) const
{
    if (!m_core.acceptFavouriteName(name, "get favoris id"))
        return -1;
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    if (!fresh->childGroups().contains(name))
        return -1;
    StoreGroup favourite(*fresh, name);
    return fresh->value(kId, QStringLiteral("-1")).toString().toInt(nullptr, 10);
}

int FavouriteOrderStore::get_last_favoris_id() const
{
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    const QStringList names = fresh->childGroups();
    if (names.isEmpty())
        return -1;
    // Starts at 0, so favourites that all lack an id give 0 and the next id is 1; only a set
    // without favourites gives -1 and a next id of 0.
    int highest = 0;
    for (const QString &name : names)
        highest = qMax(highest, readNumber(*fresh, name + "/" + kId));
    return highest;
}

// With an id, tells whether two favourites carry it; with an empty id, whether the set holds a
// repeated id at all. Names without a dash are left out, and a missing id reads as "-1", so two
// favourites without one count as a repeat.
bool FavouriteOrderStore::has_duplicate_favoris_id(const QString &id) const
{
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    int count = 0;
    for (const QString &name : fresh->childGroups()) {
        if (!name.contains(QLatin1Char('-')))
            continue;
        const QString own = fresh->value(name + "/" + kId, QStringLiteral("-1")).toString();
        // Each favourite's own id is put to the same method, which then counts. Ids 0, 2, 2 give
        // one match for 0, then two for 2, which ends the search with true.
        if (id.isEmpty()) {
            if (has_duplicate_favoris_id(own))
                return true;
        } else if (own == id && ++count >= 2) {
            return true;
        }
    }
    return false;
}

// Ids follow the order in which the store lists the names. The names stay as they are, so a
// leading number in a name may differ from the id afterwards.
void FavouriteOrderStore::renumber_favoris_ids()
{
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    int next = 0;
    for (const QString &name : fresh->childGroups())
        fresh->setValue(name + "/" + kId, next++);
}

// One missing id is tolerated and two trigger the renumbering. A name in the list that no longer
// exists counts as missing too, because get_favoris_id() gives -1 for it.
void FavouriteOrderStore::renumberWhenIdsMissing(const QStringList &names)
{
    int missing = 0;
    for (const QString &name : names)
        missing += get_favoris_id(name) == -1 ? 1 : 0;
    if (missing > 1)
        renumber_favoris_ids();
}

void FavouriteOrderStore::set_favoris_id(const QString &name, int id)
{
    logText("[INFO] Settings ::set_favoris_id :: setValue");
    if (m_core.hasFavourite(name))
        m_core.setFavouriteValue(name, kId, id);
}

// Ids count from 0 within this group alone; those of other groups are not looked at.
void FavouriteOrderStore::refresh_favoris_group_id(const QString &group)
{
    logMessage("[INFO] Settings ::refresh_favoris_group_id  : setValue + " + group);
    int next = 0;
    for (const QString &name : m_core.favouriteNames()) {
        if (m_core.favouriteValue(name, kGroup, QString()).toString() == group)
            m_core.setFavouriteValue(name, kId, next++);
    }
}

// The result -1 means that the group has no member or that none has a position, which is the sign
// get_favoris_list_for_group() uses to number it.
int FavouriteOrderStore::get_last_group_position(const QString &group) const
{
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    int highest = -1;
    for (const QString &name : fresh->childGroups()) {
        if (fresh->value(name + "/" + kGroup, QString()).toString() == group)
            highest = qMax(highest, readNumber(*fresh, name + "/" + kPosition));
    }
    return highest;
}

bool FavouriteOrderStore::has_duplicate_group_position(const QString &group) const
{
    QStringList positions;
    for (const QString &name : m_core.favouriteNames()) {
        if (!name.contains(QLatin1Char('-')) || m_core.favouriteValue(name, kGroup, QString()).toString() != group)
            continue;
        // Two members without a position both read as "-1" and count as a duplicate, so the
        // listing numbers them. A single one among numbered members does not.
        const QString position = m_core.favouriteValue(name, kPosition, QStringLiteral("-1")).toString();
        if (position.isEmpty())
            continue;
        if (positions.contains(position))
            return true;
        positions << position;
    }
    return false;
}

QStringList FavouriteOrderStore::namesByPosition(StoreView &handle, const QString &group, const QString &skip) const
{
    StoreGroup favourites(handle, m_core.favoritesGroup());
    QList<QPair<int, QString>> pairs;
    for (const QString &name : handle.childGroups()) {
        if (name == skip || handle.value(name + "/" + kGroup, QString()).toString() != group)
            continue;
        const int position = readNumber(handle, name + "/" + kPosition);
        // Favourites without a position sort last, and the stable sort keeps the store's order
        // among equals. With a at 2, b without one and c at 0, the result is c, a, b.
        pairs.append({position < 0 ? INT_MAX : position, name});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList names;
    for (const auto &pair : pairs)
        names << pair.second;
    return names;
}

// The index in the list becomes the position, which closes gaps and separates duplicates:
// positions 0, 2, 2 become 0, 1, 2.
void FavouriteOrderStore::writePositions(StoreView &handle, const QStringList &names)
{
    StoreGroup favourites(handle, m_core.favoritesGroup());
    for (int i = 0; i < names.size(); ++i)
        handle.setValue(names.at(i) + "/" + kPosition, i);
}

void FavouriteOrderStore::patch_group_positions(const QString &group)
{
    StoreHandle fresh = m_core.freshHandle();
    // Nothing is skipped here, so every member of the group is numbered again.
    writePositions(*fresh, namesByPosition(*fresh, group, QString()));
}

void FavouriteOrderStore::place_favoris_in_group(const QString &group, const QString &name, int position)
{
    // The favourite is left out of the list first, so the position counts among the others. Moving
    // c to 1 in a, b, c gives a, c, b. Members are found by their stored group, so the caller
    // writes that beforehand.
    QStringList names = namesByPosition(m_core.store(), group, name);
    // A position out of range is clamped: -1 puts the favourite first, and one past the end puts
    // it last.
    names.insert(qBound(0, position, int(names.size())), name);
    writePositions(m_core.store(), names);
}

void FavouriteOrderStore::add_favoris_to_group(const QString &name, const QString &group, int position)
{
    logMessage("[INFO] Settings :: add favoris to group :: position " + QString::number(position) + " // " + group);
    if (!m_core.acceptFavouriteName(name, "add favoris to group"))
        return;
    // Taken before anything is written, so that the favourite being added does not raise the
    // number itself.
    const int next = get_last_favoris_id() + 1;
    if (!m_core.hasFavourite(name)) {
        // A given position also serves as the id. With -1 and a highest id of 4, the id becomes 5
        // while the place in the group is 0.
        m_core.setFavouriteValue(name, kId, QString::number(position == -1 ? next : position));
        m_core.setFavouriteValue(name, kGroup, group);
        place_favoris_in_group(group, name, position);
        return;
    }
    logText("[INFO] Settings :: add favoris to group :: le favori existe déjà, re-clé");
    // A name of two parts, such as "host-bob", has no leading id to exchange, so the favourite
    // stays as it is.
    if (name.split(QLatin1Char('-')).size() <= 2)
        return;
    // Only the part before the first dash changes: with 7 as the next id, "3-host-bob" becomes
    // "7-host-bob", and further dashes in the login survive.
    const QString newName = QString::number(next) + "-" + name.section(QLatin1Char('-'), 1);
    {
        // The keys are read before the group is entered, as favouriteKeys() is given the group's
        // path. The block ends this handle before place_favoris_in_group() works on the core's
        // own.
        StoreHandle fresh = m_core.freshHandle();
        const QMap<QString, QVariant> keys = m_core.favouriteKeys(*fresh, m_core.favoritesGroup(), name);
        StoreGroup favourites(*fresh, m_core.favoritesGroup());
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            fresh->setValue(newName + "/" + it.key(), it.value());
        // These come after the copy, which brought along the old id, group and position under the
        // new name.
        fresh->setValue(newName + "/" + kId, QString::number(next));
        fresh->setValue(newName + "/" + kGroup, group);
        fresh->setValue(newName + "/" + kPosition, position);
        fresh->remove(name);
    }
    place_favoris_in_group(group, newName, position);
}

// Moves an existing favourite to another group. The id is only logged; what changes is the group
// and the position.
void FavouriteOrderStore::insert_favoris_id(const QString &name, const QString &group, int id)
{
    logMessage("[INFO] Settings :: insert_favoris_id :: fav name     + " + settingsnames::favouriteLogName(name));
    logMessage("[INFO] Settings :: insert_favoris_id :: fav group    + " + group);
    logMessage("[INFO] Settings :: insert_favoris_id :: fav id       + " + QString::number(id));
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    if (!fresh->childGroups().contains(name))
        return;
    const QString oldGroup = fresh->value(name + "/" + kGroup, QString()).toString();
    // A favourite already in the group is logged as an error and left untouched.
    if (oldGroup == group) {
        logText("[ERROR] Settings :: insert_favoris_id :: modify group failed");
        logMessage("[ERROR] Settings :: insert_favoris_id :: group name  : " + oldGroup);
        logMessage("[ERROR] Settings :: insert_favoris_id :: fav group   : " + group);
        return;
    }
    logMessage("[INFO] Settings :: insert_favoris_id :: modify group " + oldGroup + " to " + group);
    fresh->setValue(name + "/" + kGroup, group);
    fresh->setValue(name + "/" + kPosition, get_last_group_position(group) + 1);
}

// Repairs the numbering before it lists, so this read can write. The names come back in the order
// of the store, not sorted by position.
QStringList FavouriteOrderStore::get_favoris_list_for_group(const QString &group)
{
    renumberWhenIdsMissing(m_core.favouriteNames());
    if (has_duplicate_favoris_id(QString()))
        renumber_favoris_ids();
    const QString patchLine = "[INFO] Settings :: get favoris list for group " + group + " :: patch position";
    // Needed besides the duplicate test below: a lone member without a position is no duplicate,
    // but gives -1 here. For an empty group the patch writes nothing.
    if (get_last_group_position(group) == -1) {
        logMessage(patchLine);
        patch_group_positions(group);
    }
    if (has_duplicate_group_position(group)) {
        logMessage(patchLine);
        patch_group_positions(group);
    }
    QStringList names;
    for (const QString &name : m_core.favouriteNames()) {
        if (m_core.favouriteValue(name, kGroup, QString()).toString() == group)
            names << name;
    }
    return names;
}

// The favourites remain, with an empty group; their positions are not touched.
void FavouriteOrderStore::remove_all_favoris_groups()
{
    m_core.store().remove(m_core.favoriteGroupsGroup());
    for (const QString &name : m_core.favouriteNames())
        m_core.setFavouriteValue(name, kGroup, QString());
}

void FavouriteOrderStore::move_favoris_to_set(const QString &name, const QString &setName)
{
    if (name.isEmpty() || !name.contains(QLatin1Char('-')))
        return;
    if (!m_core.acceptFavouriteName(name, "move favoris to set") ||
        !m_core.acceptPlainName(setName, "move favoris to set"))
        return;
    // The default set has no suffix, so both of its names map to an empty text, which can then be
    // compared with the suffix of the current set.
    const QString target =
        setName == QLatin1String("Default") || setName == settingsnames::kDefaultSetLabel ? QString() : setName;
    if (target == m_core.currentSetSuffix() || !m_core.hasFavourite(name))
        return;
    QMap<QString, QVariant> keys = m_core.favouriteKeys(m_core.store(), m_core.favoritesGroup(), name);
    // Id, group and position are numbered or named per set, so they are not carried over, and
    // neither is the automatic connection flag.
    for (const QString &dropped : {kId, kGroup, kPosition, QStringLiteral("serv_auto_connect")})
        keys.remove(dropped);
    const QString targetGroup = "favoris" + target;
    int next = 0;
    {
        StoreGroup targetFavourites(m_core.store(), targetGroup);
        // The number comes from the leading part of the names, not from the stored ids. Names
        // starting with 0 and 4 give 5, and an empty target set gives 0.
        for (const QString &other : m_core.store().childGroups())
            next = qMax(next, other.section(QLatin1Char('-'), 0, 0).toInt(nullptr, 10) + 1);
        const QString newName = QString::number(next) + "-" + name.section(QLatin1Char('-'), 1);
        StoreGroup moved(m_core.store(), newName);
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            m_core.store().setValue(it.key(), it.value());
        m_core.store().setValue(kId, next);
        m_core.store().setValue(kPosition, next);
    }
    {
        // The source is removed last, once its keys are written to the target set and that set's
        // groups are left.
        StoreGroup favourites(m_core.store(), m_core.favoritesGroup());
        m_core.store().remove(name);
    }
}

void FavouriteOrderStore::remove_favoris(const QString &address, const QString &login)
{
    const QString name = address + "-" + login;
    if (!m_core.acceptFavouriteName(name, "remove favoris"))
        return;
    {
        StoreGroup favourites(m_core.store(), m_core.favoritesGroup());
        m_core.store().remove(name);
    }
    // The names are listed again after the removal, so the favourite just removed does not count
    // as a missing id.
    renumberWhenIdsMissing(m_core.favouriteNames());
}

bool FavouriteOrderStore::remove_favoris_by_name(const QString &name)
{
    const QStringList names = m_core.favouriteNames();
    bool removed = false;
    for (const QString &other : names) {
        if (other != name)
            continue;
        StoreGroup favourites(m_core.store(), m_core.favoritesGroup());
        m_core.store().remove(other);
        removed = true;
    }
    // This list dates from before the removal, so a removed favourite counts as one missing id,
    // and one more without an id is enough to renumber.
    renumberWhenIdsMissing(names);
    return removed;
}

// Removes each favourite that carries the id, not just the first, and tells whether there was one.
bool FavouriteOrderStore::remove_favoris_with_id(const QString &id)
{
    logMessage("[INFO] Settings :: remove favoris with id :: " + id);
    const int wanted = id.toInt(nullptr, 10);
    const QStringList names = m_core.favouriteNames();
    bool removed = false;
    for (const QString &name : names) {
        const int own = get_favoris_id(name);
        logMessage("[INFO] Settings :: remove favoris with id :: list : " + settingsnames::favouriteLogName(name) +
                   " - " + QString::number(own));
        if (own != wanted)
            continue;
        logMessage("[INFO] Settings :: remove favoris with id :: remove " + settingsnames::favouriteLogName(name));
        // Entered for this one removal and left at the end of the pass, so the next pass starts
        // from the top of the store again.
        StoreGroup favourites(m_core.store(), m_core.favoritesGroup());
        m_core.store().remove(name);
        removed = true;
    }
    renumberWhenIdsMissing(names);
    return removed;
}
