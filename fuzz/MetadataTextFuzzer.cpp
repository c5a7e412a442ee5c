// Camera lists (.ztnfo) and tags (.zttag) after decryption: the input is the
// plain text, encrypted here with the generator's keys the way an export
// holds it, and also written as an old plain-form file. Nothing read holds
// more cameras or text than the input could carry.

#include "fuzz/FuzzSupport.h"
#include "recordings/format/Encrypt.h"
#include "recordings/format/ZTFile.h"

#include <QFileInfo>

namespace {

void checkTable(const CameraNameTable &table, qsizetype inputSize)
{
    FUZZ_CHECK(table.size() <= inputSize, QString("%1 cameras from %2 bytes").arg(table.size()).arg(inputSize));
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        FUZZ_CHECK(it.value().size() <= inputSize, "camera name longer than the input");
}

void checkTag(const ZTTag *tag, qsizetype inputSize)
{
    if (!tag)
        return;
    // The camera id is written back as a number ("-1" when there is none).
    FUZZ_CHECK(tag->get_cam_id().size() <= std::max<qsizetype>(inputSize, 11), "camera id longer than the input");
    for (const QString &text : {tag->get_tag_id(), tag->get_tag_datetime(), tag->get_name(), tag->get_description()})
        FUZZ_CHECK(text.size() <= inputSize, "tag text longer than the input");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray plain = fuzz::bytesOf(data, size);
    const QString folder = fuzz::workDir() + "/metadata/2024-03-15/100000";
    const QString nfo = folder + "/1_20240315_100000.ztnfo";
    const QString tag = folder + "/1_7_20240315_100030.zttag";
    const QString oldNfo = folder + "/2_20240315_100000.ztnfo";
    const QString oldTag = folder + "/2_7_20240315_100030.zttag";
    fuzz::writeFile(oldNfo, plain);
    fuzz::writeFile(oldTag, plain);
    if (Encrypt().encryptToFile(plain, nfo) < 0 || Encrypt().encryptToFile(plain, tag) < 0)
        fuzz::fail(__FILE__, __LINE__, "cannot encrypt the input");

    checkTable(ZTFile::check_and_parse_nfo_file(QFileInfo(nfo), {}), plain.size());
    checkTable(ZTFile::check_and_parse_nfo_file_old_format(QFileInfo(oldNfo), {}), plain.size());
    checkTable(ZTFile::hash_cameras_list(folder, {}), plain.size());
    const QString tagText = ZTFile::read_tag_file(QFileInfo(tag));
    FUZZ_CHECK(tagText.size() <= plain.size(), "tag text longer than the input");
    checkTag(ZTFile::check_and_parse_tag_file(QFileInfo(tag)).get(), plain.size());
    checkTag(ZTFile::check_and_parse_tag_file_old_format(QFileInfo(oldTag)).get(), plain.size());
    return 0;
}
