/*
 * Packs a plain text in fixed steps: compress if allowed, put the checksum or digest in front,
 * then a random byte, and chain the whole body with the key; decryption undoes the steps in
 * reverse. The checksum or digest covers the payload after compression, so damage it detects stops
 * the work before anything is inflated. The text overloads only convert between QString, UTF-8 and
 * Base64 around the two QByteArray workers. Each encryption or decryption rewrites m_lastError, so
 * it has to be read before the next one.
 */
#include "recordings/format/StringCipher.h"

#include "app/base/DeploymentSettings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

constexpr char kVersion = 3;
constexpr char kFlagCompressed = 0x01;
constexpr char kFlagChecksum = 0x02;
constexpr char kFlagHash = 0x04;
constexpr int kChecksumSize = 2;
constexpr int kHashSize = 20;

QByteArray checksumField(const QByteArray &data)
{
    QByteArray field(kChecksumSize, '\0');
    qToBigEndian<quint16>(qChecksum(data), field.data());
    return field;
}

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// qCompress form: 4-byte big-endian length, then a zlib stream. An empty
// result is right only when the stored length says the data was empty. The
// length is outside input and qUncompress allocates it before it inflates
// anything: a few bytes could ask for 4 GiB, so larger lengths are refused
// first, and a stream that inflates to another length than it declares is
// no payload of ours.
bool uncompress(const QByteArray &payload, QByteArray *out)
{
    out->clear();
    if (payload.size() < 4)
        return false;
    const quint32 declared = qFromBigEndian<quint32>(payload.constData());
    if (declared > quint32(StringCipher::kMaxPlainBytes))
        return false;
    if (declared == 0)
        return true;
    *out = qUncompress(payload);
    // qUncompress returns an empty array on failure, and declared is above zero here, so a damaged
    // stream fails this comparison too.
    return out->size() == qsizetype(declared);
}

} // namespace

StringCipher::StringCipher(quint64 key)
{
    setKey(key);
}

StringCipher StringCipher::fromDeploymentSettings(const QString &settingKey)
{
    const QByteArray bytes = DeploymentSettings::hexValue(settingKey);
    if (bytes.size() != 8)
        return StringCipher();
    // The setting's first byte becomes the key's most significant one: "0102030405060708" gives
    // 0x0102030405060708, and splitKey then puts 0x08 first in m_keyBytes.
    return StringCipher(qFromBigEndian<quint64>(bytes.constData()));
}

void StringCipher::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

void StringCipher::splitKey()
{
    m_keyBytes.resize(8);
    for (int i = 0; i < 8; ++i)
        m_keyBytes[i] = char((m_key >> (8 * i)) & 0xff);
}

QByteArray StringCipher::encryptBytes(const QByteArray &plain)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return {};
    }
    QByteArray data = plain;
    char flags = 0;
    // Beyond the bound a compressed payload would not decrypt: stored as it
    // is.
    const bool compressible = plain.size() <= kMaxPlainBytes;
    if (compressible && m_compression == CompressionAlways) {
        data = qCompress(data, 9);
        flags |= kFlagCompressed;
    } else if (compressible && m_compression == CompressionAuto) {
        const QByteArray compressed = qCompress(data, 9);
        // Short texts can grow under compression, which adds a length field and a zlib header, so
        // the smaller form is kept and the flag tells decryptBytes which one it was.
        if (compressed.size() < data.size()) {
            data = compressed;
            flags |= kFlagCompressed;
        }
    }

    QByteArray protection;
    if (m_protection == ProtectionChecksum) {
        protection = checksumField(data);
        flags |= kFlagChecksum;
    } else if (m_protection == ProtectionHash) {
        protection = sha1(data);
        flags |= kFlagHash;
    }

    QByteArray body;
    body.reserve(1 + protection.size() + data.size());
    // Each cipher byte depends on the one before, so this byte changes all that follow: the same
    // text under the same key has 256 possible cipher texts.
    body.append(char(QRandomGenerator::global()->generate() & 0xff));
    body.append(protection);
    body.append(data);

    // previous is the last cipher byte, zero at the start. With key bytes 0x08, 0x07 the body
    // 0x10, 0x41 becomes 0x18 (0x10 ^ 0x08), then 0x5E (0x41 ^ 0x07 ^ 0x18).
    char previous = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = char(body[i] ^ m_keyBytes[i % 8] ^ previous);
        previous = body[i];
    }

    m_lastError = ErrorNoError;
    return QByteArray(1, kVersion) + QByteArray(1, flags) + body;
}

QByteArray StringCipher::encryptBytes(const QString &plain)
{
    return encryptBytes(plain.toUtf8());
}

QString StringCipher::encryptText(const QString &plain)
{
    return encryptText(plain.toUtf8());
}

QString StringCipher::encryptText(const QByteArray &plain)
{
    // Stored fields read an empty cipher text as an empty value: an empty
    // text stays empty.
    if (plain.isEmpty()) {
        m_lastError = ErrorNoError;
        return QString();
    }
    return QString::fromLatin1(encryptBytes(plain).toBase64());
}

QByteArray StringCipher::decryptBytes(const QByteArray &cipher)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return {};
    }
    // The smallest cipher text is version, flags and the random byte.
    if (cipher.size() < 3 || cipher.at(0) != kVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning("Invalid version or not a cyphertext.");
        return {};
    }
    const char flags = cipher.at(1);
    QByteArray body = cipher.mid(2);
    char previous = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // The chain runs over cipher bytes, so this one is kept before it is overwritten: 0x5E ^
        // 0x07 ^ 0x18 gives 0x41 back.
        const char ciphered = body[i];
        body[i] = char(body[i] ^ m_keyBytes[i % 8] ^ previous);
        previous = ciphered;
    }
    body.remove(0, 1);

    bool intact = true;
    // encryptBytes sets at most one of the two protection flags; with neither, intact stays true.
    if (flags & kFlagChecksum) {
        intact = body.size() >= kChecksumSize;
        if (intact) {
            const quint16 stored = qFromBigEndian<quint16>(body.constData());
            body.remove(0, kChecksumSize);
            intact = stored == qChecksum(body);
        }
    } else if (flags & kFlagHash) {
        intact = body.size() >= kHashSize;
        if (intact) {
            const QByteArray stored = body.left(kHashSize);
            body.remove(0, kHashSize);
            intact = stored == sha1(body);
        }
    }
    if (intact && (flags & kFlagCompressed)) {
        QByteArray plain;
        intact = uncompress(body, &plain);
        body = plain;
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        return {};
    }
    m_lastError = ErrorNoError;
    return body;
}

QByteArray StringCipher::decryptBytes(const QString &base64)
{
    // fromBase64 skips invalid characters and reports nothing, so a wrong text is judged only by
    // the checks of the other overload.
    return decryptBytes(QByteArray::fromBase64(base64.toLatin1()));
}

QString StringCipher::decryptText(const QString &base64)
{
    return QString::fromUtf8(decryptBytes(base64));
}

QString StringCipher::decryptText(const QByteArray &cipher)
{
    return QString::fromUtf8(decryptBytes(cipher));
}
