/*
 * Finds favourites whose keys "1" to "4" are all empty, writes them again in enciphered form under
 * the same name, and rewrites whole records from a field list. A conversion runs in a fixed order:
 * convertible() decides, convertPlainRecord() reads the old texts into memory, removes the record
 * and writes it anew. convertPlainRecord() makes no check itself, so convertible() has to come
 * first. The rewrites take their fields in the order set_patch_favoris_encrypt_url() returns them,
 * clear the old record, and hand back the name under which they look for the new one.
 */
#include "settings/FavouriteConversionStore.h"

#include "app/base/Logging.h"
#include "settings/FavouriteFieldCipher.h"
#include "settings/SettingsNames.h"
#include "settings/StoreGroup.h"
#include "settings/StoredPassword.h"

namespace {

// Indexes into the field list that callers receive and pass back to the rewrites, so a change of
// order here changes what those callers read and send. FieldCount is the length of the list, not a
// field.
enum Field { Login, Password, Address, Port, Label, Https, Url, Position, FieldCount };

// A list shorter than FieldCount gives an empty text for the absent entries, because value()
// accepts an index past the end.
QString field(const QStringList &fields, Field index)
{
    return fields.value(index);
}

} // namespace

FavouriteConversionStore::FavouriteConversionStore(SettingsStore &core, FavouriteOrderStore &order,
                                                   FavouriteRecordStore &records)
    : m_core(core), m_order(order), m_records(records)
{
}

// A missing favourite yields empty stored texts and position "-1", with *plain false, so it is not
// taken for a record to convert.
QStringList FavouriteConversionStore::readFieldList(const QString &name, bool *plain) const
{
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourites(*fresh, m_core.favoritesGroup());
    // Looked up before the favourite's own group is entered, since childGroups() lists the
    // children of the group that is current.
    const bool exists = fresh->childGroups().contains(name);
    StoreGroup favourite(*fresh, name);
    const auto text = [&](const char *key) { return fresh->value(QLatin1String(key), QString()).toString(); };
    QStringList fields;
    fields.resize(FieldCount);
    fields[Url] = m_records.decipheredField(text("4"));
    fields[Login] = m_records.decipheredField(text("1"));
    fields[Address] = m_records.decipheredField(text("3"));
    fields[Label] = m_records.decipheredField(text("2"));
    fields[Password] = FavouriteRecordStore::decodeStoredPassword(text("serv_passwd"));
    fields[Port] = text("serv_port");
    fields[Https] = text("serv_ishttps");
    fields[Position] = fresh->value("serv_group_position", -1).toString();
    *plain = exists && text("1").isEmpty() && text("2").isEmpty() && text("3").isEmpty() && text("4").isEmpty();
    return fields;
}

// Returns an empty list for a name without a dash or one the core refuses. A call that only reads
// can still write, once for the conversion and once for the HTTPS flag, and the list is read again
// after each write.
QStringList FavouriteConversionStore::set_patch_favoris_encrypt_url(const QString &name)
{
    if (!name.contains(QLatin1Char('-')) || name.size() < 2 || !m_core.acceptFavouriteName(name, "set patch favoris"))
        return {};
    // Converted and marked at most once per call: a record that stays plain
    // (nothing to encipher, no field key) is returned as it is.
    bool plain = false;
    QStringList fields = readFieldList(name, &plain);
    if (plain && convertible(name)) {
        logMessage("Settings::set_patch_favoris_encrypt_url :: " + fields[Login] + " / " + fields[Url] + " / " +
                   fields[Address] + " / " + fields[Label]);
        convertPlainRecord(name);
        fields = readFieldList(name, &plain);
    }
    // The test is for "443" anywhere in the port text, so "8443" matches as well as "443". Writing
    // the flag makes the HTTPS text non-empty, which keeps later calls out of this branch.
    if (fields[Port].contains(QLatin1String("443")) && fields[Https].isEmpty() && m_core.hasFavourite(name)) {
        m_core.setFavouriteValue(name, "serv_ishttps", true);
        m_core.setFavouriteValue(name, "4", m_records.encrypt_favoris_field(QString()));
        fields = readFieldList(name, &plain);
    }
    return fields;
}

// The name comes back whether or not the record was converted; convertible() logs the reason when
// it was not.
QString FavouriteConversionStore::encrypt_plain_favoris(const QString &name)
{
    if (convertible(name))
        convertPlainRecord(name);
    return name;
}

FavouriteConversionStore::PlainRecord FavouriteConversionStore::readPlainRecord(const QString &name) const
{
    StoreHandle fresh = m_core.freshHandle();
    StoreGroup favourite(*fresh, m_core.favoritesGroup() + "/" + name);
    const auto text = [&](const char *key) { return fresh->value(QLatin1String(key), QString()).toString(); };
    // The order follows the members of PlainRecord: url, login, password, address, port, label,
    // https, group. All are QString, so a swapped pair would still compile.
    return {text("serv_urlcnx"), text("serv_login"),    text("serv_passwd"),  text("serv_ip"),
            text("serv_port"),   text("serv_hostname"), text("serv_ishttps"), text("serv_group")};
}

// The key is tested before anything is removed: without it the texts would encipher to nothing,
// and the conversion would replace a readable record with an empty one.
bool FavouriteConversionStore::convertible(const QString &name) const
{
    const QString shown = settingsnames::favouriteLogName(name);
    if (!FavouriteFieldCipher::usable()) {
        logMessage(
            "[WARN] Settings :: conversion :: clé de chiffrement des favoris absente (settings/favorite_field_key), favori laissé sous sa forme ancienne : " +
            shown);
        return false;
    }
    const PlainRecord plain = readPlainRecord(name);
    // A password, port or group alone does not count as something to encipher.
    if (plain.url.isEmpty() && plain.login.isEmpty() && plain.address.isEmpty() && plain.label.isEmpty()) {
        logMessage(
            "[WARN] Settings :: conversion :: favori ancien sans adresse, identifiant, libellé ni URL, laissé tel quel : " +
            shown);
        return false;
    }
    return true;
}

// A protected password stays as it was stored (it may be bound to a key
// this run cannot use); an older one moves to the protected form when the
// user's key can be had, else it stays readable as it was.
QString FavouriteConversionStore::carriedPassword(const QString &stored)
{
    if (stored.isEmpty() || StoredPassword::isProtected(stored))
        return stored;
    const QString clear = FavouriteRecordStore::decodeStoredPassword(stored);
    QString sealed;
    // A password that decodes to nothing or cannot be sealed is handed back as stored, so the
    // conversion does not drop it.
    if (clear.isEmpty() || !StoredPassword::encode(clear, &sealed))
        return stored;
    return sealed;
}

void FavouriteConversionStore::convertPlainRecord(const QString &name)
{
    // Taken into memory first, because the remove below deletes the keys these texts come from.
    const PlainRecord plain = readPlainRecord(name);
    // The next id as if the record were already gone, which it is below.
    int highest = -1;
    // Other favourites with ids 0 and 4 give 4, so the record gets 5. With no other favourite
    // highest stays -1 and the id is 0; a single other one without an id counts as 0 and gives 1.
    for (const QString &other : m_core.favouriteNames()) {
        if (other != name)
            highest = qMax(qMax(highest, 0), m_core.favouriteValue(other, "0", -1).toInt());
    }
    {
        // This block bounds the life of the handle, which ends before get_last_group_position()
        // opens its own for the log line.
        StoreHandle fresh = m_core.freshHandle();
        {
            // The group is left again before the handle is passed on, since the full path used
            // further down starts from the top of the store. The remove takes every key, including
            // ones PlainRecord does not hold, such as serv_group_position.
            StoreGroup favourites(*fresh, m_core.favoritesGroup());
            fresh->remove(name);
        }
        m_records.writeEncipheredFields(*fresh, name, highest + 1, plain.label, plain.address, plain.login, plain.url,
                                        QString());
        StoreGroup favourite(*fresh, m_core.favoritesGroup() + "/" + name);
        fresh->setValue("serv_group", plain.group);
        const QString password = carriedPassword(plain.password);
        if (!password.isEmpty())
            fresh->setValue("serv_passwd", password);
        if (!plain.port.isEmpty())
            fresh->setValue("serv_port", plain.port);
        // Stored as a boolean: a text holding "true" gives true, another non-empty text false. An
        // empty text leaves the key out, so the port rule of set_patch_favoris_encrypt_url() can
        // still apply to the record.
        if (!plain.https.isEmpty())
            fresh->setValue("serv_ishttps", plain.https.contains(QLatin1String("true")));
    }
    logMessage("[INFO] Settings ::  set_favoris_with_group +  set position " +
               QString::number(m_order.get_last_group_position(plain.group)) + "in group " + plain.group);
}

void FavouriteConversionStore::clearFavourite(const QString &name)
{
    StoreGroup favourites(m_core.store(), m_core.favoritesGroup());
    m_core.store().remove(name);
}

QString FavouriteConversionStore::set_plain_favoris_https(const QString &name, const QStringList &fields)
{
    if (!m_core.acceptFavouriteName(name, "set plain favoris https"))
        return QString();
    // Read before clearFavourite() deletes it, as the fallback for a password that is not kept.
    const QString stored =
        m_core.hasFavourite(name) ? m_core.favouriteValue(name, "serv_passwd", QString()).toString() : QString();
    clearFavourite(name);
    // Address "host" and login "bob" give "host-bob", with no leading id.
    const QString newName = field(fields, Address) + "-" + field(fields, Login);
    const bool kept = m_records.set_plain_favoris(field(fields, Label), field(fields, Address), field(fields, Port),
                                                  field(fields, Login), field(fields, Password), true, QString());
    // A password that could not be protected: the one stored stays.
    if (!kept && !stored.isEmpty() && m_core.hasFavourite(newName))
        m_core.setFavouriteValue(newName, "serv_passwd", stored);
    return newName;
}

QString FavouriteConversionStore::replace_plain_favoris_url(const QString &name, const QStringList &fields,
                                                            const QString &url)
{
    if (!m_core.acceptFavouriteName(name, "replace plain favoris url"))
        return QString();
    clearFavourite(name);
    m_records.update_plain_favoris(field(fields, Label), field(fields, Address), field(fields, Port),
                                   field(fields, Login), field(fields, Https).contains(QLatin1String("true")), url);
    return field(fields, Address) + "-" + field(fields, Login);
}

QString FavouriteConversionStore::replace_favoris_url(const QString &name, const QStringList &fields,
                                                      const QString &url)
{
    if (!m_core.acceptFavouriteName(name, "replace favoris url"))
        return QString();
    clearFavourite(name);
    // The id is worked out after the old record is gone and before the new one is added, so
    // neither counts. With 4 as the highest id left, the name is "5-host-bob"; with no favourite
    // left it is "0-host-bob".
    const QString newName =
        QString::number(m_order.get_last_favoris_id() + 1) + "-" + field(fields, Address) + "-" + field(fields, Login);
    m_records.add_favoris(field(fields, Label), field(fields, Address), field(fields, Login), url, QString());
    // The flag is written only if a record exists under the predicted name; otherwise setting it
    // could start a record holding nothing else.
    if (m_core.hasFavourite(newName))
        m_core.setFavouriteValue(newName, "serv_ishttps", field(fields, Https).contains(QLatin1String("true")));
    return newName;
}
