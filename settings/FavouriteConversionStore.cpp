#include "settings/FavouriteConversionStore.h"

#include "app/base/Logging.h"
#include "settings/StoreGroup.h"

namespace {

enum Field { Login, Password, Address, Port, Label, Https, Url, Position, FieldCount };

QString field(const QStringList &fields, Field index)
{
    return fields.value(index);
}

} // namespace

QStringList FavouriteConversionStore::set_patch_favoris_encrypt_url(const QString &name)
{
    if (!name.contains(QLatin1Char('-')) || name.size() < 2 || !acceptFavouriteName(name, "set patch favoris"))
        return {};
    QStringList fields;
    bool plain = false;
    {
        StoreHandle fresh = open_store_handle();
        StoreGroup favourites(*fresh, favoritesGroup());
        const bool exists = fresh->childGroups().contains(name);
        StoreGroup favourite(*fresh, name);
        const auto text = [&](const char *key) { return fresh->value(QLatin1String(key), QString()).toString(); };
        fields.resize(FieldCount);
        fields[Url] = decipheredField(text("4"));
        fields[Login] = decipheredField(text("1"));
        fields[Address] = decipheredField(text("3"));
        fields[Label] = decipheredField(text("2"));
        fields[Password] = decodeStoredPassword(text("serv_passwd"));
        fields[Port] = text("serv_port");
        fields[Https] = text("serv_ishttps");
        fields[Position] = fresh->value("serv_group_position", -1).toString();
        plain = exists && text("1").isEmpty() && text("2").isEmpty() && text("3").isEmpty() && text("4").isEmpty();
    }
    if (plain) {
        logMessage("Settings::set_patch_favoris_encrypt_url :: " + fields[Login] + " / " + fields[Url] + " / " +
                   fields[Address] + " / " + fields[Label]);
        encrypt_plain_favoris(name);
        return set_patch_favoris_encrypt_url(name);
    }
    if (fields[Port].contains(QLatin1String("443")) && fields[Https].isEmpty() && hasFavourite(name)) {
        setFavouriteValue(name, "serv_ishttps", true);
        setFavouriteValue(name, "4", encrypt_favoris_field(QString()));
        return set_patch_favoris_encrypt_url(name);
    }
    return fields;
}

QString FavouriteConversionStore::encrypt_plain_favoris(const QString &name)
{
    QString url, login, password, address, port, label, https, group;
    {
        StoreHandle fresh = open_store_handle();
        StoreGroup favourites(*fresh, favoritesGroup());
        {
            StoreGroup favourite(*fresh, name);
            const auto text = [&](const char *key) { return fresh->value(QLatin1String(key), QString()).toString(); };
            url = text("serv_urlcnx");
            login = text("serv_login");
            password = decodeStoredPassword(text("serv_passwd"));
            address = text("serv_ip");
            port = text("serv_port");
            label = text("serv_hostname");
            https = text("serv_ishttps");
            group = text("serv_group");
        }
        fresh->remove(name);
    }
    set_favoris_with_group(name, label, address, login, url, group, QString());
    if (!password.isEmpty())
        setFavouriteValue(name, "serv_passwd", encodeStoredPassword(password));
    if (!port.isEmpty())
        setFavouriteValue(name, "serv_port", port);
    if (!https.isEmpty())
        setFavouriteValue(name, "serv_ishttps", https.contains(QLatin1String("true")));
    return name;
}

void FavouriteConversionStore::clearFavourite(const QString &name)
{
    StoreGroup favourites(store(), favoritesGroup());
    store().remove(name);
}

QString FavouriteConversionStore::set_plain_favoris_https(const QString &name, const QStringList &fields)
{
    if (!acceptFavouriteName(name, "set plain favoris https"))
        return QString();
    clearFavourite(name);
    set_plain_favoris(field(fields, Label), field(fields, Address), field(fields, Port), field(fields, Login),
                      field(fields, Password), true, QString());
    return field(fields, Address) + "-" + field(fields, Login);
}

QString FavouriteConversionStore::replace_plain_favoris_url(const QString &name, const QStringList &fields,
                                                            const QString &url)
{
    if (!acceptFavouriteName(name, "replace plain favoris url"))
        return QString();
    clearFavourite(name);
    update_plain_favoris(field(fields, Label), field(fields, Address), field(fields, Port), field(fields, Login),
                         field(fields, Https).contains(QLatin1String("true")), url);
    return field(fields, Address) + "-" + field(fields, Login);
}

QString FavouriteConversionStore::replace_favoris_url(const QString &name, const QStringList &fields,
                                                      const QString &url)
{
    if (!acceptFavouriteName(name, "replace favoris url"))
        return QString();
    clearFavourite(name);
    const QString newName = QString::number(get_last_favoris_id() + 1) + "-" + field(fields, Address) + "-" +
                            field(fields, Login);
    add_favoris(field(fields, Label), field(fields, Address), field(fields, Login), url, QString());
    if (hasFavourite(newName))
        setFavouriteValue(newName, "serv_ishttps", field(fields, Https).contains(QLatin1String("true")));
    return newName;
}
