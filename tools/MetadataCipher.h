#pragma once

#include <QByteArray>

namespace sampleexport {

// AES-256-CBC with PKCS#7 padding, as the server encrypts whole metadata
// files: the file is the bare ciphertext.
class MetadataCipher
{
public:
    // Empty on failure (wrong key or IV length).
    static QByteArray encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv);
    // True when the ciphertext decrypts with valid padding under the pair.
    static bool decrypts(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv);
};

} // namespace sampleexport
