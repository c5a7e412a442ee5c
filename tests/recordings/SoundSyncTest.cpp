// The recorded sound against the picture, heard through a real sound server:
// a PulseAudio daemon of the test's own with a null sink, its monitor
// recorded with parec while the real engine and audio player play a
// generated export. What is checked holds under load: no sound from another
// position than the picture's, no sound at other rates than 1 or while
// paused, and every tone change within a generous bound of the picture's
// second. The precise figures are the benchmark's (bench/soundsync).

#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SoundJudge.h"
#include "tests/common/TestSupport.h"
#include "tests/recordings/PlaybackSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include <cmath>
#include <functional>
#include <ostream>

namespace {

using testsupport::steadyNowMs;

constexpr qint64 kDay = 20240315;

qint64 at(const char *hhmmss)
{
    return QDateTime::fromString(QString::number(kDay) + hhmmss, "yyyyMMddHHmmss").toMSecsSinceEpoch();
}

// Notes when each picture reached the view.
class PictureLog : public QObject
{
public:
    explicit PictureLog(ZTStreamReadAndControl *engine)
    {
        connect(
            engine, &ZTStreamReadAndControl::set_display_frame, this,
            [this](uint8_t *, int, int, int, QString timestamp, QString, bool, int, double, bool, AVBufferRef *) {
                times.shown(steadyNowMs(),
                            QDateTime::fromString(timestamp, "yyyy-MM-dd HH:mm:ss.zzz").toMSecsSinceEpoch());
            },
            Qt::QueuedConnection);
        connect(
            engine, &ZTStreamReadAndControl::release_display_buf, this, [](AVBufferRef *buf) { av_buffer_unref(&buf); },
            Qt::QueuedConnection);
    }
    qint64 last() const { return times.last(); }
    testsupport::PictureTimes times;
};

using Verdict = testsupport::SoundVerdict;
using Span = testsupport::WallSpan;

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
        return testsupport::judgeSound(server, pictures.times, silent);
    }
    static void expectInStep(const Verdict &v, int minChanges)
    {
        // A return to rate 1 can still let up to about 60 ms of the position
        // left through; the stale sound this guards against was 120 ms and more.
        EXPECT_LE(v.wrongMs, 100) << "sound of another position than the picture's";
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
    ::testing::Values(Away{"BackToRateOneFromTwo", [](ZTStreamReadAndControl &e) { e.change_rate(2); },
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
                           [](ZTStreamReadAndControl &e) { e.set_read_timestamp(QString::number(kDay) + "100020"); },
                           false, true}),
    [](const ::testing::TestParamInfo<Away> &info) { return std::string(info.param.name); });

} // namespace
