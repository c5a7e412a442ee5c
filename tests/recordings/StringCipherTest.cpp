/*
 * Checks the string cipher from two sides: against itself, by round trips in its modes, and
 * against cipher bytes that handMade() builds independently, so that a mistake made alike in
 * encrypting and decrypting still shows. Failing input gives an empty result, just as an empty
 * plain text does, so the tests read lastError() after the call to tell the two apart. The last
 * test takes the key from deployment settings, which it writes to a temporary directory and resets
 * at its end.
 */
#include "recordings/format/StringCipher.h"

#include "app/base/DeploymentSettings.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <QSet>

#include <gtest/gtest.h>

namespace {

// The eight bytes all differ, so taking them in another order changes the result.
constexpr quint64 kKey = 0x0712233445566741ULL;

// Cipher bytes built from the format alone: version 3, flags, then the body
// (random byte, protection, payload) XOR-chained with the key bytes, least
// significant byte of the key first.
QByteArray handMade(quint64 key, char flags, const QByteArray &bodyPlain)
{
    // The parameter stays plain; the copy is enciphered in place, front to back.
    QByteArray body = bodyPlain;
    char previous = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // The chain runs over cipher bytes, not plain ones. With kKey a first plain byte 0x5a
        // becomes 0x5a ^ 0x41 = 0x1b, and the second is then XORed with key byte 0x67 and with
        // that 0x1b.
        body[i] = char(body[i] ^ char((key >> (8 * (i % 8))) & 0xff) ^ previous);
        previous = body[i];
    }
    // Version and flags stay outside the chain, readable without the key. In the flags, 1 stands
    // for compressed, 2 for a checksum and 4 for a digest, so 3 is a compressed payload with a
    // checksum.
    return QByteArray(1, 3) + QByteArray(1, flags) + body;
}

// The checksum covers the payload as stored: for a compressed one, the compressed bytes with their
// length prefix.
QByteArray crc(const QByteArray &data)
{
    QByteArray out(2, '\0');
    // The high byte comes first, whatever the byte order of the machine.
    qToBigEndian<quint16>(qChecksum(data), out.data());
    return out;
}

} // namespace

TEST(StringCipher, RoundTripsInEveryMode)
{
    // The empty text has no cipher text: EmptyTextGivesAnEmptyCipherText.
    const QString texts[] = {"mot de passe", "Entrée: ünïcødé ✓", QString(500, 'a')};
    for (auto compression :
         {StringCipher::CompressionAuto, StringCipher::CompressionAlways, StringCipher::CompressionNever}) {
        for (auto protection :
             {StringCipher::ProtectionNone, StringCipher::ProtectionChecksum, StringCipher::ProtectionHash}) {
            // A new object for each pair of modes, so no setting carries over from the pair
            // before.
            StringCipher c(kKey);
            c.setCompressionMode(compression);
            c.setProtectionMode(protection);
            for (const QString &text : texts) {
                SCOPED_TRACE(QString("%1/%2/%3").arg(compression).arg(protection).arg(text.left(8)).toStdString());
                const QString cipher = c.encryptText(text);
                // Encryption's own error is checked first, because the decryption below sets the
                // last error again.
                EXPECT_EQ(c.lastError(), StringCipher::ErrorNoError);
                EXPECT_EQ(c.decryptText(cipher), text);
                EXPECT_EQ(c.lastError(), StringCipher::ErrorNoError);
            }
        }
    }
}

TEST(StringCipher, DefaultModesAndTheRandomFirstByte)
{
    StringCipher c(kKey);
    const QString a = c.encryptText(QString("secret"));
    const QString b = c.encryptText(QString("secret"));
    // One random byte: two texts may agree by chance, eight hardly.
    QSet<QString> texts{a, b};
    for (int i = 0; i < 6; ++i)
        texts.insert(c.encryptText(QString("secret")));
    // The set drops duplicates, so one differing text among the eight is enough.
    EXPECT_GT(texts.size(), 1);
    EXPECT_EQ(c.decryptText(a), "secret");
    EXPECT_EQ(c.decryptText(b), "secret");

    EXPECT_EQ(QByteArray::fromBase64(a.toLatin1()).at(1), 2); // short: checksum only
    EXPECT_EQ(c.encryptBytes(QByteArray(400, 'z')).at(1), 3); // repetitive: compressed too

    const QByteArray empty = c.encryptBytes(QByteArray());
    // Version, flags, the random byte and two checksum bytes: 1 + 1 + 1 + 2 = 5, with no payload.
    EXPECT_EQ(empty.size(), 5);
    EXPECT_TRUE(c.decryptBytes(empty).isEmpty());
    EXPECT_EQ(c.lastError(), StringCipher::ErrorNoError);
}

TEST(StringCipher, KeyBytesAndChainMatchTheFormat)
{
    // Key byte 0 is 0x41, key byte 7 is 0x07; nine bytes wrap around the key.
    const QByteArray payload = "ABCDEFGHI";
    StringCipher c(kKey);
    // The body is 1 + 2 + 9 = 12 bytes long, so its last four use key bytes 0 to 3 again.
    EXPECT_EQ(c.decryptBytes(handMade(kKey, 2, "\x5a" + crc(payload) + payload)), payload);
    EXPECT_EQ(c.lastError(), StringCipher::ErrorNoError);
    // With flags 0 the payload follows the random byte directly.
    EXPECT_EQ(c.decryptBytes(handMade(kKey, 0, QByteArray(1, 0) + payload)), payload);

    const QByteArray mine = c.encryptBytes(payload);
    // The same key with its lowest and highest bytes exchanged. An uncompressed body of 1 + 2 + 10
    // bytes uses those two at offsets 0, 7 and 8. Offset 0 is the random byte, so the damage the
    // checksum can see is in payload bytes 4 and 5.
    StringCipher swapped(0x4112233445566707ULL);
    int failures = 0;
    for (int i = 0; i < 10; ++i) {
        swapped.decryptBytes(c.encryptBytes(payload + QByteArray::number(i)));
        failures += swapped.lastError() == StringCipher::ErrorIntegrityFailed;
    }
    EXPECT_GE(failures, 9); // a CRC-16 may match by chance, rarely
    // Made before the ten other encryptions: decrypting depends on the key and the bytes, not on
    // what the object did last.
    EXPECT_EQ(c.decryptBytes(mine), payload);
}

TEST(StringCipher, FailuresAreReportedNotEmptySuccesses)
{
    StringCipher c(kKey);
    struct Case
    {
        const char *name;
        QByteArray cipher;
        StringCipher::CipherError error;
        // The version message belongs to bytes without a usable header; a failed integrity check
        // is reported through lastError() without it.
        bool warns;
    };
    // The explicit length keeps the leading zero bytes. They declare 16 plain bytes, well within
    // the bound, so it is the inflating that fails.
    const QByteArray corrupt = QByteArray("\x00\x00\x00\x10", 4) + "not a zlib stream";
    // Each row fails for one reason: the payload that does not decompress carries a right
    // checksum, for example. The last row is the counterpart, a success whose plain text really is
    // empty.
    const std::vector<Case> cases = {
        {"wrong version", QByteArray("\x02\x02\x10\x20\x30", 5), StringCipher::ErrorUnknownVersion, true},
        {"two bytes", QByteArray("\x03\x02", 2), StringCipher::ErrorUnknownVersion, true},
        {"nothing", QByteArray(), StringCipher::ErrorUnknownVersion, true},
        {"checksum missing", handMade(kKey, 2, "\x01\x02"), StringCipher::ErrorIntegrityFailed, false},
        {"digest too short", handMade(kKey, 4, QByteArray(10, 'd')), StringCipher::ErrorIntegrityFailed, false},
        {"checksum wrong", handMade(kKey, 2, "\x01" + crc("abc") + "abd"), StringCipher::ErrorIntegrityFailed, false},
        {"payload does not decompress", handMade(kKey, 3, "\x01" + crc(corrupt) + corrupt),
         StringCipher::ErrorIntegrityFailed, false},
        {"compressed empty text", handMade(kKey, 1, "\x01" + qCompress(QByteArray(), 9)), StringCipher::ErrorNoError,
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        c.encryptBytes(QByteArray("reset")); // last error back to none
        testsupport::LogCapture log;
        EXPECT_TRUE(c.decryptBytes(k.cipher).isEmpty());
        EXPECT_EQ(c.lastError(), k.error);
        EXPECT_EQ(log.count("Invalid version or not a cyphertext."), k.warns ? 1 : 0);
    }
    // Base64 text that decodes to fewer than 3 bytes.
    EXPECT_TRUE(c.decryptText(QString("AwI=")).isEmpty());
    EXPECT_EQ(c.lastError(), StringCipher::ErrorUnknownVersion);
}

// A compressed payload declares its plain length in 4 bytes, and that length
// would be allocated before anything is inflated: 8 cipher bytes could ask
// for gigabytes.
TEST(StringCipher, DeclaredLengthsBeyondTheBoundAreRefusedBeforeInflating)
{
    StringCipher c(kKey);
    QByteArray declared(4, '\0');
    // Fits in an unsigned 32-bit number but is above 2,147,483,647, the largest signed one.
    qToBigEndian<quint32>(2644439113u, declared.data());
    QByteArray atBound(4, '\0');
    qToBigEndian<quint32>(quint32(StringCipher::kMaxPlainBytes + 1), atBound.data());
    // The second row has no checksum and the third a right one, so neither can be refused for a
    // wrong checksum instead of its length.
    const struct
    {
        const char *name;
        QByteArray cipher;
    } rows[] = {
        {"found by fuzzing", QByteArray::fromBase64("A1GZvyN1PEk=")},
        {"2,644,439,113 bytes declared", handMade(kKey, 1, "\x01" + declared + "x")},
        {"one byte past the bound, checksum right", handMade(kKey, 3, "\x01" + crc(atBound + "x") + atBound + "x")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        EXPECT_TRUE(c.decryptBytes(row.cipher).isEmpty());
        EXPECT_EQ(c.lastError(), StringCipher::ErrorIntegrityFailed);
        // qUncompress logs a warning for data that is no zlib stream, as the "x" here, so its
        // silence shows that it was not reached.
        EXPECT_FALSE(log.has("qUncompress")) << "inflating was attempted";
    }

    // Texts up to the bound round-trip compressed; longer ones are stored
    // uncompressed, so that every text still decrypts.
    for (const qsizetype size : {StringCipher::kMaxPlainBytes, StringCipher::kMaxPlainBytes + 1}) {
        c.setCompressionMode(StringCipher::CompressionAlways);
        const QByteArray plain(size, 'z');
        const QByteArray cipher = c.encryptBytes(plain);
        // Bit 0 of the flags is the compression actually used: set at the bound, clear one byte
        // above it, even under CompressionAlways.
        EXPECT_EQ(bool(cipher.at(1) & 1), size <= StringCipher::kMaxPlainBytes) << size;
        EXPECT_EQ(c.decryptBytes(cipher), plain) << size;
        EXPECT_EQ(c.lastError(), StringCipher::ErrorNoError);
    }
}

TEST(StringCipher, EmptyTextGivesAnEmptyCipherText)
{
    StringCipher c(kKey);
    // Null and empty QStrings compare equal, so these two lines accept either as the result.
    EXPECT_EQ(c.encryptText(QString()), QString());
    EXPECT_EQ(c.encryptText(QString("")), QString());
    EXPECT_EQ(c.lastError(), StringCipher::ErrorNoError);
    EXPECT_EQ(c.decryptText(c.encryptText(QString("é"))), "é");
}

TEST(StringCipher, KeyComesFromTheDeploymentSettings)
{
    QTemporaryDir dir;
    {
        testsupport::LogCapture log;
        // Built without a key: both directions must refuse, each with its own log line.
        StringCipher none;
        EXPECT_TRUE(none.encryptText(QString("x")).isEmpty());
        EXPECT_EQ(none.lastError(), StringCipher::ErrorNoKeySet);
        EXPECT_TRUE(none.decryptText(QString("AwIAAAA=")).isEmpty());
        EXPECT_EQ(none.lastError(), StringCipher::ErrorNoKeySet);
        EXPECT_EQ(log.count("No key set."), 2);
    }
    testsupport::writeDeploymentSettings(dir.path(), {{"cipher/string_key", "0712233445566741"}});
    // Sixteen hex digits give the eight key bytes, most significant first, as in kKey.
    StringCipher fromSettings = StringCipher::fromDeploymentSettings();
    EXPECT_EQ(fromSettings.key(), kKey);
    EXPECT_EQ(StringCipher(kKey).decryptText(fromSettings.encryptText(QString("abc"))), "abc");

    // Fourteen digits are only seven bytes. Such a key is refused as if none were set, not padded.
    testsupport::writeDeploymentSettings(dir.path(), {{"cipher/string_key", "07122334455667"}});
    StringCipher shortKey = StringCipher::fromDeploymentSettings();
    EXPECT_TRUE(shortKey.encryptText(QString("x")).isEmpty());
    EXPECT_EQ(shortKey.lastError(), StringCipher::ErrorNoKeySet);
    // Reset while dir still exists, so that later tests in the process do not look for settings in
    // a deleted directory.
    DeploymentSettings::setPathOverride({});
}
