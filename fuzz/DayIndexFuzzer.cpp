// The day index (ztvideoindex.json) of a day made by the generator: every
// entry it gives lies inside the day folder, in its normalised form,
// and a second read (after the reader may have rewritten the file) gives the
// same entries.

#include "fuzz/FuzzSupport.h"
#include "recordings/index/ZTIndexManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

QStringList readEntries(const QString &day)
{
    QFileInfoList video, alarm, tag, audio, preview;
    ZTIndexManager().get_value_from_indexfile(day + "/", &video, &alarm, &tag, &audio, &preview);
    QStringList paths;
    for (const QFileInfoList *list : {&video, &alarm, &tag, &audio, &preview}) {
        for (const QFileInfo &file : *list)
            paths << file.filePath();
        paths << "|";
    }
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::SampleDay &sample = fuzz::sampleDay();
    const QString index = sample.root + "/.ztindex/2024-03-15/ztvideoindex.json";
    if (!fuzz::writeFile(index, fuzz::bytesOf(data, size)))
        fuzz::fail(__FILE__, __LINE__, "cannot write the index");
    const QStringList first = readEntries(sample.day);
    for (const QString &path : first) {
        if (path == "|")
            continue;
        // The day folder itself is what an entry equal to the stored root
        // names.
        FUZZ_CHECK(path == sample.day || path.startsWith(sample.day + "/"), "entry outside the day: " + path);
        FUZZ_CHECK(QDir::cleanPath(path) == path && !path.contains('\\'), "entry not normalised: " + path);
    }
    FUZZ_CHECK(readEntries(sample.day) == first, "a second read gives other entries");
    ZTIndexManager().get_ztvideo_indexfile_lastmodified_hash(QFileInfo(sample.day));
    return 0;
}
