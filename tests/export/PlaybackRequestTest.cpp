/*
 * Checks how playback request values become a path and two times, and how a frame's UTC stamp is
 * compared with the end of the range. One test drives build() through a table and compares its
 * three results as text. The other probes moments around the end with isAfterEnd() and
 * localText().
 */
#include "export/download/PlaybackRequest.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaybackRequestTest, RequestPathAndTimes)
{
    struct Case
    {
        const char *name;
        QString key, start, resolution;
        int camera, preRoll, duration;
        QString path, startTime, endTime;
    };
    const QString tail = "&ztmultipart=1&fps=0&nofpsctrl=1";
    // The pre-roll moves the start alone, and the path's endtime lies one second past the range:
    // 10:15:00 with pre-roll 5 and duration 60 gives starttime 10:14:55, endTime 10:16:00 and
    // endtime 10:16:01. Camera -1 drops the id parameter, while 0 is sent.
    const Case cases[] = {
        {"key, camera, pre-roll", "K3y", "20240506101500", "", 3, 5, 60,
         "/cgi-bin/playback?key=K3y&id=3&starttime=20240506101455&endtime=20240506101601" + tail, "20240506101455",
         "2024-05-06 10:16:00.000"},
        {"no key, no camera, resolution", "", "20240506235930", "640x480", -1, 0, 30,
         "/cgi-bin/playback?&resolution=640x480&starttime=20240506235930&endtime=20240507000001" + tail,
         "20240506235930", "2024-05-07 00:00:00.000"},
        {"camera 0 kept", "k", "20240101000000", "", 0, 0, 1,
         "/cgi-bin/playback?key=k&id=0&starttime=20240101000000&endtime=20240101000002" + tail, "20240101000000",
         "2024-01-01 00:00:01.000"},
        {"pre-roll across midnight", "k", "20240101000002", "", 1, 5, 1,
         "/cgi-bin/playback?key=k&id=1&starttime=20231231235957&endtime=20240101000004" + tail, "20231231235957",
         "2024-01-01 00:00:03.000"},
    };
    for (const Case &c : cases) {
        const PlaybackRequest r = PlaybackRequest::build(c.key, c.start, c.resolution, c.camera, c.preRoll, c.duration);
        EXPECT_EQ(r.path, c.path) << c.name;
        EXPECT_EQ(r.startTime, c.startTime) << c.name;
        EXPECT_EQ(r.endTime, c.endTime) << c.name;
    }
}

TEST(PlaybackRequestTest, EndIsComparedAsAMomentWithUtcStamps)
{
    const PlaybackRequest r = PlaybackRequest::build("k", "20240506101500", "", 1, 0, 60);
    // Built from local 10:16 and converted, so the expected stamps follow the machine's time zone.
    const QDateTime end = QDateTime(QDate(2024, 5, 6), QTime(10, 16), Qt::LocalTime).toUTC();
    const QString atEnd = end.toString("yyyy-MM-dd HH:mm:ss.zzz");
    const QString justAfter = end.addMSecs(1).toString("yyyy-MM-dd HH:mm:ss.zzz");
    EXPECT_FALSE(r.isAfterEnd(atEnd));
    EXPECT_TRUE(r.isAfterEnd(justAfter));
    // A stamp that does not parse must not count as past the end.
    EXPECT_FALSE(r.isAfterEnd(""));
    EXPECT_FALSE(r.isAfterEnd("not a time"));
    EXPECT_EQ(PlaybackRequest::localText(atEnd), r.endTime);
}

} // namespace
