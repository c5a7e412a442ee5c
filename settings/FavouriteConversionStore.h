#pragma once

#include "settings/FavouriteOrderStore.h"
#include "settings/FavouriteRecordStore.h"
#include "settings/SettingsStore.h"

#include <QStringList>

// Brings older favourite records up to date as they are read: a plain
// record becomes an enciphered one, a record on a port holding "443"
// without an HTTPS flag becomes an HTTPS favourite; and the three
// whole-record rewrites. The field list: login, password (in clear, never
// logged), address, port, label, HTTPS text, connection URL, group position.
class FavouriteConversionStore
{
public:
    FavouriteConversionStore(SettingsStore &core, FavouriteOrderStore &order, FavouriteRecordStore &records);
    FavouriteConversionStore(const FavouriteConversionStore &) = delete;
    FavouriteConversionStore &operator=(const FavouriteConversionStore &) = delete;

    QStringList set_patch_favoris_encrypt_url(const QString &name);
    QString encrypt_plain_favoris(const QString &name);
    QString set_plain_favoris_https(const QString &name, const QStringList &fields);
    QString replace_plain_favoris_url(const QString &name, const QStringList &fields, const QString &url);
    QString replace_favoris_url(const QString &name, const QStringList &fields, const QString &url);

private:
    // The texts of an older record, password as stored.
    struct PlainRecord
    {
        QString url, login, password, address, port, label, https, group;
    };

    QStringList readFieldList(const QString &name, bool *plain) const;
    PlainRecord readPlainRecord(const QString &name) const;
    // Whether a plain record can become an enciphered one (field key set,
    // something to encipher); logs why not.
    bool convertible(const QString &name) const;
    void convertPlainRecord(const QString &name);
    static QString carriedPassword(const QString &stored);
    // Removes every key of the favourite through the object's handle.
    void clearFavourite(const QString &name);

    SettingsStore &m_core;
    FavouriteOrderStore &m_order;
    FavouriteRecordStore &m_records;
};
