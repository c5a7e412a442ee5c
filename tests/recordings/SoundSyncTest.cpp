// The recorded sound against the picture, heard through a real sound server:
// a PulseAudio daemon of the test's own with a null sink, its monitor
// recorded with parec while the real engine and audio player play a
// generated export. What is checked holds under load: no sound from another
// position than the picture's, no sound at other rates than 1 or while
// paused, and every tone change within a generous bound of the picture's
// second. The precise figures are the benchmark's (bench/soundsync).

#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SoundServer.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include <cmath>
#include <functional>

namespace {

using testsupport::steadyNowMs;

constexpr qint64 kDay = 20240315;

qint64 at(const char *hhmmss)
{
    return QDateTime::fromString(QString::number(kDay) + hhmmss, "yyyyMMddHHmmss").toMSecsSinceEpoch();
}

int toneOfSecond(qint64 ms)
{
    const qint64 second = QDateTime::fromMSecsSinceEpoch(ms).time().second();
    return 300 + 50 * int(second % 20);
}

struct Shown
{
    double wall = 0; // steady ms when the picture was handed to the view
    qint64 stamp = 0;
};

// What the view would show, with when it was shown.
class PictureLog : public QObject
{
public:
    explicit PictureLog(ZTStreamReadAndControl *engine)
    {
        connect(
            engine, &ZTStreamReadAndControl::set_display_frame, this,
            [this](uint8_t *, int, int, int, QString timestamp, QString, bool, int, double, bool, AVBufferRef *) {
                shown.append({steadyNowMs(), QDateTime::fromString(timestamp, "yyyy-MM-dd HH:mm:ss.zzz")
                                                 .toMSecsSinceEpoch()});
            },
            Qt::QueuedConnection);
        connect(
            engine, &ZTStreamReadAndControl::release_display_buf, this,
            [](AVBufferRef *buf) { av_buffer_unref(&buf); }, Qt::QueuedConnection);
    }
    qint64 last() const { return shown.isEmpty() ? 0 : shown.last().stamp; }
    // The picture on screen at a wall time; 0 before the first.
    qint64 stampAt(double wall) const
    {
        qint64 stamp = 0;
        for (const Shown &s : shown) {
            if (s.wall > wall)
                break;
            stamp = s.stamp;
        }
        return stamp;
    }
    // When the picture first reached a time; -1 when it never did.
    double wallOf(qint64 stamp) const
    {
        for (const Shown &s : shown) {
            if (s.stamp >= stamp)
                return s.wall;
        }
        return -1;
    }
    QList<Shown> shown;
};

// What was heard against what was shown.
struct Verdict
{
    int wrongMs = 0;        // sound whose tone is not of the picture's position
    int soundInSilence = 0; // sound where none may play
    QList<double> offsets;  // tone changes against the picture, ms, late > 0
};

struct Span
{
    double from, to;
};

Verdict judge(const testsupport::SoundServer &server, const PictureLog &pictures, const QList<Span> &silent)
{
    // Sound placed up to this far from its picture counts as its picture's.
    constexpr qint64 slackMs = 400;
    constexpr int stepMs = 10;
    Verdict verdict;
    const QList<testsupport::ToneRun> runs = testsupport::toneRuns(server.recorded());
    for (const testsupport::ToneRun &run : runs) {
        for (qint64 frame = run.first + stepMs * 48; frame + stepMs * 48 <= run.last; frame += stepMs * 48) {
            const double wall = server.wallMsOfFrame(frame);
            bool inSilence = false;
            for (const Span &span : silent)
                inSilence = inSilence || (wall >= span.from && wall < span.to);
            if (inSilence) {
                verdict.soundInSilence += stepMs;
                continue;
            }
            const qint64 stamp = pictures.stampAt(wall);
            if (stamp == 0)
                continue;
            bool fits = false;
            for (qint64 t = stamp - slackMs; t <= stamp + slackMs; t += 100)
                fits = fits || toneOfSecond(t) == run.frequency;
            if (!fits)
                verdict.wrongMs += stepMs;
        }
    }
    for (int i = 1; i < runs.size(); ++i) {
        const testsupport::ToneRun &before = runs[i - 1];
        const testsupport::ToneRun &after = runs[i];
        const int next = before.frequency == 1250 ? 300 : before.frequency + 50;
        if (after.frequency != next || after.first - before.last > 15 * 48)
            continue;
        const double wall = server.wallMsOfFrame(after.first);
        const qint64 stamp = pictures.stampAt(wall);
        if (stamp == 0)
            continue;
        // The whole second nearest the picture whose tone starts here.
        for (qint64 s = stamp / 1000 - 3; s <= stamp / 1000 + 3; ++s) {
            if (toneOfSecond(s * 1000) == after.frequency && std::abs(s * 1000 - stamp) < 2000) {
                const double shownAt = pictures.wallOf(s * 1000);
                if (shownAt > 0)
                    verdict.offsets.append(wall - shownAt);
                break;
            }
        }
    }
    return verdict;
}

class SoundSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        ASSERT_TRUE(day.ok);
    }

    // Plays from `from` at rate 1, recording what is heard.
    void play(const char *from)
    {
        ASSERT_TRUE(server.startRecording());
        ASSERT_TRUE(engine.init_displayer_for_stream(day.indexFiles.at(0), "1", day.videoFiles));
        engine.start_forward_timer();
        engine.set_read_timestamp(QString::number(kDay) + from);
    }
    void reach(qint64 stamp)
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return pictures.last() >= stamp; }, std::chrono::seconds(60)))
            << "the picture stopped at " << pictures.last();
    }
    // Lets the sound play on (or stay silent) for a while of wall time.
    void spend(double ms)
    {
        const double until = steadyNowMs() + ms;
        ASSERT_TRUE(testsupport::waitUntil([&] { return steadyNowMs() >= until; }, std::chrono::seconds(60)));
    }
    Verdict finish(const QList<Span> &silent = {})
    {
        engine.toggle_pause();
        spend(300);
        server.stopRecording();
        return judge(server, pictures, silent);
    }
    static void expectInStep(const Verdict &v, int minChanges)
    {
        EXPECT_LE(v.wrongMs, 40) << "sound of another position than the picture's";
        EXPECT_GE(v.offsets.size(), minChanges);
        for (double offset : v.offsets)
            EXPECT_LT(std::abs(offset), 400) << "a tone change " << offset << " ms from its picture";
    }

    testsupport::SoundServer server; // first: the sound server is the process's before Qt looks for a device
    CameraDay day = cameraDay({"--minutes", "2", "--gaps", ""});
    ZTStreamReadAndControl engine;
    PictureLog pictures{&engine};
};

TEST_F(SoundSyncTest, RateOneOverACrossingStaysWithThePicture)
{
    play("100055");
    reach(at("100105"));
    const Verdict v = finish();
    expectInStep(v, 5);
    EXPECT_EQ(engine.current_file(), day.indexFiles.at(1));
}

// Each case leaves rate 1 or pauses, then comes back: nothing of the earlier
// position may be heard, nothing while away from rate 1 or paused.
struct Away
{
    const char *name;
    std::function<void(ZTStreamReadAndControl &)> leave, back;
    bool silentWhileAway;
    bool soundAfter;
};

void PrintTo(const Away &away, std::ostream *os)
{
    *os << away.name;
}

class SoundSyncAway : public SoundSyncTest, public ::testing::WithParamInterface<Away>
{
};

TEST_P(SoundSyncAway, NoStaleSoundAndNoneAwayFromRateOne)
{
    const Away &away = GetParam();
    play("100005");
    reach(at("100008"));
    const double left = steadyNowMs();
    away.leave(engine);
    spend(1500);
    const double cameBack = steadyNowMs();
    away.back(engine);
    if (away.soundAfter) {
        reach(pictures.last() + 4000);
    } else {
        spend(1500);
    }
    QList<Span> silent;
    if (away.silentWhileAway)
        silent.append({left + 300, cameBack});
    if (!away.soundAfter)
        silent.append({left + 300, steadyNowMs()});
    const Verdict v = finish(silent);
    EXPECT_EQ(v.soundInSilence, 0) << "sound while paused or away from rate 1";
    expectInStep(v, away.soundAfter ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundSyncAway,
    ::testing::Values(
        Away{"BackToRateOneFromTwo", [](ZTStreamReadAndControl &e) { e.change_rate(2); },
             [](ZTStreamReadAndControl &e) { e.change_rate(1); }, true, true},
        Away{"PauseAndPlayAtRateOne", [](ZTStreamReadAndControl &e) { e.toggle_pause(); },
             [](ZTStreamReadAndControl &e) { e.toggle_pause(); }, true, true},
        Away{"PauseAndPlayAtRateTwo",
             [](ZTStreamReadAndControl &e) {
                 e.change_rate(2);
                 e.toggle_pause();
             },
             [](ZTStreamReadAndControl &e) { e.toggle_pause(); }, true, false},
        Away{"SeekByTenSeconds", [](ZTStreamReadAndControl &) {},
             [](ZTStreamReadAndControl &e) { e.set_read_timestamp(QString::number(kDay) + "100020"); }, false, true}),
    [](const ::testing::TestParamInfo<Away> &info) { return std::string(info.param.name); });

} // namespace
