/*
 * Pins down the naming rules of an export on literal names and paths, without touching the disk.
 * It goes from the folder levels (export root, day, recording) to the file names, and then to the
 * paths derived from them, such as the index beside a recording. Refused names matter as much as
 * accepted ones, since a looser pattern would still pass the positive checks.
 */
#include "recordings/format/RecordingLayout.h"

#include <gtest/gtest.h>

TEST(RecordingLayout, FolderNames)
{
    EXPECT_TRUE(RecordingLayout::isExportRootName("mirevo_0123-4567-89ab-cdef"));
    // Each name breaks one rule: upper-case prefix, upper-case hex digit, missing group, surplus
    // digit, text before the prefix, and a letter outside the hex range.
    for (const char *bad : {"MIREVO_0123-4567-89ab-cdef", "mirevo_0123-4567-89AB-cdef", "mirevo_0123-4567-89ab",
                            "mirevo_0123-4567-89ab-cdef0", "xmirevo_0123-4567-89ab-cdef", "mirevo_0123-4567-89ab-cdeg"})
        EXPECT_FALSE(RecordingLayout::isExportRootName(bad)) << bad;

    EXPECT_TRUE(RecordingLayout::pathNamesDayFolder("/x/mirevo_0123-4567-89ab-cdef/2024-01-10"));
    EXPECT_TRUE(RecordingLayout::pathNamesDayFolder("/x/mirevo_0123-4567-89ab-cdef/2024-01-10/120000/a.ztvideo"));
    EXPECT_FALSE(RecordingLayout::pathNamesDayFolder("/x/mirevo_0123-4567-89ab-cdef"));
    EXPECT_FALSE(RecordingLayout::pathNamesDayFolder("/x/MIREVO_0123-4567-89AB-CDEF/2024-01-10"));
    // With false as second argument the letter case is ignored, so the path refused just above is
    // accepted.
    EXPECT_TRUE(RecordingLayout::pathNamesDayFolder("/x/MIREVO_0123-4567-89AB-CDEF/2024-01-10", false));

    EXPECT_TRUE(RecordingLayout::isDayFolderName("2024-01-10"));
    // The shape alone is not enough: the date must exist in the calendar, and 30 February does
    // not.
    EXPECT_FALSE(RecordingLayout::isDayFolderName("2024-02-30"));
    EXPECT_FALSE(RecordingLayout::isDayFolderName("2024-1-10"));
    EXPECT_TRUE(RecordingLayout::isRecordingFolderName("235900"));
    EXPECT_FALSE(RecordingLayout::isRecordingFolderName("12000"));
    // Six digits, but hour 25 is no time of day.
    EXPECT_FALSE(RecordingLayout::isRecordingFolderName("250000"));
}

TEST(RecordingLayout, RecordingFileNames)
{
    const auto v = RecordingLayout::parseVideoFileName("12_20240110_120000.ztvideo");
    EXPECT_TRUE(v.matched);
    // The camera id comes out as a number, while date and time stay text.
    EXPECT_EQ(v.cameraId, 12);
    EXPECT_EQ(v.date, "20240110");
    EXPECT_EQ(v.time, "120000");
    EXPECT_FALSE(RecordingLayout::parseVideoFileName("12_20240110_120000.ztseek").matched);
    EXPECT_FALSE(RecordingLayout::parseVideoFileName("cam_20240110_120000.ztvideo").matched);

    EXPECT_TRUE(RecordingLayout::parsePreviewFileName("3_20240110_120000_videopreview.jpg").matched);
    EXPECT_TRUE(RecordingLayout::parsePreviewFileName("3_20240110_120000_preview.jpg").matched);
    EXPECT_TRUE(RecordingLayout::isPreviewPicture("CAM_1_PREVIEW.JPG"));
    EXPECT_TRUE(RecordingLayout::isPreviewPicture("cam_1_videopreview.jpg"));
    EXPECT_FALSE(RecordingLayout::isPreviewPicture("cam_1_alarm.jpg"));

    const QString alarm = "3_77_20240110_120512.jpg";
    const QString thumb = "3_77_20240110_120512-thumb.jpg";
    EXPECT_TRUE(RecordingLayout::alarmFileRegex().match(alarm).hasMatch());
    EXPECT_TRUE(RecordingLayout::isAlarmThumbnail(thumb));
    EXPECT_FALSE(RecordingLayout::isAlarmThumbnail(alarm));
    // The picture and its thumbnail share one key, which is how the two can be brought together.
    EXPECT_EQ(RecordingLayout::alarmPairKey(alarm), RecordingLayout::alarmPairKey(thumb));

    EXPECT_EQ(RecordingLayout::indexTwinPath("/d/120000/3_20240110_120000.ztvideo"),
              "/d/120000/3_20240110_120000.ztseek");
    // Only the last suffix is exchanged; the earlier dot in a.b stays.
    EXPECT_EQ(RecordingLayout::indexTwinPath("/d/a.b.ztaudio"), "/d/a.b.ztaudioseek");
    EXPECT_EQ(RecordingLayout::indexTwinPath("a.ztvideo"), "a.ztseek");
    EXPECT_TRUE(RecordingLayout::indexTwinPath("/d/a.jpg").isEmpty());
    EXPECT_EQ(RecordingLayout::audioPathForVideo("/d/3_x.ztvideo"), "/d/3_x.ztaudio");

    // The playback engine's twins replace texts wherever they stand.
    EXPECT_EQ(RecordingLayout::videoIndexPathFor("/d/3_x.ztvideo"), "/d/3_x.ztseek");
    EXPECT_EQ(RecordingLayout::audioIndexPathFor("/d/3_x.ztaudio"), "/d/3_x.ztaudioseek");
    // The text .ztaudio also stands inside .ztaudioseek, so a plain replacement would turn this
    // path into .ztaudioseekseek.
    EXPECT_EQ(RecordingLayout::audioIndexPathFor("/d/3_x.ztaudioseek"), "/d/3_x.ztaudioseek") << "already an index";
    EXPECT_EQ(RecordingLayout::audioPathForIndex("/d/3_x.ztseek"), "/d/3_x.ztaudio");
    EXPECT_EQ(RecordingLayout::audioPathForIndex("/d/3_x.ztaudioseek"), "/d/3_x.ztaudio");
    EXPECT_TRUE(RecordingLayout::audioPathForIndex("/d/3_x.ztvideo").isEmpty());

    EXPECT_EQ(RecordingLayout::cameraIdText("/d/12_20240110_120000.ztseek"), "12");
    // The id is read from the file name, not from the underscore in folder d_1; a name without an
    // underscore comes back whole.
    EXPECT_EQ(RecordingLayout::cameraIdText("/d_1/index.ztnfo"), "index.ztnfo");
    // The day index lies under the export root, one folder per day, whereas the snapshot cache
    // lies inside the day folder itself.
    EXPECT_EQ(RecordingLayout::dayIndexPath("/r", "2024-01-10"), "/r/.ztindex/2024-01-10/ztvideoindex.json");
    EXPECT_EQ(RecordingLayout::snapshotCachePath("/r/2024-01-10"), "/r/2024-01-10/.ztindex/ztindex_cache.v1.bin");
}
