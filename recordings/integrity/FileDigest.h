#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class QIODevice;

// SHA-256 of a whole stream, read in fixed-size blocks so that the memory
// used does not grow with the file (recording files run to gigabytes).
class FileDigest
{
public:
    // Lower-case hexadecimal digest of everything left in the device, read
    // to its end. Empty when a read fails or the digest cannot be computed.
    static QByteArray sha256Hex(QIODevice &device);
    // The same, asking stopped() before every block after the first: true
    // ends the reading at once with an empty result and *wasStopped set.
    static QByteArray sha256Hex(QIODevice &device, const std::function<bool()> &stopped, bool *wasStopped);

    // Block size of the reads: large enough that the system call overhead
    // vanishes beside the hashing, small enough that a block read stays in
    // the processor's own cache until it is hashed (the check hashes on
    // every processor at once, each with its block).
    static constexpr qint64 kBlockSize = 128 << 10;

    // One thread's digests of stream after stream, on one digest context
    // and one block: a day holds tens of thousands of small files, and a
    // fresh context, digest lookup and block for each cost as much as
    // hashing a small file. Not shared between threads.
    class Hasher
    {
    public:
        Hasher();
        ~Hasher();
        Hasher(const Hasher &) = delete;
        Hasher &operator=(const Hasher &) = delete;

        // As FileDigest::sha256Hex with a stop question (which may be empty).
        QByteArray sha256Hex(QIODevice &device, const std::function<bool()> &stopped, bool *wasStopped);

    private:
        struct Context;
        std::unique_ptr<Context> m_context;
    };
};
