/*
 * Compares the tone runs recorded from a sound server with the log of shown pictures, using
 * wallMsOfFrame to put both on one time scale. judgeSound makes two passes: the first samples each
 * run every 10 ms and counts sound of a wrong tone or inside silent spans, the second measures at
 * tone changes how late the sound came. longestSilenceMs walks the same runs for gaps.
 */
#include "tests/common/SoundJudge.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace testsupport {

qint64 PictureTimes::stampAt(double wall) const
{
    qint64 stamp = 0;
    for (const Shown &s : m_shown) {
        if (s.wall > wall)
            break;
        stamp = s.stamp;
    }
    return stamp;
}

// Takes the first picture logged at or past the stamp, so a jump beyond it counts as reaching it.
double PictureTimes::wallOf(qint64 stamp) const
{
    for (const Shown &s : m_shown) {
        if (s.stamp >= stamp)
            return s.wall;
    }
    return -1;
}

int toneOfSecond(qint64 ms)
{
    const int second = QDateTime::fromMSecsSinceEpoch(ms).time().second();
    // Second 47 gives 47 % 20 = 7 and so 650 Hz; the tones repeat every 20 seconds.
    return 300 + 50 * (second % 20);
}

SoundVerdict judgeSound(const SoundServer &server, const PictureTimes &pictures, const QList<WallSpan> &silent)
{
    // Sound placed up to this far from its picture counts as its picture's.
    constexpr qint64 slackMs = 400;
    constexpr int stepMs = 10;
    SoundVerdict verdict;
    const QList<ToneRun> runs = toneRuns(server.recorded());
    for (const ToneRun &run : runs) {
        // At 48 frames a millisecond the points lie 480 frames apart and keep that distance from
        // both ends of the run.
        for (qint64 frame = run.first + stepMs * 48; frame + stepMs * 48 <= run.last; frame += stepMs * 48) {
            const double wall = server.wallMsOfFrame(frame);
            const bool inSilence = std::any_of(silent.begin(), silent.end(),
                                               [wall](const WallSpan &s) { return wall >= s.from && wall < s.to; });
            if (inSilence) {
                verdict.soundInSilence += stepMs;
                continue;
            }
            const qint64 stamp = pictures.stampAt(wall);
            if (stamp == 0)
                continue;
            bool fits = false;
            // With a stamp 300 ms into a second, the window also accepts the tone of the second
            // before.
            for (qint64 t = stamp - slackMs; t <= stamp + slackMs; t += 100)
                fits = fits || toneOfSecond(t) == run.frequency;
            if (!fits)
                verdict.wrongMs += stepMs;
        }
    }
    for (int i = 1; i < runs.size(); ++i) {
        const ToneRun &before = runs[i - 1];
        const ToneRun &after = runs[i];
        // 1250 Hz is the tone of second 19, after which the cycle starts again at 300.
        const int next = before.frequency == 1250 ? 300 : before.frequency + 50;
        if (after.frequency != next || after.first - before.last > 15 * 48)
            continue;
        const double wall = server.wallMsOfFrame(after.first);
        const qint64 stamp = pictures.stampAt(wall);
        if (stamp == 0)
            continue;
        // The whole second nearest the picture whose tone starts here.
        for (qint64 s = stamp / 1000 - 3; s <= stamp / 1000 + 3; ++s) {
            // The seven seconds tried are fewer than the 20 of a tone cycle, so no more than one
            // can match.
            if (toneOfSecond(s * 1000) != after.frequency || std::abs(s * 1000 - stamp) >= 2000)
                continue;
            const double shownAt = pictures.wallOf(s * 1000);
            // A pause between picture and sound is not an offset of theirs.
            const bool across = std::any_of(silent.begin(), silent.end(), [&](const WallSpan &span) {
                return span.from < std::max(wall, shownAt) && span.to > std::min(wall, shownAt);
            });
            if (shownAt > 0 && !across) {
                verdict.offsets.append(wall - shownAt);
                verdict.changeStamps.append(s * 1000);
            }
            break;
        }
    }
    return verdict;
}

double longestSilenceMs(const SoundServer &server, double fromWall, double toWall)
{
    double longest = 0;
    double soundEnd = fromWall;
    for (const ToneRun &run : toneRuns(server.recorded())) {
        const double start = server.wallMsOfFrame(run.first);
        const double end = server.wallMsOfFrame(run.last);
        if (end < fromWall || start > toWall)
            continue;
        longest = std::max(longest, start - soundEnd);
        soundEnd = std::max(soundEnd, end);
    }
    // Counts the stretch after the last run; with no run in range that is the whole span.
    return std::max(longest, toWall - soundEnd);
}

} // namespace testsupport
