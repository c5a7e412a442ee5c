// The integrity manifest after decryption: the input is the plain JSON,
// encrypted here with the generator's keys the way the server writes
// hash.json. Whatever file an entry names resolves inside the day folder, or
// to nothing.

#include "fuzz/FuzzSupport.h"
#include "fuzz/ManifestPathCheck.h"
#include "recordings/format/Encrypt.h"
#include "recordings/integrity/IntegrityCheck.h"

#include <QJsonArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString day = fuzz::workDir() + "/manifest/mirevo_0000-0000-0000-0001/2024-03-15";
    const QString manifest = day + "/hash.json";
    if (Encrypt().encryptToFile(fuzz::bytesOf(data, size), manifest) < 0)
        fuzz::fail(__FILE__, __LINE__, "cannot encrypt the input");
    const QJsonArray entries = IntegrityCheck::get_json_array(manifest);
    for (const QJsonValue &value : entries) {
        const QString fault = fuzz::manifestEntryFault(value.toObject(), day);
        FUZZ_CHECK(fault.isEmpty(), fault);
    }
    return 0;
}
