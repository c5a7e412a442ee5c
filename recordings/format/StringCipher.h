#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Short texts to printable cipher texts and back under a 64-bit key: a XOR
// chain over the key's eight bytes started by a random byte, optionally
// compressed (qCompress, level 9), protected by a CRC-16 or a SHA-1 digest,
// carried as Base64. Obfuscation of stored values, not strong encryption.
//
// Cipher bytes: version (3), flags (1 compressed, 2 CRC-16, 4 SHA-1), then
// the chained body: random byte, protection (2 or 20 bytes, or none),
// payload.
//
// After every call lastError() tells what happened; an empty result alone
// does not tell an error from an empty plain text. An input too short to be
// a cipher text is ErrorUnknownVersion, a payload that does not decompress
// (or declares more than kMaxPlainBytes) ErrorIntegrityFailed. One thread at a time per instance.
class StringCipher
{
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum ProtectionMode { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    enum CipherError { ErrorNoError = 0, ErrorNoKeySet = 1, ErrorUnknownVersion = 2, ErrorIntegrityFailed = 3 };

    // Largest plain text a compressed payload may declare: stored values
    // are short texts, and the declared length is allocated before the
    // payload is inflated. Longer texts are never compressed.
    static constexpr qsizetype kMaxPlainBytes = 4 * 1024 * 1024;

    StringCipher() = default;
    explicit StringCipher(quint64 key);

    // A cipher keyed with the deployment setting "cipher/string_key" (16
    // hexadecimal characters); without a valid setting a cipher without a
    // key, which refuses both directions.
    // Another setting of the same form may be named.
    static StringCipher fromDeploymentSettings(const QString &settingKey = QStringLiteral("cipher/string_key"));

    void setKey(quint64 key);
    quint64 key() const { return m_key; }

    CompressionMode compressionMode() const { return m_compression; }
    void setCompressionMode(CompressionMode mode) { m_compression = mode; }
    ProtectionMode protectionMode() const { return m_protection; }
    void setProtectionMode(ProtectionMode mode) { m_protection = mode; }
    CipherError lastError() const { return m_lastError; }

    QByteArray encryptBytes(const QByteArray &plain);
    QByteArray encryptBytes(const QString &plain);
    // An empty plain text gives an empty text.
    QString encryptText(const QString &plain);
    QString encryptText(const QByteArray &plain);

    QByteArray decryptBytes(const QByteArray &cipher);
    QByteArray decryptBytes(const QString &base64);
    QString decryptText(const QString &base64);
    QString decryptText(const QByteArray &cipher);

private:
    void splitKey();

    quint64 m_key = 0;
    QByteArray m_keyBytes; // 8 bytes, least significant first; empty: no key
    CompressionMode m_compression = CompressionAuto;
    ProtectionMode m_protection = ProtectionChecksum;
    CipherError m_lastError = ErrorNoError;
};
