/*
 * Reads, creates and edits favourite records, each held as a group of keys in the settings store.
 * A read puts the enciphered keys through decipheredField; creation goes the other way through
 * writeEncipheredFields. Ids and positions come from the order store, and the next id has to be
 * asked for before the new record is written. A name given by a caller passes acceptFavouriteName
 * before it becomes part of a path, except in writeEncipheredFields, which leaves that check to
 * its callers.
 */
#include "settings/FavouriteRecordStore.h"

#include "app/base/Logging.h"
#include "settings/FavouriteFieldCipher.h"
#include "settings/OptionsStore.h"
#include "settings/SettingsNames.h"
#include "settings/StoreGroup.h"
#include "settings/StoredPassword.h"

#include <QUrl>

namespace {

const QString kAutoConnect = QStringLiteral("serv_auto_connect");
const QString kGroup = QStringLiteral("serv_group");

// A case-sensitive substring test, so it accepts a stored bool, whose text is "true", as well as
// the text itself. A missing value, "1" or "TRUE" counts as false.
bool holdsTrue(const QVariant &value)
{
    return value.toString().contains(QLatin1String("true"));
}

} // namespace

FavouriteRecordStore::FavouriteRecordStore(SettingsStore &core, FavouriteOrderStore &order)
    : m_core(core), m_order(order)
{
}

QString FavouriteRecordStore::encrypt_favoris_field(const QString &plain)
{
    return FavouriteFieldCipher::encrypt(plain);
}

QString FavouriteRecordStore::decrypt_favoris_field(const QString &stored, bool &ok)
{
    return FavouriteFieldCipher::decrypt(stored, &ok);
}

// An empty text skips the cipher. The ok flag is dropped here; decrypt_favoris_field is the one
// that hands it to the caller.
QString FavouriteRecordStore::decipheredField(const QString &stored)
{
    bool ok = false;
    return stored.isEmpty() ? QString() : FavouriteFieldCipher::decrypt(stored, &ok);
}

QString FavouriteRecordStore::encodeStoredPassword(const QString &password)
{
    QString stored;
    StoredPassword::encode(password, &stored);
    return stored;
}

QString FavouriteRecordStore::decodeStoredPassword(const QString &stored)
{
    return StoredPassword::decode(stored);
}

FavorisRecord FavouriteRecordStore::get_favoris(const QString &name) const
{
    FavorisRecord record;
    if (!name.contains(QLatin1Char('-')) || name.size() < 2 || !m_core.acceptFavouriteName(name, "get favoris"))
        return record;
    StoreHandle fresh = m_core.freshHandle();
    // Keeps the handle inside the favourite's group until the end of the method, which is why the
    // keys below are bare names.
    StoreGroup favourite(*fresh, m_core.favoritesGroup() + "/" + name);
    const auto text = [&](const char *key) { return fresh->value(QLatin1String(key), QString()).toString(); };
    record.connectionUrl = decipheredField(text("4"));
    record.login = decipheredField(text("1"));
    record.address = decipheredField(text("3"));
    record.label = decipheredField(text("2"));
    record.extra = decipheredField(text("5"));
    record.port = text("serv_port");
    record.https = text("serv_ishttps").contains(QLatin1String("true"));
    // Read as text first so that an empty text can be told from a number: a missing key and an
    // empty text both give -1, "4" gives 4 and "abc" gives 0.
    const QString position = fresh->value("serv_group_position", -1).toString();
    record.groupPosition = position.isEmpty() ? -1 : position.toInt(nullptr, 10);
    record.certificateExpiry = text("serv_ssl_expiration_date");
    // Comes from the stored "0" key, not from the number at the start of the name.
    record.id = m_order.get_favoris_id(name);
    record.autoConnect = is_favoris_auto_connect(name);
    record.name = name;
    return record;
}

// Listing can write to the store, hence no const. The names are read before the renumbering and
// returned as they were read.
QStringList FavouriteRecordStore::get_favoris_names()
{
    const QStringList names = m_core.favouriteNames();
    m_order.renumberWhenIdsMissing(names);
    return names;
}

QStringList FavouriteRecordStore::get_last_favoris() const
{
    const QStringList names = m_core.favouriteNames();
    return names.isEmpty() ? QStringList() : QStringList{names.last()};
}

// Favourites whose label comes out empty are left out, so the result can be shorter than the name
// list and must not be matched to it by index. Records written only by writePlainFields have no
// "2" and add nothing.
QStringList FavouriteRecordStore::get_favoris_labels(const QString &except) const
{
    QStringList labels;
    for (const QString &name : m_core.favouriteNames()) {
        if (!except.isEmpty() && name == except)
            continue;
        const QString label = decipheredField(m_core.favouriteValue(name, "2", QString()).toString());
        if (!label.isEmpty())
            labels << label;
    }
    return labels;
}

QString FavouriteRecordStore::get_favoris_group(const QString &name) const
{
    if (!m_core.acceptFavouriteName(name, "get favoris group"))
        return QString();
    return m_core.favouriteValue(name, kGroup, QString()).toString();
}

// A missing group key reads as an empty text, so an empty group argument counts the favourites
// filed nowhere.
int FavouriteRecordStore::count_favoris_in_group(const QString &group) const
{
    int count = 0;
    for (const QString &name : m_core.favouriteNames())
        count += m_core.favouriteValue(name, kGroup, QString()).toString() == group ? 1 : 0;
    return count;
}

QString FavouriteRecordStore::is_favoris_auto_connect(const QString &name) const
{
    if (!m_core.acceptFavouriteName(name, "is favoris auto connect"))
        return QString();
    return holdsTrue(m_core.favouriteValue(name, kAutoConnect, QStringLiteral("false"))) ? QStringLiteral("true")
                                                                                         : QString();
}

QString FavouriteRecordStore::get_favoris_auto_connect() const
{
    const QStringList names = m_core.favouriteNames();
    // The names hold addresses and logins: the log shows how many there are.
    logMessage("[INFO] Settings ::get_favoris_auto_connect + " + QString::number(names.size()) + " favori(s)");
    // The loop does not stop at a match: if several favourites are marked, the last in store order
    // wins, and with none marked the result is null.
    QString chosen;
    for (const QString &name : names) {
        if (holdsTrue(m_core.favouriteValue(name, kAutoConnect, QStringLiteral("false"))))
            chosen = name;
    }
    return chosen;
}

QString FavouriteRecordStore::get_favoris_qualite() const
{
    const QString scope = OptionsStore::serverScope();
    if (!m_core.hasFavourite(scope))
        return QString();
    return m_core.favouriteValue(scope, "serv_qualite", QString()).toString();
}

void FavouriteRecordStore::writeEncipheredFields(StoreView &handle, const QString &name, int id, const QString &label,
                                                 const QString &address, const QString &login, const QString &url,
                                                 const QString &extra)
{
    // The group ends with this method, so callers that go on with the same handle must give full
    // paths again.
    StoreGroup favourite(handle, m_core.favoritesGroup() + "/" + name);
    handle.setValue("0", id);
    handle.setValue("1", encrypt_favoris_field(login));
    handle.setValue("2", encrypt_favoris_field(label));
    handle.setValue("3", encrypt_favoris_field(address));
    handle.setValue("4", encrypt_favoris_field(url));
    // An empty extra leaves a "5" already in the store as it is; it does not clear it.
    if (!extra.isEmpty())
        handle.setValue("5", encrypt_favoris_field(extra));
}

// Creates an ungrouped favourite: no serv_group is written. With a last id of 7, address "srv" and
// login "user", the record is named "8-srv-user".
void FavouriteRecordStore::add_favoris(const QString &label, const QString &address, const QString &login,
                                       const QString &url, const QString &extra)
{
    const int id = m_order.get_last_favoris_id() + 1;
    const QString name = QString::number(id) + "-" + address + "-" + login;
    if (!m_core.acceptFavouriteName(name, "add favoris"))
        return;
    {
        StoreHandle fresh = m_core.freshHandle();
        writeEncipheredFields(*fresh, name, id, label, address, login, url, extra);
    }
    // A last position of -1 makes the order store patch the ungrouped list first. The position is
    // then asked for again, so that the new favourite goes after the patched ones: a last position
    // of 4 gives 5.
    if (m_order.get_last_group_position(QString()) == -1)
        m_order.patch_group_positions(QString());
    m_core.setFavouriteValue(name, "serv_group_position", m_order.get_last_group_position(QString()) + 1);
}

void FavouriteRecordStore::set_favoris_with_group(const QString &name, const QString &label, const QString &address,
                                                  const QString &login, const QString &url, const QString &group,
                                                  const QString &extra)
{
    if (!m_core.acceptFavouriteName(name, "set favoris with group"))
        return;
    const int id = m_order.get_last_favoris_id() + 1;
    // A favourite that already has an id is left untouched, so this method creates or completes a
    // record but does not replace one.
    if (m_order.get_favoris_id(name) != -1)
        return;
    {
        StoreHandle fresh = m_core.freshHandle();
        writeEncipheredFields(*fresh, name, id, label, address, login, url, extra);
        // A full path, since the favourite's group closed when writeEncipheredFields returned.
        // Only the group is stored, without a position.
        fresh->setValue(m_core.favoritesGroup() + "/" + name + "/" + kGroup, group);
    }
    logMessage("[INFO] Settings ::  set_favoris_with_group +  set position " +
               QString::number(m_order.get_last_group_position(group)) + "in group " + group);
}

// Unlike set_favoris_with_group, this overwrites the fields of an existing record. Id and position
// are stored as given, so keeping them unique is up to the caller; serv_group is not touched.
void FavouriteRecordStore::set_favoris_with_id(int id, const QString &name, const QString &label,
                                               const QString &address, const QString &login, const QString &url,
                                               int position, const QString &extra)
{
    if (!m_core.acceptFavouriteName(name, "set favoris with id"))
        return;
    StoreHandle fresh = m_core.freshHandle();
    writeEncipheredFields(*fresh, name, id, label, address, login, url, extra);
    fresh->setValue(m_core.favoritesGroup() + "/" + name + "/serv_group_position", position);
}

bool FavouriteRecordStore::writePlainFields(const QString &label, const QString &address, const QString &port,
                                            const QString &login, const QString *password, bool https,
                                            const QString &url)
{
    // The name follows from address and login, so a change of either writes another record instead
    // of renaming this one.
    const QString name = address + "-" + login;
    if (!m_core.acceptFavouriteName(name, "set plain favoris"))
        return false;
    // Without the user's key a password cannot be protected: the stored one
    // stays as it is rather than be replaced by an empty or readable form.
    QString protectedPassword;
    // A null password means "keep what is stored" and counts as success. When encode fails, the
    // other fields are still written and the method returns false at the end.
    const bool passwordKept = !password || StoredPassword::encode(*password, &protectedPassword);
    StoreGroup favourite(m_core.store(), m_core.favoritesGroup() + "/" + name);
    m_core.store().setValue("serv_ip", address);
    m_core.store().setValue("serv_port", port);
    m_core.store().setValue("serv_login", login);
    if (password && passwordKept)
        m_core.store().setValue("serv_passwd", protectedPassword);
    m_core.store().setValue("serv_hostname", label);
    m_core.store().setValue("serv_ishttps", https);
    m_core.store().setValue("serv_urlcnx", url);
    return passwordKept;
}

bool FavouriteRecordStore::set_plain_favoris(const QString &label, const QString &address, const QString &port,
                                             const QString &login, const QString &password, bool https,
                                             const QString &url)
{
    return writePlainFields(label, address, port, login, &password, https, url);
}

void FavouriteRecordStore::update_plain_favoris(const QString &label, const QString &address, const QString &port,
                                                const QString &login, bool https, const QString &url)
{
    writePlainFields(label, address, port, login, nullptr, https, url);
}

bool FavouriteRecordStore::set_favoris_label(const QString &name, const QString &label)
{
    if (name.isEmpty() || label.isEmpty())
        return false;
    if (!m_core.acceptFavouriteName(name, "set favoris label") || !m_core.hasFavourite(name)) {
        logText("[WARN] Settings :: set favoris label :: favori introuvable dans le jeu courant");
        return false;
    }
    m_core.setFavouriteValue(name, "2", encrypt_favoris_field(label));
    return true; // false from Settings when the operation's write fails
}

// Moves a favourite to a new host and port by rewriting its address, URL and name. Nothing is
// stored until the checks have passed, so each early return leaves the record unchanged.
QString FavouriteRecordStore::set_favoris_endpoint(const QString &name, const QString &host, const QString &port)
{
    if (name.isEmpty() || host.isEmpty() || !m_core.acceptFavouriteName(name, "set favoris endpoint") ||
        !m_core.hasFavourite(name))
        return QString();
    // Takes the whole record, not just the keys that change, because group, position, password and
    // the rest have to follow it to the new name.
    QMap<QString, QVariant> keys = m_core.favouriteKeys(m_core.store(), m_core.favoritesGroup(), name);
    const QString urlText = decipheredField(keys.value("4").toString());
    if (urlText.isEmpty()) {
        logText("[ERROR] Settings :: set favoris endpoint :: URL d'auto-connexion illisible");
        return QString();
    }
    QUrl url(urlText, QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    // Only host and port are replaced; scheme, user info, path and query of the stored URL stay. A
    // port of -1 removes the port from the URL.
    url.setHost(host, QUrl::DecodedMode);
    url.setPort(port.isEmpty() ? -1 : port.toInt(nullptr, 10));
    const QString address = port.isEmpty() ? host : host + ":" + port;
    const QString login = decipheredField(keys.value("1").toString());
    // Keeps the part before the first dash, the id: "7-old-user" moved to host "srv" and port
    // "8443" becomes "7-srv:8443-user".
    const QString newName = name.section(QLatin1Char('-'), 0, 0) + "-" + address + "-" + login;
    if (!m_core.acceptFavouriteName(newName, "set favoris endpoint"))
        return QString();
    keys.insert("3", encrypt_favoris_field(address));
    keys.insert("4", encrypt_favoris_field(url.toString(QUrl::PrettyDecoded)));
    // Writing onto another favourite's name would mix two records. An unchanged name is not a
    // clash but an update in place.
    if (newName != name && m_core.hasFavourite(newName)) {
        logText("[ERROR] Settings :: set favoris endpoint :: un favori occupe déjà cette adresse");
        return QString();
    }
    {
        StoreGroup favourites(m_core.store(), m_core.favoritesGroup());
        // The copy is complete before the old record goes, so a stop in between leaves two records
        // rather than none. With an unchanged name, the removal would delete what was just
        // written.
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            m_core.store().setValue(newName + "/" + it.key(), it.value());
        if (newName != name)
            m_core.store().remove(name);
    }
    return newName;
}

void FavouriteRecordStore::toggle_favoris_auto_connect(const QString &name)
{
    for (const QString &other : m_core.favouriteNames()) {
        // The other favourites are switched off and the named one is flipped, so at most one stays
        // on. Toggling the one that is on, or a name not in the set, leaves none on.
        const bool on =
            other == name && !holdsTrue(m_core.favouriteValue(other, kAutoConnect, QStringLiteral("false")));
        m_core.setFavouriteValue(other, kAutoConnect, on ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

void FavouriteRecordStore::set_favoris_qualite(const QString &quality)
{
    const QString scope = OptionsStore::serverScope();
    if (m_core.hasFavourite(scope))
        m_core.setFavouriteValue(scope, "serv_qualite", quality);
}

void FavouriteRecordStore::set_favoris_ssl_expiration_date(const QString &name, const QString &date)
{
    if (m_core.acceptFavouriteName(name, "set favoris ssl expiration date") && m_core.hasFavourite(name))
        m_core.setFavouriteValue(name, "serv_ssl_expiration_date", date);
}
