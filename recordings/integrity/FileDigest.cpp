/*
 * Hashes a device block by block and returns the digest as hex text, an empty result standing for
 * a failure or a stop. The static calls build a Hasher for one stream, while a kept Hasher reuses
 * its Context for stream after stream, so each call starts the context afresh before the first
 * read.
 */
#include "recordings/integrity/FileDigest.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>

namespace {

struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct MdFree
{
    void operator()(EVP_MD *md) const { EVP_MD_free(md); }
};
using MdPtr = std::unique_ptr<EVP_MD, MdFree>;

} // namespace

// The digest is fetched once: an implicit fetch at every start of a digest
// takes the library's provider lock, which every hashing thread contends for.
struct FileDigest::Hasher::Context
{
    MdPtr md{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
    MdCtxPtr ctx{EVP_MD_CTX_new()};
    // Not zeroed: every byte hashed was read into it first.
    std::unique_ptr<char[]> block{new char[kBlockSize]};
};

FileDigest::Hasher::Hasher() : m_context(std::make_unique<Context>()) {}

// Defaulted here because unique_ptr needs the complete Context to destroy it.
FileDigest::Hasher::~Hasher() = default;

QByteArray FileDigest::Hasher::sha256Hex(QIODevice &device, const std::function<bool()> &stopped, bool *wasStopped)
{
    if (wasStopped)
        *wasStopped = false;
    EVP_MD_CTX *ctx = m_context->ctx.get();
    // The init also drops whatever an earlier stream, stopped or failed halfway, left in the
    // context.
    if (!m_context->md || !ctx || EVP_DigestInit_ex(ctx, m_context->md.get(), nullptr) != 1)
        return {};

    char *block = m_context->block.get();
    // A 300 KiB file read in full blocks gives 128, 128 and 44 KiB, then a read of 0 ends the
    // loop; stopped() is asked three times.
    for (bool first = true;; first = false) {
        if (!first && stopped && stopped()) {
            if (wasStopped)
                *wasStopped = true;
            return {};
        }
        const qint64 got = device.read(block, kBlockSize);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (EVP_DigestUpdate(ctx, block, size_t(got)) != 1)
            return {};
    }

    // SHA-256 fills 32 bytes, giving 64 characters. An empty stream has a digest too, so an empty
    // result still means failure.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray FileDigest::sha256Hex(QIODevice &device)
{
    return sha256Hex(device, {}, nullptr);
}

QByteArray FileDigest::sha256Hex(QIODevice &device, const std::function<bool()> &stopped, bool *wasStopped)
{
    Hasher hasher;
    return hasher.sha256Hex(device, stopped, wasStopped);
}
