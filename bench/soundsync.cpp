// Sound against picture through a real sound server: a PulseAudio daemon of
// the benchmark's own with a null sink, its monitor recorded with parec,
// while the engine and the recorded-audio player play two contiguous
// generated minutes (25 fps, AAC 16 kHz mono, a tone changing every second).
// Figures:
//   - offset of each tone change against its picture at rate 1 over a
//     minute (median, p90 of the absolute offset), and the changes within
//     two seconds of the file crossing;
//   - sound not of the picture's position after a return to rate 1 from 2;
//   - the longest silence within half a second of the crossing (the
//     recordings themselves have no gap there);
//   - clicks in steady play through the crossing: 5 ms frames whose largest
//     second difference is more than twice a clean decode's (ffmpeg,
//     resampled to 48 kHz stereo);
//   - beside them, ffplay's own A-V figure (-sync audio, as it prints it)
//     on the same minute muxed into one file.
// The sound figures are not speeds: they are printed with ffplay's beside
// them; their ratio says little when both are near zero.
//
//   bench_soundsync

#include "bench/support/BenchStats.h"
#include "recordings/playback/ZTStreamReadAndControl.h"
#include "tests/common/SoundJudge.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/buffer.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using testsupport::steadyNowMs;

qint64 at(const char *hhmmss)
{
    return QDateTime::fromString(QStringLiteral("20240315") + hhmmss, "yyyyMMddHHmmss").toMSecsSinceEpoch();
}

void spinUntil(const std::function<bool()> &done, double timeoutMs)
{
    const double until = steadyNowMs() + timeoutMs;
    while (!done() && steadyNowMs() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QStringList filesOf(const QString &dir, const QString &pattern)
{
    QStringList files;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

int secondDifference(const QByteArray &pcm, qint64 i)
{
    auto left = [&pcm](qint64 k) {
        qint16 v;
        std::memcpy(&v, pcm.constData() + k * 4, 2);
        return int(v);
    };
    return std::abs(left(i + 1) - 2 * left(i) + left(i - 1));
}

int largestSecondDifference(const QByteArray &pcm)
{
    int largest = 0;
    for (qint64 i = 1; i + 1 < pcm.size() / 4; ++i)
        largest = std::max(largest, secondDifference(pcm, i));
    return largest;
}

// Clicks within sample frames [from, to).
int clicks(const QByteArray &pcm, int threshold, qint64 from, qint64 to)
{
    int count = 0;
    const qint64 frame = 240; // 5 ms
    for (qint64 start = std::max<qint64>(1, from); start + frame + 1 < std::min(to, pcm.size() / 4); start += frame) {
        for (qint64 i = start; i < start + frame; ++i) {
            if (secondDifference(pcm, i) > threshold) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// ffplay's A-V figure in ms (median of the absolute values it printed).
double ffplayOffset(const QString &video, const QString &audio, const QString &dir)
{
    const QString muxed = dir + "/reference.mkv";
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "h264", "-r", "25", "-i", video, "-f", "mpegts", "-i",
                                     audio, "-c", "copy", "-t", "30", muxed}) != 0)
        return -1;
    QProcess ffplay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SDL_VIDEODRIVER", "offscreen");
    env.insert("SDL_AUDIODRIVER", "pulseaudio");
    ffplay.setProcessEnvironment(env);
    ffplay.start("ffplay", {"-autoexit", "-sync", "audio", "-t", "20", "-x", "320", "-y", "180", muxed});
    ffplay.waitForFinished(120000);
    const QString printed = QString::fromLocal8Bit(ffplay.readAllStandardError());
    std::vector<double> values;
    QRegularExpressionMatchIterator it = QRegularExpression("A-V:\\s*(-?\\d+\\.\\d+)").globalMatch(printed);
    while (it.hasNext())
        values.push_back(std::abs(it.next().captured(1).toDouble()) * 1000.0);
    return values.empty() ? -1 : benchstats::median(values);
}

std::vector<double> absolute(const QList<double> &values)
{
    std::vector<double> out;
    for (double v : values)
        out.push_back(std::abs(v));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testsupport::SoundServer server;
    if (!server.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir dir;
    if (QProcess::execute(VZ_BINARY_DIR "/tools/vz-sample-export",
                          {"--out", dir.path(), "--write-settings", dir.path() + "/deployment.ini", "--cameras", "1",
                           "--minutes", "2", "--gaps", "", "--alarms", "0", "--tags", "0"}) != 0)
        return 1;
    const QStringList indexes = filesOf(dir.path(), "*.ztseek");
    const QStringList videos = filesOf(dir.path(), "*.ztvideo");
    const QStringList audios = filesOf(dir.path(), "*.ztaudio");
    if (indexes.size() < 2 || audios.size() < 2)
        return 1;
    QList<QFileInfo> videoFiles;
    for (const QString &v : videos)
        videoFiles << QFileInfo(v);

    std::printf("load before: %s\n", qPrintable(benchstats::loadAverage()));
    ZTStreamReadAndControl engine;
    testsupport::PictureTimes pictures;
    QObject context;
    QObject::connect(
        &engine, &ZTStreamReadAndControl::set_display_frame, &context,
        [&pictures](uint8_t *, int, int, int, QString timestamp, QString, bool, int, double, bool, AVBufferRef *) {
            pictures.shown(steadyNowMs(),
                           QDateTime::fromString(timestamp, "yyyy-MM-dd HH:mm:ss.zzz").toMSecsSinceEpoch());
        },
        Qt::QueuedConnection);
    QObject::connect(
        &engine, &ZTStreamReadAndControl::release_display_buf, &context,
        [](AVBufferRef *buf) { av_buffer_unref(&buf); }, Qt::QueuedConnection);

    server.startRecording();
    engine.init_displayer_for_stream(QFileInfo(indexes.at(0)), "1", videoFiles);
    engine.start_forward_timer();
    engine.set_read_timestamp("20240315100002");
    spinUntil([&] { return pictures.last() >= at("100105"); }, 120000);
    const double crossingWall = pictures.wallOf(at("100100"));
    const double returnedFrom = steadyNowMs();
    engine.change_rate(2);
    spinUntil([&] { return steadyNowMs() >= returnedFrom + 3000; }, 10000);
    const double returnWall = steadyNowMs();
    engine.change_rate(1);
    const qint64 returnStamp = pictures.last();
    spinUntil([&] { return pictures.last() >= returnStamp + 5000; }, 60000);
    engine.toggle_pause();
    spinUntil([&] { return steadyNowMs() >= returnWall + 6000; }, 10000);
    server.stopRecording();

    const testsupport::SoundVerdict all = testsupport::judgeSound(server, pictures, {{returnedFrom + 300, returnWall}});
    QList<double> steady, crossing;
    for (int i = 0; i < all.offsets.size(); ++i) {
        const qint64 stamp = all.changeStamps.at(i);
        if (stamp <= at("100100") - 100000 || stamp > at("100105"))
            continue;
        steady << all.offsets.at(i);
        if (std::abs(stamp - at("100100")) <= 2000)
            crossing << all.offsets.at(i);
    }
    const double silence =
        crossingWall > 0 ? testsupport::longestSilenceMs(server, crossingWall - 500, crossingWall + 500) : -1;

    QByteArray clean;
    QProcess decode;
    decode.start("ffmpeg",
                 {"-v", "error", "-f", "mpegts", "-i", audios.at(0), "-ar", "48000", "-ac", "2", "-f", "s16le", "-"});
    decode.waitForFinished(120000);
    clean = decode.readAllStandardOutput();
    const int threshold = 2 * largestSecondDifference(clean);
    // Steady play only: from a second after the start to the speed change
    // (a start from silence and a stop are steps of their own).
    const double origin = server.wallMsOfFrame(0);
    const int clickCount = clicks(server.recorded(), threshold, qint64((pictures.wallOf(at("100003")) - origin) * 48),
                                  qint64((returnedFrom - origin) * 48));
    const int referenceClicks = clicks(clean, threshold, 0, clean.size() / 4);
    const double ffplay = ffplayOffset(videos.at(0), audios.at(0), dir.path());
    std::printf("load after: %s\n", qPrintable(benchstats::loadAverage()));

    const std::vector<double> steadyAbs = absolute(steady);
    const std::vector<double> crossingAbs = absolute(crossing);
    std::printf("tone changes measured: %d at rate 1 (%d at the crossing)\n", int(steady.size()), int(crossing.size()));
    std::printf("offset at rate 1, signed median %.1f ms\n",
                benchstats::median(std::vector<double>(steady.begin(), steady.end())));
    std::printf("ffplay -sync audio A-V (median of |A-V| printed): %.1f ms\n", ffplay);
    const double ref = ffplay > 0 ? ffplay : 1;
    auto row = [ref](const char *figure, double ours) {
        benchstats::printResult("soundsync", figure, ours, ref, {ours / ref});
    };
    row("offset_median_x1_ms", benchstats::median(steadyAbs));
    row("offset_p90_x1_ms", benchstats::percentile(steadyAbs, 0.9));
    row("offset_median_crossing_ms", benchstats::median(crossingAbs));
    row("offset_p90_crossing_ms", benchstats::percentile(crossingAbs, 0.9));
    benchstats::printResult("soundsync", "stale_after_return_ms", all.wrongMs, 0, {0});
    benchstats::printResult("soundsync", "sound_at_x2_ms", all.soundInSilence, 0, {0});
    benchstats::printResult("soundsync", "silence_at_crossing_ms", silence, 0, {0});
    benchstats::printResult("soundsync", "clicks_steady", clickCount, referenceClicks, {0});
    return 0;
}
