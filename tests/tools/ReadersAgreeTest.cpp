// The player's readers take the generated exports as the server's: the
// generator and the readers were written apart, so agreement here means both
// follow the export format.

#include "recordings/integrity/IntegrityCheck.h"
#include "recordings/format/ZTFile.h"
#include "recordings/format/ZTFrameIndex.h"
#include "recordings/format/ZTTag.h"
#include "tests/common/SampleExport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>

using namespace testsupport;

namespace {

// Two cameras make recordings[1] belong to camera 2, which the index test relies on. One minute at
// 10 fps keeps a recording at 600 pictures for each stream.
QStringList small(const QStringList &more)
{
    return QStringList{"--cameras", "2", "--minutes", "1", "--fps", "10", "--gop", "10", "--alarms", "0"} + more;
}

// Compares what a reader returned with what the generator says it wrote. The size is asserted
// first so that indexing r.frames stays in range.
void expectSameVideoEntries(const QList<ZTFrame> &entries, const SampleRecording &r)
{
    ASSERT_EQ(entries.size(), r.frames.size());
    for (int i = 0; i < entries.size(); ++i) {
        const SampleFrame &f = r.frames[i];
        EXPECT_EQ(entries[i].get_timestamp(), f.stamp) << i;
        EXPECT_EQ(entries[i].get_stream_id(), f.stream) << i;
        // The reader keeps the key flag as the text of the index line, so the generator's flag is
        // turned into "1" or "0".
        EXPECT_EQ(entries[i].get_keyframe(), f.key ? "1" : "0") << i;
        EXPECT_EQ(entries[i].get_size(), f.size) << i;
        // An index line holds a size but no offset. Equal offsets therefore show that the reader
        // adds up the sizes of the preceding entries in the same way as the generator.
        EXPECT_EQ(entries[i].get_offset(), f.offset) << i;
    }
}

} // namespace

// A named list of generator options.
struct Variant
{
    const char *name;
    QStringList options;
    // Verdict expected of the integrity check; the index tests do not look at it.
    bool verdict = true;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Variant.
// Otherwise a failure would print the raw bytes of the struct.
void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.name;
}

// The result becomes part of the test name, so names must be unique within a suite and made of
// letters, digits or underscores.
std::string variantName(const ::testing::TestParamInfo<Variant> &info)
{
    return info.param.name;
}

class ReadersAgreeIndex : public ::testing::TestWithParam<Variant>
{
};

TEST_P(ReadersAgreeIndex, BothLineModesGiveTheWrittenEntries)
{
    const SampleExport ex = makeSampleExport(small(GetParam().options));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const SampleRecording &r = ex.days[0].recordings[1];
    // No name table is passed in this mode, so the camera name is made up from its number, as in
    // "CAMERA 2" below. The recording reader takes the name from its table.
    const auto engine = ZTFrameIndex::read(r.video, ZTFrameIndex::Options::playbackEngine());
    ASSERT_TRUE(engine.opened);
    expectSameVideoEntries(engine.entries, r);
    EXPECT_EQ(engine.entries.first().get_decoder_name(), "libx264");
    EXPECT_EQ(engine.entries.first().get_camera_name(), "CAMERA 2");
    // Passed by address and left false, so the reads below run to the end of their index. It has
    // to outlive both of them.
    std::atomic<bool> stop{false};
    CameraNameTable names;
    names.insert(2, "Quai n°2");
    const auto reader = ZTFrameIndex::read(r.video, ZTFrameIndex::Options::recordingReader(r.video, &names, &stop));
    expectSameVideoEntries(reader.entries, r);
    EXPECT_EQ(reader.entries.first().get_camera_name(), "Quai n°2");
    // The same options read an audio index, whose lines have fewer fields; the stream id "1" comes
    // from the "audio1" field.
    const auto audio = ZTFrameIndex::read(r.audio, ZTFrameIndex::Options::recordingReader(r.audio, &names, &stop));
    ASSERT_EQ(audio.entries.size(), r.audioBlocks.size());
    for (int i = 0; i < audio.entries.size(); ++i) {
        EXPECT_EQ(audio.entries[i].get_offset(), r.audioBlocks[i].offset);
        EXPECT_EQ(audio.entries[i].get_size(), r.audioBlocks[i].size);
        EXPECT_EQ(audio.entries[i].get_stream_id(), "1");
    }
}

// Interleaved puts two streams into one data file, so offsets must count the entries of both.
// ShortLinesCrLf adds lines that a reader has to drop without shifting the entries after them.
INSTANTIATE_TEST_SUITE_P(Variants, ReadersAgreeIndex,
                         ::testing::Values(Variant{"Plain", {}}, Variant{"Interleaved", {"--interleave", "2"}},
                                           Variant{"ShortLinesCrLf", {"--short-lines", "--crlf"}}),
                         variantName);

struct FormCase
{
    const char *name;
    QStringList options;
    CameraNameTable expected;
};

void PrintTo(const FormCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadersAgreeCameraList : public ::testing::TestWithParam<FormCase>
{
};

TEST_P(ReadersAgreeCameraList, CamerasOfTheDay)
{
    const SampleExport ex = makeSampleExport(small(GetParam().options));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    CameraNameTable table;
    // The table goes in and comes back with what the file added. In the Single form a file names
    // one camera, so both names appear just when the results are carried through the loop.
    for (const SampleRecording &r : ex.days[0].recordings)
        table = ZTFile::check_and_parse_nfo_file(QFileInfo(r.nfo), table);
    // The old reader is tried when the current one found nothing at all. The Old form gets its
    // names here, while Undecryptable also comes this way and must still end with an empty table.
    if (table.isEmpty()) {
        for (const SampleRecording &r : ex.days[0].recordings)
            table = ZTFile::check_and_parse_nfo_file_old_format(QFileInfo(r.nfo), table);
    }
    EXPECT_EQ(table, GetParam().expected);
}

const CameraNameTable kBoth{{1, "Entrée"}, {2, "Quai n°2"}};

INSTANTIATE_TEST_SUITE_P(Forms, ReadersAgreeCameraList,
                         ::testing::Values(FormCase{"Single", {}, kBoth},
                                           FormCase{"List", {"--nfo-form", "list"}, kBoth},
                                           FormCase{"Old", {"--nfo-form", "old"}, kBoth},
                                           FormCase{"Fallback", {"--fallback", "nfo"}, kBoth},
                                           FormCase{"Undecryptable", {"--undecryptable", "nfo"}, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadersAgree, TagsOfEveryForm)
{
    const SampleExport single = makeSampleExport(small({"--no-audio"}));
    ASSERT_TRUE(single.ok) << single.error.toStdString();
    // tags and tagFiles run in parallel: entry 0 describes what was written to file 0.
    const QJsonObject written = single.days[0].tags[0];
    const auto tag = ZTFile::check_and_parse_tag_file(QFileInfo(single.days[0].tagFiles[0]));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->get_cam_id(), "1");
    EXPECT_EQ(tag->get_tag_datetime(), written["tag_datetime"].toString());
    EXPECT_EQ(tag->get_name(), written["tag_name"].toString());

    const SampleExport array = makeSampleExport(small({"--no-audio", "--tag-form", "array"}));
    ASSERT_TRUE(array.ok) << array.error.toStdString();
    // The single-tag reader must refuse a file that holds an array of tags. The next check shows
    // that the file itself decrypts, so the refusal is about its form and not its key.
    EXPECT_FALSE(ZTFile::check_and_parse_tag_file(QFileInfo(array.days[0].tagFiles[0])));
    EXPECT_TRUE(QJsonDocument::fromJson(ZTFile::read_tag_file(QFileInfo(array.days[0].tagFiles[0])).toUtf8())
                    .object()
                    .contains("tags"));

    const SampleExport old = makeSampleExport(small({"--no-audio", "--tag-form", "old"}));
    ASSERT_TRUE(old.ok) << old.error.toStdString();
    const auto oldTag = ZTFile::check_and_parse_tag_file_old_format(QFileInfo(old.days[0].tagFiles[0]));
    ASSERT_TRUE(oldTag);
    EXPECT_EQ(oldTag->get_cam_id(), "1");
    EXPECT_EQ(oldTag->get_tag_id(), old.days[0].tags[0]["tag_id"].toString());
    EXPECT_EQ(oldTag->get_description(), old.days[0].tags[0]["tag_description"].toString());
}

class ReadersAgreeIntegrity : public ::testing::TestWithParam<Variant>
{
};

TEST_P(ReadersAgreeIntegrity, VerdictOfTheDay)
{
    const SampleExport ex = makeSampleExport(small(GetParam().options));
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    IntegrityCheck check(ex.days[0].path);
    // -1 stands for no verdict yet, so a check that ends without its signal fails for either
    // expected value.
    std::atomic<int> verdict{-1};
    // The signal is emitted on the check's own thread. A direct connection runs the lambda there,
    // hence the atomic; a queued one would wait for an event loop that this test does not run, and
    // the verdict would stay at -1.
    QObject::connect(
        &check, &IntegrityCheck::end_check, &check, [&](bool valid) { verdict = valid; }, Qt::DirectConnection);
    check.start();
    ASSERT_TRUE(check.wait(60000));
    EXPECT_EQ(verdict, GetParam().verdict ? 1 : 0);
}

// ForeignPaths is valid because files are found by their relative path, and FallbackKey because
// the second key pair is tried as well. A manifest that neither pair decrypts counts as invalid,
// not as nothing to check.
INSTANTIATE_TEST_SUITE_P(Damage, ReadersAgreeIntegrity,
                         ::testing::Values(Variant{"Intact", {}, true},
                                           Variant{"ForeignPaths", {"--foreign-paths"}, true},
                                           Variant{"FallbackKey", {"--fallback", "manifest"}, true},
                                           Variant{"WrongDigest", {"--wrong-digest", "4"}, false},
                                           Variant{"Missing", {"--missing-file"}, false},
                                           Variant{"Truncated", {"--truncate"}, false},
                                           Variant{"Undecryptable", {"--undecryptable", "manifest"}, false}),
                         variantName);
