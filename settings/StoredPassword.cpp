/*
 * Converts passwords between plain text and their stored text. Encoding fetches the user's key,
 * seals the UTF-8 bytes with it and puts a marker before the Base64 result; decoding looks at the
 * marker to choose between unsealing and the older reversible form. The key is read from its file
 * on each use and created only when no file exists, so losing or replacing that file makes the
 * passwords sealed with it unreadable.
 */
#include "settings/StoredPassword.h"

#include "app/base/Logging.h"
#include "app/base/UserFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace {

const QString kMarker = QStringLiteral("gcm1:");
constexpr int kKeyBytes = 32;
// The length OpenSSL assumes for GCM, which is why no call sets it; sealed texts are cut apart by
// this size and the tag's.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

// Returns nonce, cipher text and tag in one piece, at least 28 bytes, so an empty result can only
// mean failure. A 5-byte password gives 33 bytes, or 44 Base64 characters.
QByteArray sealGcm(const QByteArray &key, const QByteArray &plain)
{
    // A fresh nonce for each call: GCM loses its protection when one repeats under the same key.
    // The same password therefore gives a different text each time.
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceBytes) != 1)
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    QByteArray body(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    int len = 0;
    int tail = 0;
    // The order matters: the tag can be fetched only after the final step has completed it.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(body), &len, bytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(body) + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        return {};
    return nonce + body + tag;
}

// Empty with *ok false when the text was not sealed with that key.
QByteArray openGcm(const QByteArray &key, const QByteArray &sealed, bool *ok)
{
    *ok = false;
    // Anything shorter cannot hold a nonce and a tag, and the length of body below would be
    // negative.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return {};
    const QByteArray nonce = sealed.left(kNonceBytes);
    const QByteArray body = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray tag = sealed.right(kTagBytes);
    QByteArray plain(body.size(), Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    // The final step compares the tag, so the tag must be set before it. Until that succeeds the
    // bytes in plain are unverified and must not be returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(body), int(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) != 1)
        return {};
    *ok = true;
    return plain;
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than a key is asked for, so that a file that is too long is rejected too,
    // without being read whole.
    const QByteArray key = file.read(kKeyBytes + 1);
    return key.size() == kKeyBytes ? key : QByteArray();
}

// Creates the key file with owner-only permissions from its first byte on.
QByteArray createKeyFile(const QString &path)
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), kKeyBytes) != 1)
        return {};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // NewOnly makes the open fail when the file exists, so a key made meanwhile by another process
    // is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {};
    // A partly written file is removed, because userKey creates a key only when no file is there
    // and would otherwise be stuck with the short one.
    if (file.write(key) != key.size() || !file.flush()) {
        file.remove();
        return {};
    }
    return key;
}

} // namespace

QString StoredPassword::keyFilePath()
{
    return userFolderPath() + "/settings_password.key";
}

QByteArray StoredPassword::userKey()
{
    const QString path = keyFilePath();
    QByteArray key = readKeyFile(path);
    // A file that exists but is unreadable or of the wrong size is left alone: a new key could not
    // open the passwords already sealed.
    if (key.isEmpty() && !QFileInfo::exists(path))
        key = createKeyFile(path);
    if (key.isEmpty())
        key = readKeyFile(path); // created meanwhile by another store object
    if (key.isEmpty())
        logMessage("[ERROR] Settings :: mot de passe :: clé de protection illisible ou impossible à créer : " + path);
    return key;
}

bool StoredPassword::isProtected(const QString &stored)
{
    return stored.startsWith(kMarker);
}

bool StoredPassword::encode(const QString &password, QString *stored)
{
    // An empty password needs no key, so none is created for it.
    if (password.isEmpty()) {
        *stored = QString();
        return true;
    }
    const QByteArray key = userKey();
    const QByteArray sealed = key.isEmpty() ? QByteArray() : sealGcm(key, password.toUtf8());
    if (sealed.isEmpty())
        return false;
    *stored = kMarker + QString::fromLatin1(sealed.toBase64());
    return true;
}

QString StoredPassword::decode(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    if (!isProtected(stored))
        return decodeOlderForm(stored);
    const QByteArray key = userKey();
    bool ok = false;
    // Without a key ok stays false, so the result is empty and the warning is logged. Base64
    // decoding skips invalid characters here; damaged text is caught by the tag check.
    const QByteArray plain =
        key.isEmpty() ? QByteArray() : openGcm(key, QByteArray::fromBase64(stored.mid(kMarker.size()).toLatin1()), &ok);
    if (!ok)
        logText("[WARN] Settings :: mot de passe :: mot de passe enregistré illisible avec la clé de cet utilisateur");
    return QString::fromUtf8(plain);
}

// Undoes the reversal, then the Base64: "=IWY" becomes "YWI=", which is "ab".
QString StoredPassword::decodeOlderForm(const QString &stored)
{
    QString reversed = stored;
    std::reverse(reversed.begin(), reversed.end());
    const QByteArray raw = QByteArray::fromBase64(reversed.toLatin1());
    const qsizetype zero = raw.indexOf('\0');
    // The text ends at the first zero byte, if there is one; bytes after it are dropped.
    return QString::fromUtf8(zero < 0 ? raw : raw.left(zero));
}
