#include "recordings/integrity/FileDigest.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

} // namespace

QByteArray FileDigest::sha256Hex(QIODevice &device)
{
    return sha256Hex(device, {}, nullptr);
}

QByteArray FileDigest::sha256Hex(QIODevice &device, const std::function<bool()> &stopped, bool *wasStopped)
{
    if (wasStopped)
        *wasStopped = false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};

    std::vector<char> block(kBlockSize);
    for (bool first = true;; first = false) {
        if (!first && stopped && stopped()) {
            if (wasStopped)
                *wasStopped = true;
            return {};
        }
        const qint64 got = device.read(block.data(), kBlockSize);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.data(), size_t(got)) != 1)
            return {};
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}
