/*
 * Tests the names proposed for saved pictures, the folder offered for them, and the viewer window
 * that shows and saves them. The viewer takes either an image held in memory or a request that
 * points to an alarm picture on disk. The window tests build one, compare the name it proposes,
 * then save with saveTo, whose second argument allows an existing file to be replaced. Failed
 * saves must leave the old file untouched.
 */
#include "player/AlarmPictureNames.h"
#include "player/AlarmViewer.h"
#include "tests/common/DialogAnswer.h"
#include "tests/common/LogCapture.h"
#include "tests/common/OtherUser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The name becomes part of the test's name, so gtest allows only letters, digits and underscores
// in it.
struct NameCase
{
    const char *name, *in, *out;
};

class SnapshotName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SnapshotName, IsCleanedForAFileName)
{
    EXPECT_EQ(alarmpicture::cleanFileName(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

// Each forbidden character becomes one underscore, then blanks and dots at the end are dropped:
// "<>:.." gives "___". When nothing is left, as with ". . ..", the name falls back to "fichier".
// Blanks inside the name stay.
INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotName,
    ::testing::Values(NameCase{"TimeStamp", "2024-05-01 12:34:56.789.jpg", "2024-05-01 12_34_56.789.jpg"},
                      NameCase{"EveryForbiddenCharacter", "a\\b/c:d*e?f\"g<h>i|j.jpg", "a_b_c_d_e_f_g_h_i_j.jpg"},
                      NameCase{"OnlyForbiddenAndDots", "<>:..", "___"},
                      NameCase{"DotsAndBlanksOnly", ". . ..", "fichier"},
                      NameCase{"TrailingBlanksAndDots", "cam 1 . ", "cam 1"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

struct AlarmCase
{
    const char *name, *camera, *file, *out;
};

class AlarmName : public ::testing::TestWithParam<AlarmCase>
{
};

TEST_P(AlarmName, ProposesCameraAlarmDateAndTime)
{
    EXPECT_EQ(alarmpicture::proposedAlarmName(QString::fromUtf8(GetParam().camera), QString::fromUtf8(GetParam().file)),
              QString::fromUtf8(GetParam().out));
}

// The camera's name, without its blanks, replaces the first part of the file name. In
// "2_17_20240315_100020.jpg" the alarm 17 is kept and the date becomes 2024-03-15. With three
// parts there is no alarm number, and an empty file name leaves just the separators: "Cam1__".
INSTANTIATE_TEST_SUITE_P(
    Table, AlarmName,
    ::testing::Values(AlarmCase{"FourParts", "Quai n°2", "2_17_20240315_100020.jpg", "Quain°2_17_2024-03-15_100020.jpg"},
                      AlarmCase{"Thumbnail", "Entrée", "1_5_20240315_100020-thumb.jpg", "Entrée_5_2024-03-15_100020.jpg"},
                      AlarmCase{"ThreeParts", "Cam 1", "1_20240315_100020.jpg", "Cam1_2024-03-15_100020.jpg"},
                      AlarmCase{"TooFewParts", "Cam 1", "", "Cam1__"}),
    [](const ::testing::TestParamInfo<AlarmCase> &info) { return std::string(info.param.name); });

// The folders are created in reverse order of preference, so each step shows the better choice
// taking over from the one before. The result ends with a slash in all three cases.
TEST(AlarmPictureFolder, DownloadsThenTelechargementsThenHome)
{
    QTemporaryDir home;
    EXPECT_EQ(alarmpicture::offeredFolder(home.path()), home.path() + "/");
    QDir(home.path()).mkpath(QStringLiteral("Téléchargements"));
    EXPECT_EQ(alarmpicture::offeredFolder(home.path()), home.path() + QStringLiteral("/Téléchargements/"));
    QDir(home.path()).mkpath("Downloads");
    EXPECT_EQ(alarmpicture::offeredFolder(home.path()), home.path() + "/Downloads/");
}

// One plain colour, so that any pixel of a saved copy can be compared with the original.
QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image;
}

TEST(AlarmViewerWindow, SnapshotViewerShowsAndSavesTheJpeg)
{
    testsupport::LogCapture log;
    AlarmViewer viewer(testPicture(320, 180), QStringLiteral("2024-05-01 12:34:56.789.jpg"));
    // The log carries the cleaned name, with the colons of the time already replaced.
    EXPECT_TRUE(log.has("[INFO] AlarmViewer :: load image 2024-05-01 12_34_56.789.jpg"));
    EXPECT_EQ(viewer.proposedName(), QStringLiteral("2024-05-01 12_34_56.789.jpg"));
    EXPECT_EQ(viewer.windowFilePath(), viewer.proposedName());
    EXPECT_EQ(viewer.scaleFactor(), 1.0);
    EXPECT_EQ(viewer.imageLabel()->size(), QSize(320, 180));
    viewer.show();
    // The picture is kept for a person to look at; the test does not depend on it being saved.
    viewer.grab().save(QStringLiteral(VZ_BINARY_DIR "/screenshots/alarm-viewer.png"));
    QTemporaryDir downloads;
    const QString target = downloads.path() + "/" + viewer.proposedName();
    ASSERT_TRUE(viewer.saveTo(target, false));
    const QImage saved(target);
    ASSERT_EQ(saved.size(), QSize(320, 180));
    // JPEG is lossy, so the red value may lie anywhere from 192 to 208.
    EXPECT_NEAR(saved.pixelColor(10, 10).red(), 200, 8);
}

TEST(AlarmViewerWindow, AlarmViewerCopiesTheFullPictureAndReplacesOnlyAfterConfirmation)
{
    QTemporaryDir dir;
    const QString full = dir.path() + "/2_17_20240315_100020.jpg";
    ASSERT_TRUE(testPicture(64, 48).save(full));
    const QString thumb = dir.path() + "/2_17_20240315_100020-thumb.jpg";
    testsupport::LogCapture log;
    // In the list of texts, the file name comes first, the camera's name third and the path
    // fourth. The thumbnail itself is never created: its path alone is enough to find the full
    // picture.
    AlarmViewer viewer(AlarmPictureRequest{QFileInfo(thumb),
                                           {"2_17_20240315_100020-thumb.jpg", "", "Quai n°2", thumb, "", "", "", "",
                                            "", "", ""}});
    EXPECT_EQ(viewer.sourceFile(), full) << "a thumbnail leads to the full picture";
    EXPECT_TRUE(log.has("[INFO] AlarmViewer :: filename " + full));
    EXPECT_EQ(viewer.proposedName(), QStringLiteral("Quain°2_17_2024-03-15_100020.jpg"));
    EXPECT_EQ(viewer.currentPicturePath(), full);
    QTemporaryDir downloads;
    const QString target = downloads.path() + "/" + viewer.proposedName();
    {
        // The inner block closes the file, so its old content is on disk before the viewer tries
        // to save over it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old picture");
    }
    EXPECT_FALSE(viewer.saveTo(target, false)) << "no silent overwrite";
    ASSERT_TRUE(viewer.saveTo(target, true)) << "replaced after the operator confirmed it";
    QFile a(full), b(target);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal bytes show that the file was copied as it is. Encoding the picture again would
    // normally change them.
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST(AlarmViewerWindow, ReadOnlyFolderFailsAndLosesNothing)
{
    QTemporaryDir dir;
    AlarmViewer viewer(testPicture(32, 32), QStringLiteral("shot.jpg"));
    const QString ro = dir.path() + "/ro";
    QDir().mkpath(ro);
    const QString target = ro + "/shot.jpg";
    {
        // The old file has to be written before the folder loses its write permission.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("kept");
    }
    ASSERT_TRUE(testsupport::AsOtherUser::giveTree(dir.path()));
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        testsupport::AsOtherUser nobody; // root writes anywhere
        ASSERT_TRUE(nobody.active);
        // Replacing is allowed here, so the refusal must come from the folder and not from the
        // existing file.
        EXPECT_FALSE(viewer.saveTo(target, true));
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept")) << "the old file is whole";
    // Gives the write permission back, which the temporary folder needs to delete its content at
    // the end.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AlarmViewerWindow, MissingPictureShowsTheCannotLoadBoxAndAnEmptyViewer)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/1_5_20240315_100020.jpg";
    testsupport::DialogAnswer box;
    // The answer is prepared before the viewer is built, because the message box appears during
    // construction and would otherwise wait for someone to close it.
    box.messageBox(QMessageBox::Ok);
    AlarmViewer viewer(AlarmPictureRequest{QFileInfo(missing),
                                           {"1_5_20240315_100020.jpg", "", "Cam", missing, "", "", "", "", "", "", ""}});
    EXPECT_EQ(box.text, QStringLiteral("Cannot load %1.").arg(QDir::toNativeSeparators(missing)));
    EXPECT_TRUE(viewer.windowFilePath().isEmpty());
    QTemporaryDir downloads;
    // The target is free and replacing is allowed, so the save fails because the viewer holds no
    // picture.
    EXPECT_FALSE(viewer.saveTo(downloads.path() + "/x.jpg", true));
}

} // namespace
