// The integrity manifest after decryption: the input is the plain JSON,
// encrypted here with the generator's keys the way the server writes
// hash.json. Whatever file an entry names resolves inside the day folder, or
// to nothing.

#include "fuzz/FuzzSupport.h"
#include "recordings/format/Encrypt.h"
#include "recordings/integrity/IntegrityCheck.h"

#include <QDir>
#include <QJsonObject>

namespace {

void checkInsideDay(const QString &path, const QString &day, const char *what)
{
    if (path.isEmpty())
        return;
    FUZZ_CHECK(path.startsWith(day + "/"), QString("%1 outside the day: %2").arg(what, path));
    FUZZ_CHECK(QDir::cleanPath(path) == path || !path.contains(".."), QString("%1 climbs: %2").arg(what, path));
    FUZZ_CHECK(QDir::cleanPath(path).startsWith(day + "/"), QString("%1 leaves the day: %2").arg(what, path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString day = fuzz::workDir() + "/manifest/mirevo_0000-0000-0000-0001/2024-03-15";
    const QString manifest = day + "/hash.json";
    if (Encrypt().encryptToFile(fuzz::bytesOf(data, size), manifest) < 0)
        fuzz::fail(__FILE__, __LINE__, "cannot encrypt the input");
    const QJsonArray entries = IntegrityCheck::get_json_array(manifest);
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        checkInsideDay(IntegrityCheck::resolve_entry_path(day, entry.value("path").toString()), day, "path");
        checkInsideDay(IntegrityCheck::absolute_entry_path(day, entry.value("absolutepath").toString()), day,
                       "absolutepath");
    }
    return 0;
}
