// The string cipher on hostile cipher texts: decryption never gives more
// than the bound allows (a declared length is never allocated on trust), and
// whatever decrypts without error encrypts and decrypts back to itself.

#include "fuzz/FuzzSupport.h"
#include "recordings/format/StringCipher.h"

namespace {

void check(StringCipher &cipher, const QByteArray &plain)
{
    FUZZ_CHECK(plain.size() <= StringCipher::kMaxPlainBytes, QString("%1 plain bytes").arg(plain.size()));
    if (cipher.lastError() != StringCipher::ErrorNoError)
        return;
    for (const auto mode : {StringCipher::CompressionAuto, StringCipher::CompressionAlways}) {
        StringCipher again = StringCipher::fromDeploymentSettings();
        again.setCompressionMode(mode);
        again.setProtectionMode(StringCipher::ProtectionHash);
        const QByteArray back = again.decryptBytes(again.encryptBytes(plain));
        FUZZ_CHECK(again.lastError() == StringCipher::ErrorNoError && back == plain, "round trip lost the text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    // Keyed like the generator's samples, so that its cipher texts seed the
    // corpus.
    StringCipher cipher = StringCipher::fromDeploymentSettings();
    check(cipher, cipher.decryptBytes(input));
    // The same bytes as the Base64 text the settings store keeps.
    check(cipher, cipher.decryptBytes(QString::fromLatin1(input)));
    return 0;
}
