#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>

// Whole-file AES-256-CBC (PKCS#7 padding) of the export's metadata files:
// camera lists (.ztnfo), tags (.zttag) and the day manifest (hash.json). The
// file is the bare ciphertext: no header, no stored IV, no encoding.
//
// Two key pairs come from the deployment settings (hex text), the same
// values the exporting server uses:
//   metadata/primary_key, metadata/primary_iv    64 + 32 hex characters
//   metadata/fallback_key, metadata/fallback_iv  64 + 32 hex characters
// Writing always uses the primary pair. Reading tries the primary pair, then
// the fallback pair; a pair is told wrong by the padding check alone.
//
// No state: construct one where needed; any number of threads may use their
// own instances at once. Buffers that hold plaintext or keys are wiped with
// OPENSSL_cleanse before they are released. Every failure is an empty result
// (decryptFile) or -1 (encryptToFile) plus one "[ERROR] Encrypt :: ..." log
// line; no plaintext and no key ever reaches the log.
//
// Paths are narrow strings in the local 8-bit encoding
// (QString::toLocal8Bit); the QString overloads do that conversion.
class Encrypt
{
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;
    static constexpr int kBlockSize = 16;

    // malloc'd buffer, wiped over its whole allocated length and freed.
    struct SecureFree
    {
        std::size_t size = 0;
        void operator()(unsigned char *p) const;
    };
    using SecureBuffer = std::unique_ptr<unsigned char[], SecureFree>;
    // A buffer of size bytes, or null when the allocation fails.
    static SecureBuffer allocate(std::size_t size);

    // The plaintext of exactly the decrypted length (it may hold any byte);
    // empty on every failure.
    QByteArray decryptFile(const char *path);
    QByteArray decryptFile(const QString &path);
    // decryptFile of a file's bytes read already (empty bytes count as a
    // failed read).
    QByteArray decryptBytes(const QByteArray &cipher);
    // decryptFile without a copy of the plaintext: the file is decrypted in
    // the buffer it was read into, and the text stays there (a day's
    // manifest runs to megabytes). length is -1 on every failure.
    struct Plaintext;
    Plaintext decryptFileKept(const char *path);
    Plaintext decryptFileKept(const QString &path);
    // 1 when the file was written and committed (atomically: a failure
    // leaves the previous file as it was), -1 on every failure. The
    // plaintext is wiped (when this is its only holder) and released.
    int encryptToFile(QByteArray plaintext, const char *path);
    int encryptToFile(QByteArray plaintext, const QString &path);

    // One cipher pass over the whole input; out must hold length + 16
    // bytes. Result: output length, or -1.
    int decryptBuffer(const unsigned char *in, qint32 length, const unsigned char *key, const unsigned char *iv,
                      unsigned char *out);
    int encryptBuffer(const unsigned char *in, qint32 length, const unsigned char *key, const unsigned char *iv,
                      unsigned char *out);

    // Fill key (32 bytes) and IV (16 bytes) from the settings; false (and
    // both buffers wiped) when a value is missing or of the wrong length.
    bool loadPrimaryKey(unsigned char *key, unsigned char *iv);
    bool loadFallbackKey(unsigned char *key, unsigned char *iv);

    // The file's size with its bytes in *out (0 for an empty file, *out
    // null), or -1 on failure.
    qint64 readFile(const char *path, SecureBuffer *out);
    // 1 on success, -1 on failure; creates the folder chain when needed.
    int writeToFile(const char *path, const unsigned char *data, qint32 length);
    // The decryption of size bytes read (size <= 0: the read failed).
    QByteArray decryptRead(const unsigned char *cipher, qint64 size);
    // The decryption of size bytes in bytes, over them; readAgain gives the
    // same bytes once more (false: it cannot).
    Plaintext decryptInPlace(SecureBuffer bytes, qint64 size, const std::function<bool(SecureBuffer *)> &readAgain);
};

// Defined outside the class: a buffer member needs SecureFree complete.
struct Encrypt::Plaintext
{
    SecureBuffer bytes;
    qint64 length = -1;
};

// Hex text to bytes: false when text is null, its length is odd, outLength is
// not half of it, or a character is not a hex digit.
bool hexToBytes(const char *text, std::size_t length, unsigned char *out, std::size_t outLength);
