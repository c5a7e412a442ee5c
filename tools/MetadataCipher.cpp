/*
 * Encrypts metadata with AES-256-CBC and checks whether a ciphertext decrypts under a given key
 * and IV. Both methods go through runCipher(), which leaves OpenSSL's default padding on.
 */
#include "tools/MetadataCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace sampleexport {

namespace {

struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// One pass; -1 on failure, else the output length.
int runCipher(bool encrypt, const QByteArray &in, const QByteArray &key, const QByteArray &iv, QByteArray *out)
{
    // OpenSSL gets bare pointers and reads 32 and 16 bytes, so the lengths must be checked here.
    if (key.size() != 32 || iv.size() != 16)
        return -1;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return -1;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return -1;
    // Room for one block of padding: 20 bytes encrypt to 32, and so do 16.
    out->resize(in.size() + 16);
    auto *o = reinterpret_cast<unsigned char *>(out->data());
    int len = 0;
    int fin = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) !=
        1)
        return -1;
    if (EVP_CipherFinal_ex(ctx.get(), o + len, &fin) != 1)
        return -1;
    out->resize(len + fin);
    return len + fin;
}

} // namespace

// Empty only on failure, as even empty input gives one block of padding.
QByteArray MetadataCipher::encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    QByteArray out;
    if (runCipher(true, plain, key, iv, &out) < 0)
        return {};
    return out;
}

bool MetadataCipher::decrypts(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    QByteArray out;
    const bool ok = runCipher(false, cipher, key, iv, &out) >= 0;
    // Runs after a failure too, since decrypted bytes may already be in the buffer when the final
    // padding check fails.
    if (!out.isEmpty())
        OPENSSL_cleanse(out.data(), size_t(out.size()));
    return ok;
}

} // namespace sampleexport
