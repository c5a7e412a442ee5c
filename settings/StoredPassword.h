#pragma once

#include <QByteArray>
#include <QString>

// The stored form of a favourite's password ("serv_passwd").
//
// New passwords are kept as "gcm1:" + Base64 of nonce (12 bytes), AES-256-GCM
// cipher text and tag (16 bytes), under a random key of this user kept in
// the per-user folder ("settings_password.key", readable by its owner only,
// created on first use). The older form, the reversed Base64 text of the
// password's UTF-8 bytes, has no ":" and stays readable.
// Passwords never reach the log.
class StoredPassword
{
public:
    // The protected form in *stored; false, *stored untouched, when the
    // user's key cannot be had (the key file cannot be read or created).
    static bool encode(const QString &password, QString *stored);
    // The password from either form; empty when it does not decode.
    static QString decode(const QString &stored);
    static bool isProtected(const QString &stored);
    static QString keyFilePath();

private:
    static QString decodeOlderForm(const QString &stored);
    // The user's key, created when missing; empty when it cannot be had.
    static QByteArray userKey();
};
