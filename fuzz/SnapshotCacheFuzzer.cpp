// The directory snapshot cache file (.ztindex/ztindex_cache.v1.bin) of a day
// made by the generator: loading it never grows memory past what the file
// holds, and the tree hash with it is either a 64-digit hex text or nothing.

#include "fuzz/FuzzSupport.h"
#include "recordings/index/ZTDirectorySnapshot.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::SampleDay &sample = fuzz::sampleDay();
    if (!fuzz::writeFile(ZTDirectorySnapshot::cacheFilePath(sample.day), fuzz::bytesOf(data, size)))
        fuzz::fail(__FILE__, __LINE__, "cannot write the cache");
    ZTDirectorySnapshot snapshot;
    QStringList changed;
    const QString hash = snapshot.twoPhase(sample.day + "/", &changed, true);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    FUZZ_CHECK(hex.match(hash).hasMatch(), "tree hash " + hash);
    FUZZ_CHECK(changed.size() <= 64, QString("%1 sub-trees re-hashed in a small day").arg(changed.size()));
    return 0;
}
