// Camera lists and tags of generated exports, read the way the day's users
// read them: per folder, then written back as the day's index.ztnfo.
#include "recordings/format/ZTFile.h"

#include "recordings/format/NumberedNameOrder.h"
#include "recordings/format/RecordingLayout.h"
#include "recordings/index/ZTIndexManager.h"
#include "tests/common/SampleExport.h"
#include "tests/common/LogCapture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using testsupport::makeSampleExport;
using testsupport::SampleExport;

namespace {

// The names the generator gives cameras 1 and 2. Both hold characters outside ASCII, so a wrong
// text encoding on the way would show.
const CameraNameTable kCameras{{1, "Entrée"}, {2, "Quai n°2"}};

// Takes the list by value because it appends to it; the caller's options come first.
SampleExport generated(QStringList options)
{
    options << "--no-audio"
            << "--minutes"
            << "2";
    return makeSampleExport(options);
}

} // namespace

TEST(ZTFileGenerated, DayCameraTableOfEveryFormAndItsIndexFile)
{
    // Each row builds an export whose camera lists are stored in another form or under the other
    // key pair; the resulting table has to be the same for all of them.
    const std::vector<std::pair<const char *, QStringList>> forms = {
        {"single", {}},
        {"list", {"--nfo-form", "list"}},
        {"fallback pair", {"--fallback", "nfo"}},
    };
    for (const auto &[name, options] : forms) {
        SCOPED_TRACE(name);
        const SampleExport ex = generated(options);
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const testsupport::SampleDay &day = ex.days[0];

        // Each recording folder names at least its own camera.
        CameraNameTable table;
        for (const testsupport::SampleRecording &r : day.recordings) {
            // Starts from an empty table, so the name can only come from this folder.
            const CameraNameTable own = ZTFile::hash_cameras_list(r.folder, {});
            EXPECT_EQ(own.value(r.camera), kCameras.value(r.camera)) << r.folder.toStdString();
            // The table goes in and comes back with the file's names added, so it grows over all
            // recordings of the day.
            table = ZTFile::check_and_parse_nfo_file(QFileInfo(r.nfo), table);
        }
        EXPECT_EQ(table, kCameras);

        // Written back as the day's list, it is what the day folder yields,
        // and the names stay out of the log.
        testsupport::LogCapture log;
        ZTFile::create_ztnfo_index_file(day.path + "/" + RecordingLayout::kDayCameraListName, table);
        EXPECT_EQ(ZTFile::hash_cameras_list(day.path, {}), kCameras);
        // The fragments stop before the accented letter, so the check works however the log
        // encodes it.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains("Entr") || line.contains("Quai")) << line.toStdString();
    }
}

TEST(ZTFileGenerated, TagTextsWithEitherPairAndNeither)
{
    for (const char *kind : {"", "--fallback", "--undecryptable"}) {
        SCOPED_TRACE(kind);
        // A kind becomes the option pair of itself and "tag"; one without any characters adds no
        // option.
        const SampleExport ex = generated(*kind ? QStringList{kind, "tag"} : QStringList{});
        ASSERT_TRUE(ex.ok) << ex.error.toStdString();
        const testsupport::SampleDay &day = ex.days[0];
        // Without tag files the loop below would pass without checking anything.
        ASSERT_FALSE(day.tagFiles.isEmpty());
        for (const QString &file : day.tagFiles) {
            const QString text = ZTFile::read_tag_file(QFileInfo(file));
            if (QString(kind) == "--undecryptable") {
                // Null, not merely empty: that is how a caller tells a file that could not be read
                // from one without text.
                EXPECT_TRUE(text.isNull());
                EXPECT_FALSE(ZTFile::check_and_parse_tag_file(QFileInfo(file)));
                continue;
            }
            // The same file is read along two paths, as raw text parsed here and as a finished
            // tag, and the two have to agree. The camera id is a number in the JSON but a string
            // in the tag.
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            const auto tag = ZTFile::check_and_parse_tag_file(QFileInfo(file));
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->get_cam_id(), QString::number(o.value("tag_cam_id").toInt()));
            EXPECT_EQ(tag->get_tag_datetime(), o.value("tag_datetime").toString());
            EXPECT_TRUE(kCameras.contains(tag->get_cam_id().toInt()));
        }
    }
}

// Ten cameras or more: every reader of the camera lists takes them in the
// order of the numbers in their names (camera 2 before camera 10), whatever
// order the file system lists them in.
TEST(ZTFileGenerated, TwelveCamerasInTheOrderOfTheirNumbers)
{
    const SampleExport ex = generated({"--cameras", "12", "--minutes", "1"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const testsupport::SampleDay &day = ex.days[0];
    QList<qint32> byNumber;
    for (qint32 id = 1; id <= 12; ++id)
        byNumber << id;

    const QString folder = day.recordings.first().folder;
    // Compares lists of keys, not tables, because the order is the point. Sorting the names as
    // plain text would give 1, 10, 11, 12, 2.
    EXPECT_EQ(ZTFile::hash_cameras_list(folder, {}).keys(), byNumber) << "one recording folder";

    // A camera can have several lists in a day, so only the first appearance of each id is kept.
    QList<qint32> firstSeen;
    for (const QFileInfo &list : ZTIndexManager().ztnfo_with_multiple_directory(day.path)) {
        // The id is the part before the first underscore: "10_20240315_100000.ztnfo" gives 10.
        const qint32 id = list.fileName().section('_', 0, 0).toInt();
        if (!firstSeen.contains(id))
            firstSeen << id;
    }
    EXPECT_EQ(firstSeen, byNumber) << "the day's lists";

    // Here the order also has to survive being written to the day's file and read back.
    ZTIndexManager().regenerate_ztnfo_index_for_directory(day.path);
    EXPECT_EQ(ZTFile::hash_cameras_list(day.path, {}).keys(), byNumber) << "the day's index.ztnfo";
}

TEST(NumberedNameOrder, NumbersByValueTheRestWithoutCase)
{
    // The expected order. Leading numbers compare by value, so 9 comes before 10, and 010 equals
    // 10, which leaves the rest of the name to decide: 100000 before 100100. Names starting with a
    // letter follow, without regard to case and again with numbers by value, so Camera2 precedes
    // camera10.
    const QStringList sorted{"1_20240315_100000.ztnfo",  "2_20240315_100000.ztnfo",  "2_20240315_100100.ztnfo",
                             "9_20240315_100000.ztnfo",  "10_20240315_100000.ztnfo", "010_20240315_100100.ztnfo",
                             "11_20240315_100000.ztnfo", "camera.ztnfo",             "Camera2.ztnfo",
                             "camera10.ztnfo",           "index.ztnfo"};
    QFileInfoList files;
    // Fed in backwards, so a sort that does nothing fails. The paths need not exist, as only the
    // names are compared.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
        files << QFileInfo("/day/100000/" + *it);
    NumberedNameOrder::sort(files);
    QStringList names;
    for (const QFileInfo &file : files)
        names << file.fileName();
    EXPECT_EQ(names, sorted);
    // Names equal but for leading zeros or case still have one order.
    EXPECT_NE(NumberedNameOrder::less("07.ztnfo", "7.ztnfo"), NumberedNameOrder::less("7.ztnfo", "07.ztnfo"));
    // Exactly one direction may be true. If both were false the two names would tie, and their
    // order would depend on the input.
    EXPECT_NE(NumberedNameOrder::less("A.ztnfo", "a.ztnfo"), NumberedNameOrder::less("a.ztnfo", "A.ztnfo"));
}
