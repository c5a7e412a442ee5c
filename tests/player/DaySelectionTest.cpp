// The player's main road: days of a root, the camera scan of a day, the
// seek forms, the covering file, and the day's data for the scenes; then
// playback through the controller into a real view.
#include "display/Canvas.h"
#include "player/VEDavazaInferfaceController.h"
#include "player/day/DayData.h"
#include "player/day/SeekTime.h"
#include "recordings/playback/ZTStreamReadAndControl.h"

#include "tests/common/LogCapture.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/PlayerRig.h"
#include "tools/SampleMarker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

QList<QFileInfo> infos(const QStringList &paths)
{
    QList<QFileInfo> list;
    for (const QString &p : paths)
        list << QFileInfo(p);
    return list;
}

TEST(SeekTime, FormsOfATime)
{
    struct Row
    {
        const char *name;
        const char *text;
        const char *target;
    };
    const Row rows[] = {
        {"Full", "20240501101530", "20240501101530"},
        {"TimeOfDay", "101530", "20240501101530"},
        {"SixDigitsThatReadAsATimeAreATime", "123456", "20240501123456"},
        {"Milliseconds", "36930000", "20240501101530"},
        {"PastTheDayIsMidnight", "90000000", "20240501000000"},
        {"NegativeIsMidnight", "-5", "20240501000000"},
        {"EmptyTakesTheFirstFile", "", "20240501101500"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SeekTime::fromText(row.text, "2024-05-01", "12_20240502_101500.ztvideo").text, row.target)
            << row.name;
    EXPECT_TRUE(SeekTime::fromText("101530", "not a date", {}).text.isEmpty());
    // The timeline's milliseconds are never read as another form.
    EXPECT_EQ(SeekTime::fromMilliseconds(123456, "2024-05-01").text, "20240501000203");
    EXPECT_EQ(SeekTime::fromMilliseconds(86400000, "2024-05-01").text, "20240501000000");
}

TEST(SeekTime, TheFileThatCoversATime)
{
    const QList<QFileInfo> files = infos({"/r/12_20240501_101500.ztvideo", "/r/12_20240501_101600.ztvideo",
                                          "/r/12_20240501_235930.ztvideo", "/r/12_20240501_101500.ztaudio",
                                          "/r/7_20240501_101500.ztvideo"});
    struct Row
    {
        const char *name;
        const char *target;
        int camera;
        qsizetype index;
    };
    const Row rows[] = {
        {"InsideTheMinute", "20240501101559", 12, 0},
        {"NextMinute", "20240501101600", 12, 1},
        {"LastHalfMinuteOfTheDay", "20240501235959", 12, 2},
        {"VideoBeforeAudio", "20240501101500", 12, 0},
        {"OtherCamera", "20240501101530", 7, 4},
        {"NoCameraTakesTheFirstFilesCamera", "20240501101530", -1, 0},
        {"OtherDay", "20240502101530", 12, -1},
        {"Gap", "20240501110000", 12, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SeekTime::coveringFile(files, row.target, row.camera, 60), row.index) << row.name;
}

TEST(DayData, ItemsOfTheScenes)
{
    const QString day = "/e/mirevo_0000-0000-0000-0001/2024-05-01";
    const QList<QFileInfo> alarms =
        infos({day + "/101500/12_345_20240501_101530.jpg", day + "/101500/12_345_20240501_101530-thumb.jpg",
               day + "/101500/12_346_20240501_101540-thumb.jpg", day + "/101500/13_1_20240501_101550.jpg"});
    const QVariantList items = DayData::alarms(alarms, 12);
    ASSERT_EQ(items.size(), 2);
    const QVariantMap first = items[0].toMap();
    EXPECT_EQ(first.value("image").toString(), day + "/101500/12_345_20240501_101530.jpg");
    EXPECT_EQ(first.value("thumbnail").toString(), day + "/101500/12_345_20240501_101530-thumb.jpg");
    EXPECT_EQ(first.value("filename").toString(), "12_345_20240501_101530.jpg");
    EXPECT_EQ(first.value("alarmId").toString(), "345");
    EXPECT_EQ(first.value("datetime").toString(), "20240501101530");
    EXPECT_EQ(first.value("type").toString(), "20240501101530");
    EXPECT_FALSE(items[1].toMap().contains("image")); // a lone thumbnail
    EXPECT_EQ(QUrl(first.value("thumbnailUrl").toString()).toLocalFile(), first.value("thumbnail").toString());
    EXPECT_EQ(DayData::alarmThumbnail(alarms, 12, "20240501101530"), day + "/101500/12_345_20240501_101530-thumb.jpg");
    EXPECT_EQ(DayData::alarmThumbnail(alarms, 13, "20240501101530"), "");

    // A path with blanks, accents and "#" gives a URL that names it.
    const QString odd = "/e/Été #2/mirevo_0000-0000-0000-0001/2024-05-01/101500/12_20240501_101530_videopreview.jpg";
    const QVariantList previews = DayData::previews(infos({odd}), 12);
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews[0].toMap().value("ms").toInt(), 36930000);
    EXPECT_EQ(previews[0].toMap().value("date").toString(), "20240501");
    EXPECT_EQ(QUrl(previews[0].toMap().value("url").toString()).toLocalFile(), odd);

    const QList<QFileInfo> videos = infos({day + "/101500/12_20240501_101600.ztvideo", day + "/12_20240501_101500.ztvideo",
                                           day + "/101700/7_20240501_101700.ztvideo"});
    EXPECT_EQ(DayData::timestamps(videos, "2024-05-01", 12), QList<qint64>{36900000});
    EXPECT_TRUE(DayData::timestamps(videos, "2024-05-02", 12).isEmpty());
}

class DaySelection : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(ex().ok) << ex().error.toStdString(); }
    static const testsupport::SampleExport &ex() { return testsupport::sharedSampleExport({"--days", "2"}); }

    // Chooses the first day and waits for its cameras.
    QStringList scan(VEDavazaInferfaceController &controller, const QString &day)
    {
        QSignalSpy ready(&controller, &VEDavazaInferfaceController::camerasForDateReady);
        controller.set_selected_date(day);
        controller.get_cameras_for_date_async(day);
        EXPECT_TRUE(ready.wait(30000));
        return ready.isEmpty() ? QStringList() : ready.first().first().toStringList();
    }
};

TEST_F(DaySelection, DaysOfARootAndRootNames)
{
    VEDavazaInferfaceController controller;
    QSignalSpy rootChanged(&controller, &VEDavazaInferfaceController::rootFolderChanged);
    testsupport::RecordingDialogs dialogs;
    const QString url = QUrl::fromLocalFile(ex().root).toString();
    const QStringList days = controller.get_available_days(url);
    EXPECT_EQ(days, (QStringList{ex().days[0].date, ex().days[1].date}));
    // Asking for the days shows nothing and keeps nothing.
    EXPECT_TRUE(controller.root_folder().isEmpty());
    EXPECT_TRUE(controller.selected_date().isEmpty());
    controller.choose_root_folder(url);
    EXPECT_EQ(controller.root_folder(), ex().root);
    EXPECT_EQ(rootChanged.size(), 1);
    EXPECT_EQ(controller.selected_date(), ex().days[1].date);
    EXPECT_TRUE(controller.is_mirevo_directory("/x/MIREVO_0A1B-2C3D-4E5F-6A7B"));
    EXPECT_FALSE(controller.is_mirevo_directory("/x/mirevo_0a1b-2c3d-4e5f"));
    EXPECT_FALSE(controller.is_mirevo_directory("/x/mirevo_0a1b-2c3d-4e5f-6a7b/"));

    QTemporaryDir empty;
    QDir().mkpath(empty.filePath("notes"));
    QDir().mkpath(empty.filePath("2024-02-30"));
    EXPECT_TRUE(controller.get_available_days(empty.path()).isEmpty());
    EXPECT_TRUE(controller.get_available_days(empty.path() + "/absent").isEmpty());
    EXPECT_TRUE(dialogs.titledTexts().isEmpty());
    EXPECT_EQ(controller.root_folder(), ex().root);

    // A folder without days becomes the root, the selected day stays and
    // the user is told; a missing folder leaves the root; a cancelled
    // chooser leaves none.
    controller.choose_root_folder(empty.path());
    EXPECT_EQ(controller.root_folder(), empty.path());
    EXPECT_EQ(controller.selected_date(), ex().days[1].date);
    controller.choose_root_folder(empty.path() + "/absent");
    EXPECT_EQ(controller.root_folder(), empty.path());
    EXPECT_EQ(dialogs.titledTexts(), (QStringList{"Attention | Aucun enregistrement trouvé dans le dossier " + empty.path(),
                                                  "Attention | Aucun enregistrement trouvé dans le dossier " +
                                                      empty.path() + "/absent"}));
    controller.choose_root_folder(QString());
    EXPECT_TRUE(controller.root_folder().isEmpty());
    EXPECT_EQ(dialogs.titledTexts().size(), 2);
}

TEST_F(DaySelection, CamerasOfADayFromItsIndexAndTheLastScanWins)
{
    VEDavazaInferfaceController controller;
    controller.choose_root_folder(ex().root);
    // The first opening makes the day index; the second reads it.
    QSignalSpy generated(&controller, &VEDavazaInferfaceController::indexGenerated);
    QStringList cameras = scan(controller, ex().days[0].date);
    if (controller.video_list().isEmpty()) {
        ASSERT_TRUE(generated.wait(60000));
        cameras = scan(controller, ex().days[0].date);
    }
    EXPECT_EQ(cameras, (QStringList{"Entrée", "Quai n°2"}));
    EXPECT_EQ(controller.video_list().size(), ex().days[0].videoFiles.size());

    // Two quick choices: only the second day's answer is applied.
    QSignalSpy ready(&controller, &VEDavazaInferfaceController::camerasForDateReady);
    controller.get_cameras_for_date_async(ex().days[1].date);
    controller.get_cameras_for_date_async("1999-01-01");
    QSignalSpy failed(&controller, &VEDavazaInferfaceController::camerasForDateError);
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_TRUE(failed.first().first().toString().startsWith("Le dossier "));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ready.isEmpty());
}

// Every start offers a day's cameras in one order, that of the numbers in
// the names of the day's camera lists (camera 2 before camera 10), and so
// opens on the same first camera. Each
// start is a process of its own: the first with Qt's fixed hash seed (0, the
// only one Qt takes from QT_HASH_SEED), the later ones with a fresh random
// seed each, reading the day's list that the first one wrote.
TEST(CameraOrder, TheSameAtEveryStart)
{
    const auto ex = testsupport::makeSampleExport({"--cameras", "12"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const QStringList named = ex.cameras.values(); // by id: camera lists 1_..., 2_..., ..., 12_... in each folder
    ASSERT_EQ(named.size(), 12);
    const QString date = ex.days[0].date;
    for (const QString seed : {"0", "", ""}) {
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_HASH_SEED");
        if (!seed.isEmpty())
            environment.insert("QT_HASH_SEED", seed);
        start.setProcessEnvironment(environment);
        start.setProcessChannelMode(QProcess::SeparateChannels);
        start.start(testsupport::builtProgram("vz-camera-scan-worker"), {ex.settings, ex.root, date});
        ASSERT_TRUE(start.waitForFinished(60000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        const QStringList cameras = QString::fromUtf8(start.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(cameras.join(" | ").toStdString(), named.join(" | ").toStdString())
            << (seed.isEmpty() ? "random hash seed" : "hash seed 0");
    }
    EXPECT_TRUE(QFileInfo::exists(ex.root + "/" + date + "/index.ztnfo"));
}

TEST_F(DaySelection, AFileAddedToTheDayAsksForANewIndex)
{
    const auto sample = testsupport::makeSampleExport();
    ASSERT_TRUE(sample.ok);
    VEDavazaInferfaceController controller;
    controller.choose_root_folder(sample.root);
    QSignalSpy generated(&controller, &VEDavazaInferfaceController::indexGenerated);
    QSignalSpy regeneration(&controller, &VEDavazaInferfaceController::startIndexGeneration);
    scan(controller, sample.days[0].date);
    if (controller.video_list().isEmpty()) {
        ASSERT_TRUE(generated.wait(60000));
    }
    scan(controller, sample.days[0].date);
    ASSERT_FALSE(controller.video_list().isEmpty());
    const int before = int(regeneration.size());
    QFile extra(sample.days[0].path + "/100000/9_20240315_100000.ztvideo");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    scan(controller, sample.days[0].date);
    EXPECT_TRUE(controller.video_list().isEmpty());
    EXPECT_TRUE(testsupport::waitUntil([&] { return regeneration.size() > before; }));
}

class PlaybackFromTheController : public DaySelection
{
protected:
    void SetUp() override
    {
        DaySelection::SetUp();
        ASSERT_TRUE(rig.openDay(ex(), ex().days[0].date));
        controller.set_selected_camera("Entrée");
        ASSERT_EQ(controller.camera_id(), 1);
    }

    std::optional<samplemarker::Marker> shown() { return rig.shown(); }
    int fileNumber(int recording) const { return ex().days[0].recordingsOf(1)[recording].fileNumber; }

    testsupport::PlayerRig rig;
    VEDavazaInferfaceController &controller = rig.controller;
    Canvas &view = rig.view;
};

TEST_F(PlaybackFromTheController, SeeksInEveryFormShowTheirFrame)
{
    controller.set_ztstream_reader_read_ms(10 * 3600000 + 10000); // 10:00:10
    EXPECT_EQ(controller.play_state(), 1);
    controller.pause_button();
    EXPECT_EQ(controller.play_state(), 2);
    auto marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, fileNumber(0));
    EXPECT_NEAR(marker->frame, 250, 2);

    // Across the minute boundary: 10:01:05 is the second recording.
    controller.set_ztstream_reader_read_timestamp("100105");
    controller.pause_button();
    marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, fileNumber(1));
    EXPECT_NEAR(marker->frame, 125, 2);

    // A step shows the next frame.
    const int before = marker->frame;
    controller.next_frame_button();
    QCoreApplication::processEvents();
    marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->frame, before + 1);

    // 10:02:30 is in the gap: nothing covers it, the engine keeps its file.
    testsupport::LogCapture log;
    controller.set_ztstream_reader_read_timestamp("20240315100230");
    EXPECT_TRUE(log.has("[WARN] VEDavaza Interface Controller :: fail to get datetime"));

    // 123456 ms from the timeline is 00:02:03.456, where nothing was
    // recorded: the engine stops instead of jumping to 12:34:56.
    controller.set_ztstream_reader_read_ms(123456);
    EXPECT_TRUE(log.has("create timestamp from ms 20240315000203"));
}

TEST_F(PlaybackFromTheController, RatesAndBackwardSteps)
{
    controller.set_ztstream_reader_read_timestamp("100300");
    controller.pause_button();
    auto marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, fileNumber(2));
    for (int rate : {-8, -4, -2, -1, 1, 2, 4, 8}) {
        controller.set_playback_rate(rate);
        EXPECT_EQ(controller.stream_reader()->rate(), rate);
        EXPECT_EQ(controller.play_state(), 1);
    }
    controller.pause_button();
    controller.set_ztstream_reader_read_timestamp("100310");
    controller.pause_button();
    marker = shown();
    ASSERT_TRUE(marker);
    const int at = marker->frame;
    controller.previous_frame_button();
    QCoreApplication::processEvents();
    marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->frame, at - 1);
}

// Play with no time yet starts at the chosen camera's first file, and the
// log line names that file, not the first of another camera.
TEST_F(PlaybackFromTheController, PlayWithoutATimeOpensTheCamerasFirstFileAndNamesIt)
{
    controller.set_selected_camera("Quai n°2");
    ASSERT_EQ(controller.camera_id(), 2);
    const testsupport::SampleRecording first = ex().days[0].recordingsOf(2)[0];
    testsupport::LogCapture log;
    controller.start_button();
    EXPECT_TRUE(log.has("create from first file " + QFileInfo(first.video).fileName() + " for camera 2"))
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(controller.stream_reader()->current_file().completeBaseName(), first.base);
    controller.pause_button();
    const auto marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, first.fileNumber);
}

// In the window the view is shown, and the first picture of a new stream
// can reach it before the paint that sets the stream up: that picture must
// stay, or a seek followed by a pause leaves the view black.
TEST_F(PlaybackFromTheController, FirstPictureOfAStreamSurvivesTheShownViewsFirstPaint)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    controller.set_ztstream_reader_read_timestamp("100010");
    controller.pause_button();
    auto marker = shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, fileNumber(0));
    EXPECT_NEAR(marker->frame, 250, 2);
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return view.grab().toImage().pixel(view.width() / 2, view.height() / 2) != black;
    }));
}

} // namespace
