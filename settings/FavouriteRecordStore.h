#pragma once

#include "settings/FavorisRecord.h"
#include "settings/FavouriteOrderStore.h"
#include "settings/SettingsStore.h"

// Favourite server records of the current set, one child group of "favoris"
// + set suffix per favourite. Enciphered form: name "id-address-login",
// keys "0" (id) and "1" login, "2" label, "3" address, "4" connection URL,
// "5" extra through the field cipher. Plain form (older records): name
// "address-login", keys "serv_ip", "serv_login", "serv_hostname",
// "serv_urlcnx" in the clear. Both: "serv_passwd" (stored password),
// "serv_port", "serv_ishttps", "serv_group", "serv_group_position",
// "serv_qualite", "serv_auto_connect", "serv_ssl_expiration_date".
// Log lines never show a password, and show favourites by their id only.
class FavouriteRecordStore
{
public:
    FavouriteRecordStore(SettingsStore &core, FavouriteOrderStore &order);
    FavouriteRecordStore(const FavouriteRecordStore &) = delete;
    FavouriteRecordStore &operator=(const FavouriteRecordStore &) = delete;

    FavorisRecord get_favoris(const QString &name) const;
    // Store order; renumbers the set when more than one favourite lacks an id.
    QStringList get_favoris_names();
    QStringList get_last_favoris() const;
    QStringList get_favoris_labels(const QString &except) const;
    QString get_favoris_group(const QString &name) const;
    int count_favoris_in_group(const QString &group) const;
    QString is_favoris_auto_connect(const QString &name) const;
    QString get_favoris_auto_connect() const;
    QString get_favoris_qualite() const;

    void add_favoris(const QString &label, const QString &address, const QString &login, const QString &url,
                     const QString &extra);
    void set_favoris_with_group(const QString &name, const QString &label, const QString &address, const QString &login,
                                const QString &url, const QString &group, const QString &extra);
    void set_favoris_with_id(int id, const QString &name, const QString &label, const QString &address,
                             const QString &login, const QString &url, int position, const QString &extra);
    // False when the record was not written or its password could not be
    // protected (no usable key of this user): the stored password, if any,
    // then stays as it was.
    bool set_plain_favoris(const QString &label, const QString &address, const QString &port, const QString &login,
                           const QString &password, bool https, const QString &url);
    void update_plain_favoris(const QString &label, const QString &address, const QString &port, const QString &login,
                              bool https, const QString &url);
    // Settings answers false also when the operation fails.
    bool set_favoris_label(const QString &name, const QString &label);
    // The new favourite name, or a null text when nothing was changed.
    QString set_favoris_endpoint(const QString &name, const QString &host, const QString &port);
    void toggle_favoris_auto_connect(const QString &name);
    void set_favoris_qualite(const QString &quality);
    void set_favoris_ssl_expiration_date(const QString &name, const QString &date);

    static QString encrypt_favoris_field(const QString &plain);
    static QString decrypt_favoris_field(const QString &stored, bool &ok);
    static QString encodeStoredPassword(const QString &password);
    static QString decodeStoredPassword(const QString &stored);

    // The deciphered text of a stored field; empty when empty or unreadable.
    static QString decipheredField(const QString &stored);
    // Writes "0" to "5" of an enciphered record ("5" only when extra is set).
    void writeEncipheredFields(StoreView &handle, const QString &name, int id, const QString &label,
                               const QString &address, const QString &login, const QString &url, const QString &extra);

private:
    bool writePlainFields(const QString &label, const QString &address, const QString &port, const QString &login,
                          const QString *password, bool https, const QString &url);

    SettingsStore &m_core;
    FavouriteOrderStore &m_order;
};
