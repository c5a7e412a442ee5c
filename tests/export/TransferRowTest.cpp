/*
 * Checks what the transfer rows show and do: size and progress texts, the open buttons, and the
 * fields read from a recording path. Three tests walk a table of inputs and expected results; the
 * fourth clicks real widgets while a launcher collects the paths they hand over. The texts are
 * compared whole, so a change of wording, spacing or rounding shows up here.
 */
#include "export/download/DownloadEncodeItem_Presentation.h"
#include "export/download/DownloadMultiItems_Presentation.h"
#include "export/download/RecordingPathInfo.h"
#include "export/transfer/DownloadItem_Presentation.h"
#include "export/transfer/EncodeItem_Presentation.h"
#include "export/transfer/Presentation_Interface.h"
#include "tests/common/RecordingLauncher.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(TransferRow, SizeTexts)
{
    // Sizes are cut down, not rounded, and a unit starts exactly at its power of 1024: 1048575
    // bytes is one short of 1 Mo and reads 1023 ko. Nothing above Go is used, so 5 * 2^40 bytes
    // reads 5120 Go.
    const QList<QPair<qint64, QString>> rows{
        {0, "0 o"},           {1023, "1023 o"},          {1024, "1 ko"},           {1048575, "1023 ko"},
        {1048576, "1 Mo"},    {1073741823, "1023 Mo"},   {1073741824, "1 Go"},     {5LL << 40, "5120 Go"},
    };
    for (const auto &[bytes, text] : rows)
        EXPECT_EQ(transferSizeText(bytes, "DownloadItem_Presentation"), text) << bytes;
}

TEST(TransferRow, ProgressTexts)
{
    struct Row
    {
        const char *name;
        // Filled by position, so the rows depend on the member order: bytes received, total bytes
        // (0 when unknown), elapsed milliseconds, the success flag and a last byte count.
        TransferProgress progress;
        const char *text;
    };
    // Zero elapsed time must give 0 o/s, not a division by zero. With 1000 of 62000 bytes after
    // 1000 ms, 61000 bytes remain at 1000 o/s: 61 seconds, cut to 1 minute. Exactly 60 stays in
    // seconds, and half a second is raised to 1.
    const Row rows[] = {
        {"NothingElapsedYet", {0, 2048, 0, false, 0}, "0 o sur 2 ko (0 o/s) "},
        {"NothingReceived", {0, 2048, 500, false, 0}, "0 o sur 2 ko (0 o/s) "},
        {"UnknownTotal", {1024, 0, 1000, false, 0}, "1 ko sur ? (1 ko/s) "},
        {"UnderOneSecondLeftShowsOne", {1000, 1500, 1000, false, 0}, "1000 o sur 1 ko (1000 o/s) - 1 secondes restantes"},
        {"SixtySecondsStaySeconds", {1000, 61000, 1000, false, 0}, "1000 o sur 59 ko (1000 o/s) - 60 secondes restantes"},
        {"SixtyOneSecondsBecomeOneMinute", {1000, 62000, 1000, false, 0},
         "1000 o sur 60 ko (1000 o/s) - 1 minutes restantes"},
        {"SuccessfulWhole", {4096, 4096, 10, true, 4096}, "4 ko"},
        {"SuccessfulButStopped", {1024, 4096, 10, true, 1024}, "1 ko sur 4 ko - Arrêté"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(transferProgressText(row.progress), QString::fromUtf8(row.text))
            << row.name;
}

// Each kind of row, as the window shows it at its end, hands its file and its
// folder (the multi-file row: its destination folder) to the desktop through
// the program's launcher, which the test replaces.
TEST(TransferRow, OpenButtonsHandTheOutputToTheDesktopLauncher)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("sortie.mp4");
    testsupport::RecordingLauncher launcher;
    std::unique_ptr<Presentation_Interface> rows[] = {std::make_unique<EncodeItem_Presentation>(file),
                                                      std::make_unique<DownloadEncodeItem_Presentation>(nullptr, file),
                                                      std::make_unique<DownloadItem_Presentation>(nullptr, file)};
    for (const auto &row : rows) {
        SCOPED_TRACE(row->metaObject()->className());
        // Each row is checked against its own two clicks only.
        launcher.paths.clear();
        // The test never shows the row, so isVisible() would be false either way; isHidden() tells
        // whether the button itself was hidden.
        ASSERT_FALSE(row->openButton->isHidden());
        ASSERT_FALSE(row->openRepButton->isHidden());
        QTest::mouseClick(row->openButton, Qt::LeftButton);
        QTest::mouseClick(row->openRepButton, Qt::LeftButton);
        // The order follows the clicks, file first, then the folder that holds it.
        EXPECT_EQ(launcher.paths, (QStringList{file, dir.path()}));
    }

    RecordingPathInfo done;
    done.setFilePath(file);
    DownloadMultiItems_Presentation multi({}, {done}, dir.path());
    launcher.paths.clear();
    EXPECT_TRUE(multi.openButton->isHidden());
    QTest::mouseClick(multi.openRepButton, Qt::LeftButton);
    // open() leads to the destination folder as the folder button does, hence the same path twice.
    multi.open();
    EXPECT_EQ(launcher.paths, (QStringList{dir.path(), dir.path()}));
}

TEST(RecordingPathInfo, FieldsFromAPath)
{
    struct Row
    {
        const char *name;
        const char *path;
        const char *root; // nullptr: stays null
        const char *date;
        const char *time;
    };
    // The root runs through the last mirevo_ folder plus a numbered subfolder if there is one.
    // Date and time come together or not at all: 1015 has four digits instead of six, so that row
    // loses its valid date too.
    const Row rows[] = {
        {"NumberedSubFolder", "/exp/mirevo_ab12-cd34/3/2024-05-06/101500_cam.ztvideo", "/exp/mirevo_ab12-cd34/3",
         "2024-05-06", "101500"},
        {"DayFolderDirectly", "/exp/mirevo_ab12-cd34/2024-05-06/101500/1.ztvideo", "/exp/mirevo_ab12-cd34",
         "2024-05-06", "101500"},
        {"RootOnly", "/exp/mirevo_ab12-cd34/readme.txt", "/exp/mirevo_ab12-cd34", "", ""},
        {"ShortTimeFallsBackToTheRoot", "/exp/mirevo_ab12-cd34/2024-05-06/1015_cam.ztvideo", "/exp/mirevo_ab12-cd34",
         "", ""},
        {"LastExportRootWins", "/a/mirevo_1111/b/mirevo_2222/x.txt", "/a/mirevo_1111/b/mirevo_2222", "", ""},
        {"NoExportRoot", "/data/other/file.bin", nullptr, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RecordingPathInfo info = RecordingPathInfo::fromPath(row.path);
        EXPECT_EQ(info.filePath(), QString(row.path));
        EXPECT_EQ(info.fileName(), QFileInfo(row.path).fileName());
        // QString compares null and empty as equal, so only isNull() can tell that no root was
        // found.
        if (row.root)
            EXPECT_EQ(info.rootFolder(), QString(row.root));
        else
            EXPECT_TRUE(info.rootFolder().isNull());
        EXPECT_EQ(info.date(), QString(row.date));
        EXPECT_EQ(info.time(), QString(row.time));
    }
    // A default object has a null url but an empty, non-null date.
    const RecordingPathInfo empty;
    EXPECT_TRUE(empty.url().isNull());
    EXPECT_FALSE(empty.date().isNull());
    EXPECT_TRUE(empty.date().isEmpty());
}

} // namespace
