/*
 * Drives the export controller without its window and checks what it proposes, accepts and
 * refuses. The fixture tests call init() with the day's files, a camera, a stream and a read time,
 * then check the values derived from them, some after changing a property. The file name ties
 * these together, since camera, stream, begin time and format all feed it. Per-user settings go to
 * a temporary folder, so a remembered export folder neither comes from nor reaches the real user's
 * settings.
 */
#include "export/ExportChoices.h"
#include "export/ExportController.h"
#include "recordings/format/ZTFile.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QList<QFileInfo> infos(const QStringList &paths)
{
    QList<QFileInfo> list;
    for (const QString &p : paths)
        list.append(QFileInfo(p));
    return list;
}

// The per-user settings of the test: a temporary folder.
class ExportControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsDir.isValid());
        // Has to come before a controller is created, since QSettings objects that already exist
        // keep their path. Both formats are redirected, so neither kind of settings object reaches
        // the real user folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        QSettings("Mirevo", "VEDavaza").clear();
    }
    QTemporaryDir settingsDir;
};

} // namespace

TEST_F(ExportControllerTest, InitFillsTheWindowFromTheDay)
{
    const auto &ex = testsupport::sharedSampleExport();
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const auto &day = ex.days[0];
    ExportController controller;
    QSignalSpy names(&controller, &ExportController::fileBaseNameChanged);
    controller.init(infos(day.videoFiles), 2, "1", day.path, "2024-03-15 10:00:30.000");

    EXPECT_EQ(controller.cameraModel(), (QStringList{"Entrée", "Quai n°2"}));
    // A position in the camera list, not a camera number: camera 2 is the second entry.
    EXPECT_EQ(controller.cameraIndex(), 1);
    EXPECT_EQ(controller.streamModel(), QStringList{"Flux 1 — 320×180 (H264)"});
    EXPECT_EQ(controller.date(), "2024-03-15");
    EXPECT_EQ(controller.beginTime(), "10:00:30");
    // The proposed range is one minute from the read time, whose milliseconds are dropped.
    EXPECT_EQ(controller.endTime(), "10:01:30");
    EXPECT_EQ(controller.durationText(), "Durée : 1 min 00 s");
    EXPECT_TRUE(controller.rangeValid());
    // Built from the camera label without its space, the date, the begin time without colons and
    // the format's tag.
    EXPECT_EQ(controller.fileBaseName(), "Quain°2_2024-03-15_100030_H264");
    // init() sets several parts of the name but announces it once.
    EXPECT_EQ(names.size(), 1);
    EXPECT_FALSE(controller.audioEnabled());
    EXPECT_TRUE(controller.overlayEnabled());
    EXPECT_EQ(controller.overlaySizeIndex(), 1);

    // The other read-time form, and a camera the day does not hold.
    controller.init(infos(day.videoFiles), 9, "", day.path, "2024-03-15 10:03:05:250");
    // Camera 9 is unknown, so the first entry is selected rather than none.
    EXPECT_EQ(controller.cameraIndex(), 0);
    EXPECT_EQ(controller.beginTime(), "10:03:05");
    EXPECT_EQ(controller.fileBaseName(), "Entrée_2024-03-15_100305_H264");

    // A camera change rebuilds the streams and the name; a typed name is
    // replaced by a new begin time, not by a new end time.
    controller.setFileBaseName("mon export");
    controller.setEndTime("10:03:40");
    EXPECT_EQ(controller.fileBaseName(), "mon export");
    // From 10:03:05 to 10:03:40.
    EXPECT_EQ(controller.durationText(), "Durée : 35 s");
    controller.setBeginTime("10:03:10");
    EXPECT_EQ(controller.fileBaseName(), "Entrée_2024-03-15_100310_H264");
    // Row 3 of the format table changes the tag in the name and the extension together.
    controller.setFormatIndex(3);
    EXPECT_EQ(controller.fileBaseName(), "Entrée_2024-03-15_100310_VP9");
    EXPECT_EQ(controller.extension(), ".webm");
    controller.setCameraIndex(1);
    EXPECT_EQ(controller.fileBaseName(), "Quain°2_2024-03-15_100310_VP9");
}

TEST_F(ExportControllerTest, TwoStreamsNameTheStream)
{
    const auto &ex = testsupport::sharedSampleExport({"--interleave", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const auto &day = ex.days[0];
    ExportController controller;
    controller.init(infos(day.videoFiles), 1, "2", day.path, "2024-03-15 10:00:00.000");
    ASSERT_EQ(controller.streamModel().size(), 2) << controller.streamModel().join(" | ").toStdString();
    EXPECT_TRUE(controller.streamModel()[1].startsWith("Flux 2 — 160×90"))
        << controller.streamModel()[1].toStdString();
    // Stream "2" is the second entry, hence index 1.
    EXPECT_EQ(controller.streamIndex(), 1);
    // The stream suffix appears because the camera has two streams; the names in the test above,
    // with a single stream, have none.
    EXPECT_EQ(controller.fileBaseName(), "Entrée_2024-03-15_100000_H264_S2");
    QSignalSpy stream(&controller, &ExportController::streamIndexChanged);
    controller.setStreamIndex(5); // out of range: ignored
    EXPECT_EQ(stream.size(), 0);
    controller.setStreamIndex(0);
    // The text is the stream's number, one more than its index here.
    EXPECT_EQ(controller.streamText(), "1");
    EXPECT_EQ(controller.fileBaseName(), "Entrée_2024-03-15_100000_H264_S1");
}

// Camera labels from the camera lists: shared names appear once, cameras
// without a name get "CAMERA " and their number; no index means one
// fallback stream.
TEST_F(ExportControllerTest, CameraLabelsFromTheCameraLists)
{
    testsupport::sharedSampleExport(); // the keys of the camera lists
    QTemporaryDir dir;
    const QString dayFolder = dir.path() + "/2024-03-15";
    QDir().mkpath(dayFolder + "/100000");
    // Camera 3 is left out of the table on purpose, to get the numbered label.
    ZTFile::create_ztnfo_index_file(dayFolder + "/index.ztnfo", CameraNameTable{{1, "Hall"}, {2, "Hall"}});
    QStringList files;
    for (const char *name : {"1_20240315_100000.ztvideo", "2_20240315_100000.ztvideo", "3_20240315_100000.ztvideo",
                             "_20240315_100000.ztvideo"}) {
        files << dayFolder + "/100000/" + name;
        // The files are created empty, so nothing about a camera or stream can be read from their
        // content.
        QFile(files.last()).open(QIODevice::WriteOnly);
    }
    ExportController controller;
    controller.init(infos(files), 3, "", dayFolder, "n'importe quoi");
    // Cameras 1 and 2 share one entry and camera 3 gets its own. The file without a number before
    // its underscore adds none.
    EXPECT_EQ(controller.cameraModel(), (QStringList{"Hall", "CAMERA 3"}));
    // The index counts merged labels, so camera 3 is at 1 and not at 2.
    EXPECT_EQ(controller.cameraIndex(), 1);
    EXPECT_EQ(controller.streamModel(), QStringList{"Flux 1"});
    // A read time that cannot be parsed falls back to today.
    EXPECT_EQ(controller.date(), QDate::currentDate().toString("yyyy-MM-dd"));
    // Nine characters cover the label without its space, the underscore and the first digit of the
    // year; the rest depends on the day of the run.
    EXPECT_EQ(controller.fileBaseName().left(9), "CAMERA3_2");
}

TEST(ExportChoices, DurationTexts)
{
    struct Row
    {
        const char *name, *begin, *end, *text;
    };
    // Minutes appear from 60 seconds on, with the seconds padded to two digits: 65 seconds give "1
    // min 05 s". An empty range counts as invalid, just like a reversed or unreadable one.
    const Row rows[] = {
        {"fifty-nine seconds", "10:00:00", "10:00:59", "Durée : 59 s"},
        {"one minute", "10:00:00", "10:01:00", "Durée : 1 min 00 s"},
        {"sixty-five seconds", "10:00:00", "10:01:05", "Durée : 1 min 05 s"},
        {"equal times", "10:00:00", "10:00:00", "Plage horaire invalide"},
        {"end before begin", "10:00:00", "09:59:59", "Plage horaire invalide"},
        {"begin does not parse", "25:00:00", "10:00:00", "Plage horaire invalide"},
        {"end half typed", "10:00:00", "10:3", "Plage horaire invalide"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ExportChoices::durationText(row.begin, row.end), row.text) << row.name;
}

// The last minute of a day stays exportable: the proposed end stops at the
// day's last second.
TEST_F(ExportControllerTest, OpeningInTheLastMinuteKeepsTheRangeInTheDay)
{
    ExportController controller;
    // An empty file list is enough here, as the range depends on the read time alone.
    controller.init({}, 1, "1", "/nowhere", "2024-03-15 23:59:30.000");
    EXPECT_EQ(controller.beginTime(), "23:59:30");
    // QTime wraps at midnight: a full minute would give 00:00:30, which lies before the begin time
    // and would make the range invalid.
    EXPECT_EQ(controller.endTime(), "23:59:59");
    EXPECT_TRUE(controller.rangeValid());
    EXPECT_EQ(controller.durationText(), "Durée : 29 s");
    // The latest begin time that still gets its full minute.
    EXPECT_EQ(ExportChoices::proposedEnd(QTime(23, 58, 59)), QTime(23, 59, 59));
    EXPECT_EQ(ExportChoices::proposedEnd(QTime(12, 0, 0)), QTime(12, 1, 0));
}

TEST(ExportFormats, LabelsSelectTheirRowAndTheAudioRule)
{
    const QStringList labels = ExportController::exportFormatLabels();
    // Both sizes are asserted first because the loops below index the rows up to 4.
    ASSERT_EQ(labels.size(), 5);
    ASSERT_EQ(exportFormatTable.size(), 5);
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_EQ(ExportController::lookupExportFormat(labels[i]), exportFormatTable[i]) << labels[i].toStdString();
    // A label that matches no row gives the H.264 entry, so the lookup has a result even for an
    // empty text.
    EXPECT_EQ(ExportController::lookupExportFormat("").encoder, "libx264");
    // Labels are matched without regard to case.
    EXPECT_EQ(ExportController::lookupExportFormat("vp9 (.WEBM)").tag, "VP9");

    ExportController controller;
    // Extension and audio rule for each row, in table order; audio is offered for the two .mp4
    // rows only.
    const QList<QPair<QString, bool>> expected{
        {".mp4", true}, {".mp4", true}, {".avi", false}, {".webm", false}, {".mirevo", false}};
    QSignalSpy format(&controller, &ExportController::formatIndexChanged);
    for (int i = 0; i < 5; ++i) {
        controller.setFormatIndex(i);
        EXPECT_EQ(controller.extension(), expected[i].first) << i;
        EXPECT_EQ(controller.audioAvailable(), expected[i].second) << i;
    }
    EXPECT_EQ(format.size(), 4); // index 0 was already set
    // Unlike setStreamIndex(), which keeps the old value, an index outside the table has the
    // effect of the first row.
    controller.setFormatIndex(7); // out of range: the H.264 row
    EXPECT_EQ(controller.extension(), ".mp4");
}

// Typed names never leave the export folder.
TEST_F(ExportControllerTest, HostileFileNamesAreCleaned)
{
    ExportController controller;
    controller.init({}, 1, "1", "/nowhere", "2024-03-15 10:00:00.000");
    const QString dir = controller.directory();
    struct Row
    {
        const char *typed, *file;
    };
    // Separators and reserved characters each become one underscore, so the six after "x" give
    // six. Spaces at both ends and dots at the end are cut. "../x" keeps its dots but loses its
    // separator, so it names a plain file inside the folder.
    const Row rows[] = {
        {"../x", ".._x.mp4"},      {"a/b", "a_b.mp4"},          {"a\\b", "a_b.mp4"},
        {"con:", "con_.mp4"},      {"  nom  ", "nom.mp4"},      {"x*?\"<>|", "x______.mp4"},
        {"nom. . ", "nom.mp4"},    {"/etc/passwd", "_etc_passwd.mp4"},
    };
    for (const Row &row : rows) {
        controller.setFileBaseName(row.typed);
        EXPECT_EQ(controller.outputFilePath().toStdString(), (dir + "/" + row.file).toStdString()) << row.typed;
    }
    // A blank name counts as not typed and brings back the default name.
    controller.setFileBaseName("   ");
    // No camera on the day: the default name starts with the empty label.
    EXPECT_EQ(controller.outputFilePath().toStdString(), (dir + "/_2024-03-15_100000_H264.mp4").toStdString());
    // These consist of dots and spaces only, so nothing usable remains. The empty path marks them
    // as refused, unlike the blank name above, which gets the default.
    for (const char *unusable : {"..", ". .", "..."}) {
        controller.setFileBaseName(unusable);
        EXPECT_EQ(controller.outputFilePath(), "") << unusable;
    }
    // Such a name is refused with a word to the user, before anything else.
    testsupport::RecordingDialogs boxes;
    // The name is still "..." from the last round of the loop.
    EXPECT_FALSE(controller.doExport());
    // Comparing the whole list shows that no second message box follows.
    EXPECT_EQ(boxes.titledTexts(), QStringList{"Erreur de paramétrage | " + ExportController::kUnusableNameMessage});
}

// The folder dialog: a cancel keeps the folder, a choice is stored and the
// next window (of a later run) starts there.
TEST_F(ExportControllerTest, LastFolderIsRememberedAcrossRuns)
{
    QTemporaryDir chosen;
    {
        ExportController controller;
        controller.init({}, 1, "1", "/nowhere", "2024-03-15 10:00:00.000");
        const QString before = controller.directory();
        QSignalSpy directory(&controller, &ExportController::directoryChanged);
        testsupport::DialogAnswer cancel;
        // The answer is prepared before chooseDirectory() opens the dialog; an empty path plays
        // the cancel.
        cancel.fileDialog(QString());
        controller.chooseDirectory();
        EXPECT_EQ(cancel.title, "Choix du dossier d'export");
        EXPECT_EQ(controller.directory(), before);
        // A cancel is silent: the folder is kept and no change is signalled.
        EXPECT_EQ(directory.size(), 0);

        testsupport::DialogAnswer choice;
        choice.fileDialog(chosen.path());
        controller.chooseDirectory();
        EXPECT_EQ(controller.directory(), chosen.path());
        EXPECT_EQ(directory.size(), 1);
    }
    // The first controller was destroyed with its block, so this one can know the chosen folder
    // only from the stored settings.
    ExportController nextRun;
    nextRun.init({}, 1, "1", "/nowhere", "2024-03-15 10:00:00.000");
    EXPECT_EQ(nextRun.directory(), chosen.path());
    // Reads the key directly as well, which fixes the name under which later runs look for the
    // folder.
    EXPECT_EQ(QSettings("Mirevo", "VEDavaza").value("export/lastDir").toString(), chosen.path());
}
