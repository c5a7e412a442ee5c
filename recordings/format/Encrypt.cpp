/*
 * Encrypts and decrypts whole metadata files with AES-256-CBC through OpenSSL. The reading calls
 * end in decryptInPlace(), which tries the primary pair over the buffer itself and gets the
 * ciphertext again through a callback when the fallback pair has to follow. Writing goes from
 * encryptToFile() through cipherPass() to writeToFile(), with the primary pair only. Nothing is
 * kept between calls: a key pair is read from the settings for one attempt and wiped when that
 * attempt's scope ends.
 */
#include "recordings/format/Encrypt.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Key material on the stack, wiped when it goes out of scope.
struct KeyPair
{
    unsigned char key[Encrypt::kKeySize] = {};
    unsigned char iv[Encrypt::kIvSize] = {};
    ~KeyPair()
    {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
    }
};

// The setting must be exactly two hex digits per output byte, 64 for a key and 32 for an IV, after
// trimming. On failure out may be partly filled; loadPair() clears it.
bool hexSetting(const char *name, unsigned char *out, std::size_t outLength)
{
    QByteArray text = DeploymentSettings::value(QString("metadata/") + name).trimmed().toLatin1();
    const bool ok = hexToBytes(text.constData(), std::size_t(text.size()), out, outLength);
    // Wiped before the result is returned, whether or not the text was valid, because it spells
    // out the key.
    OPENSSL_cleanse(text.data(), std::size_t(text.size()));
    return ok;
}

bool loadPair(const char *keyName, const char *ivName, unsigned char *key, unsigned char *iv)
{
    if (hexSetting(keyName, key, Encrypt::kKeySize) && hexSetting(ivName, iv, Encrypt::kIvSize))
        return true;
    // Both buffers are cleared even if only the IV failed, so a caller never holds half a pair.
    OPENSSL_cleanse(key, Encrypt::kKeySize);
    OPENSSL_cleanse(iv, Encrypt::kIvSize);
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The result is what the update step wrote plus what the final step added. PKCS#7 always adds 1 to
// 16 bytes, so 100 bytes encrypt to 112 and 16 bytes to 32. In and out may be the same buffer,
// which decryptInPlace() relies on.
int cipherPass(bool encrypt, const unsigned char *in, qint32 length, const unsigned char *key, const unsigned char *iv,
               unsigned char *out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || length < 0)
        return -1;
    int updated = 0;
    int finished = 0;
    if (encrypt) {
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
            EVP_EncryptUpdate(ctx.get(), out, &updated, in, length) != 1 ||
            EVP_EncryptFinal_ex(ctx.get(), out + updated, &finished) != 1)
            return -1;
    } else {
        // The padding is checked in the final step, so a wrong key usually shows only after the
        // update step has already written to out.
        if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
            EVP_DecryptUpdate(ctx.get(), out, &updated, in, length) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), out + updated, &finished) != 1)
            return -1;
    }
    return updated + finished;
}

void wipeIfSole(QByteArray &bytes)
{
    // Wiping a shared copy would only detach and wipe a fresh copy.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes = QByteArray();
}

// Whether bytes are well-formed UTF-8 (the text of a metadata file).
// Checked in place: a day's manifest runs to megabytes, and decoding it into
// a string only to look for errors doubled the memory and the time.
bool isUtf8Text(const unsigned char *bytes, int length)
{
    return QByteArrayView(reinterpret_cast<const char *>(bytes), length).isValidUtf8();
}

// The copy lies in an ordinary QByteArray, which is not wiped on release; decryptFileKept() avoids
// it.
QByteArray copyOf(const Encrypt::Plaintext &plain)
{
    if (plain.length < 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(plain.bytes.get()), qsizetype(plain.length));
}

} // namespace

void Encrypt::SecureFree::operator()(unsigned char *p) const
{
    if (!p)
        return;
    OPENSSL_cleanse(p, size);
    std::free(p);
}

Encrypt::SecureBuffer Encrypt::allocate(std::size_t size)
{
    // Asks for at least one byte, since malloc(0) may return null and would look like a failed
    // allocation.
    auto *p = static_cast<unsigned char *>(std::malloc(size > 0 ? size : 1));
    // The deleter carries the size because it has to know how much to wipe before it frees.
    return SecureBuffer(p, SecureFree{p ? size : 0});
}

bool hexToBytes(const char *text, std::size_t length, unsigned char *out, std::size_t outLength)
{
    if (!text || !out || length % 2 != 0 || outLength * 2 != length)
        return false;
    for (std::size_t i = 0; i < outLength; ++i) {
        // "3F" gives 3 and 15, which combine to 63. The check for -1 comes before the digits are
        // combined.
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

bool Encrypt::loadPrimaryKey(unsigned char *key, unsigned char *iv)
{
    return loadPair("primary_key", "primary_iv", key, iv);
}

bool Encrypt::loadFallbackKey(unsigned char *key, unsigned char *iv)
{
    return loadPair("fallback_key", "fallback_iv", key, iv);
}

int Encrypt::decryptBuffer(const unsigned char *in, qint32 length, const unsigned char *key, const unsigned char *iv,
                           unsigned char *out)
{
    return cipherPass(false, in, length, key, iv, out);
}

int Encrypt::encryptBuffer(const unsigned char *in, qint32 length, const unsigned char *key, const unsigned char *iv,
                           unsigned char *out)
{
    return cipherPass(true, in, length, key, iv, out);
}

qint64 Encrypt::readFile(const char *path, SecureBuffer *out)
{
    if (!path || !out) {
        logMessage("[ERROR] Encrypt :: read file :: invalid args");
        return -1;
    }
    // Dropped first, so that on failure the caller finds null and not the bytes of an earlier
    // read.
    out->reset();
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("[ERROR] Encrypt :: read file :: open failed: " + file.errorString());
        return -1;
    }
    const qint64 size = file.size();
    if (size <= 0)
        return 0;
    SecureBuffer buffer = allocate(std::size_t(size));
    if (!buffer) {
        logMessage("[ERROR] Encrypt :: read file :: memory allocation failed");
        return -1;
    }
    // A short read returns while the bytes are still in the local buffer, which wipes and frees
    // them.
    if (file.read(reinterpret_cast<char *>(buffer.get()), size) != size) {
        logMessage("[ERROR] Encrypt :: read file :: incomplete read");
        return -1;
    }
    *out = std::move(buffer);
    return size;
}

int Encrypt::writeToFile(const char *path, const unsigned char *data, qint32 length)
{
    // Zero length is refused too; ciphertext from encryptBuffer() is at least one block of 16
    // bytes.
    if (!path || !data || length <= 0) {
        logMessage("[ERROR] Encrypt :: write to file :: invalid args");
        return -1;
    }
    const QString target = QString::fromLocal8Bit(path);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        logMessage("[ERROR] Encrypt :: write to file :: cannot create directory: " + folder);
        return -1;
    }
    QString error;
    if (!writeFileAtomically(target, QByteArray(reinterpret_cast<const char *>(data), length), &error)) {
        logMessage("[ERROR] Encrypt :: write to file :: " + error);
        return -1;
    }
    return 1;
}

QByteArray Encrypt::decryptFile(const char *path)
{
    return copyOf(decryptFileKept(path));
}

QByteArray Encrypt::decryptBytes(const QByteArray &cipher)
{
    return decryptRead(reinterpret_cast<const unsigned char *>(cipher.constData()), cipher.size());
}

// Works on a copy because decryption overwrites its input and the caller's bytes are const. The
// caller's bytes must stay valid during the call, as the callback copies them a second time for
// the fallback pair.
QByteArray Encrypt::decryptRead(const unsigned char *cipher, qint64 size)
{
    SecureBuffer bytes = size > 0 ? allocate(std::size_t(size)) : SecureBuffer();
    if (size > 0 && !bytes) {
        logMessage("[ERROR] Encrypt :: Decrypt file :: alloc failed");
        return {};
    }
    if (bytes)
        std::memcpy(bytes.get(), cipher, std::size_t(size));
    const Plaintext plain = decryptInPlace(std::move(bytes), size, [cipher, size](SecureBuffer *again) {
        *again = allocate(std::size_t(size));
        if (*again)
            std::memcpy(again->get(), cipher, std::size_t(size));
        return bool(*again);
    });
    return copyOf(plain);
}

Encrypt::Plaintext Encrypt::decryptFileKept(const QString &path)
{
    return decryptFileKept(path.toLocal8Bit().constData());
}

Encrypt::Plaintext Encrypt::decryptFileKept(const char *path)
{
    SecureBuffer bytes;
    const qint64 size = readFile(path, &bytes);
    // The second read must give the same size as the first, because decryptInPlace() goes on using
    // the length it was given.
    return decryptInPlace(std::move(bytes), size,
                          [path, size](SecureBuffer *again) { return Encrypt().readFile(path, again) == size; });
}

Encrypt::Plaintext Encrypt::decryptInPlace(SecureBuffer bytes, qint64 size,
                                           const std::function<bool(SecureBuffer *)> &readAgain)
{
    // Decrypted where the bytes lie, so that the cipher text and the plain
    // text are never both held; a pass that wrote over them and gave nothing
    // usable asks for them again for the other pair.
    if (size <= 0) {
        logMessage("[ERROR] Encrypt :: Decrypt file :: read failed");
        return {};
    }
    // OpenSSL takes int lengths; the margin of one block keeps the length plus padding within
    // range.
    if (size > INT_MAX - kBlockSize) {
        logMessage("[ERROR] Encrypt :: Decrypt file :: alloc failed");
        return {};
    }
    const qint32 length = qint32(size);
    int plainLength = -1;
    // Tells whether the primary pass ran and may have spoiled the ciphertext in bytes.
    bool overwritten = false;
    {
        // The inner scope wipes the primary pair before the fallback pair is loaded.
        KeyPair pair;
        overwritten = loadPrimaryKey(pair.key, pair.iv);
        if (overwritten)
            plainLength = decryptBuffer(bytes.get(), length, pair.key, pair.iv, bytes.get());
    }
    // A file of the other pair passes the padding check of the first about
    // once in 256 and comes out as noise: the metadata files are text, so a
    // result that is not UTF-8 gives way to the fallback pair's, when that
    // one is text.
    if (plainLength >= 0 && !isUtf8Text(bytes.get(), plainLength)) {
        // A separate buffer, so the primary result is still there to be returned when the fallback
        // pair is missing, fails or gives no text either.
        SecureBuffer other;
        KeyPair pair;
        if (loadFallbackKey(pair.key, pair.iv) && readAgain(&other)) {
            const int otherLength = decryptBuffer(other.get(), length, pair.key, pair.iv, other.get());
            if (otherLength >= 0 && isUtf8Text(other.get(), otherLength))
                return {std::move(other), otherLength};
        }
    }
    if (plainLength < 0) {
        KeyPair pair;
        // If the primary pair could not be loaded, bytes still holds the ciphertext and no second
        // read is needed. If readAgain fails, plainLength stays -1 and the call ends as a failure.
        if (loadFallbackKey(pair.key, pair.iv) && (!overwritten || readAgain(&bytes)))
            plainLength = decryptBuffer(bytes.get(), length, pair.key, pair.iv, bytes.get());
    }
    if (plainLength < 0) {
        logMessage("[ERROR] Encrypt :: Decrypt file :: decrypt failed");
        return {};
    }
    return {std::move(bytes), plainLength};
}

QByteArray Encrypt::decryptFile(const QString &path)
{
    return decryptFile(path.toLocal8Bit().constData());
}

int Encrypt::encryptToFile(QByteArray plaintext, const char *path)
{
    // Wipes the plaintext on each way out, early errors included. It refers to the parameter, so
    // it must be declared after it and before the first return.
    struct Release
    {
        QByteArray &bytes;
        ~Release() { wipeIfSole(bytes); }
    } release{plaintext};

    const qint64 size = plaintext.size();
    // The extra block holds the padding: an empty plaintext still encrypts to 16 bytes. A size
    // above the limit leaves cipher null and ends in the same error as a failed allocation.
    SecureBuffer cipher = size <= INT_MAX - kBlockSize ? allocate(std::size_t(size) + kBlockSize) : SecureBuffer();
    if (!cipher) {
        logMessage("[ERROR] Encrypt :: Encrypt to file :: alloc failed");
        return -1;
    }
    int cipherLength = -1;
    {
        KeyPair pair;
        // There is no fallback here: without the primary pair cipherLength stays -1 and the
        // existing file is not touched.
        if (loadPrimaryKey(pair.key, pair.iv))
            cipherLength = encryptBuffer(reinterpret_cast<const unsigned char *>(plaintext.constData()), qint32(size),
                                         pair.key, pair.iv, cipher.get());
    }
    if (cipherLength < 0) {
        logMessage("[ERROR] Encrypt :: Encrypt to file :: encrypt failed");
        return -1;
    }
    return writeToFile(path, cipher.get(), cipherLength);
}

int Encrypt::encryptToFile(QByteArray plaintext, const QString &path)
{
    // Moved, not copied, because a second holder would keep wipeIfSole() from wiping the bytes.
    return encryptToFile(std::move(plaintext), path.toLocal8Bit().constData());
}
