// Decode and convert one generated minute of 1920 x 1080 H.264 to BGRA at
// 1280 x 720 through VideoDecoder, and the same packets with the ffmpeg
// command line on one thread, in one run; prints both frame rates and their
// ratio.
//
//   bench_decode [--runs N] [--video path.ztvideo]
//
// Without --video the sample-export generator writes the minute into a
// temporary folder first.

#include "bench/support/BenchStats.h"
#include "bench/support/SampleMinute.h"
#include "media/VideoDecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The sample's packets are read into memory once, then each round decodes them in process and runs
// the ffmpeg program on the same file, giving one pair of frame rates and their ratio. A side that
// fails hands back a Run still at its zero defaults, which main takes as the signal to stop with
// exit code 1. The medians over the rounds are what gets reported.
constexpr int kOutWidth = 1280;
constexpr int kOutHeight = 720;

struct Sample {
    QString videoPath;
    std::vector<QByteArray> packets;
};

bool loadPackets(Sample &sample) {
    // The entries are taken by non-const reference so that their bytes are moved out rather than
    // copied.
    for (sampleminute::Entry &entry : sampleminute::read(sample.videoPath))
        sample.packets.push_back(std::move(entry.bytes));
    return !sample.packets.empty();
}

struct Run {
    double seconds = 0;
    int frames = 0;
    // Starts true and can only turn false, so one frame in another buffer or of another width
    // settles it for the run.
    bool bufferReused = true;
};

Run runDecoder(const Sample &sample) {
    Run run;
    VideoDecoder decoder;
    decoder.set_scaler_quality(SWS_BICUBIC);
    decoder.set_output_size(kOutWidth, kOutHeight, true);
    if (!decoder.open_codec("libx264"))
        return run;
    const uint8_t *firstBuffer = nullptr;
    QElapsedTimer timer;
    // Started after the codec is open, so a fresh decoder's set-up is not part of the time.
    timer.start();
    for (const QByteArray &packet : sample.packets) {
        AVFrame *out =
            decoder.decode_frame(reinterpret_cast<const uint8_t *>(packet.constData()), packet.size(), true);
        // A packet that yields no picture is not counted, but its time stays in the total.
        if (!out)
            continue;
        ++run.frames;
        if (!firstBuffer)
            firstBuffer = out->buf[0]->data;
        run.bufferReused = run.bufferReused && out->buf[0]->data == firstBuffer && out->width == kOutWidth;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    return run;
}

Run runFfmpeg(const Sample &sample) {
    Run run;
    QProcess p;
    // Merging the channels lets readAll() below return ffmpeg's error text as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args{"-hide_banner", "-nostats", "-loglevel", "error", "-threads", "1", "-f", "h264", "-i",
                           sample.videoPath, "-filter_threads", "1", "-sws_flags", "bicubic", "-s",
                           QString("%1x%2").arg(kOutWidth).arg(kOutHeight), "-pix_fmt", "bgra", "-f", "null", "-"};
    QElapsedTimer timer;
    timer.start();
    p.start("ffmpeg", args);
    // False also when ffmpeg cannot be started or runs longer than ten minutes.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
        return run;
    }
    // This time covers the whole process, its start and exit included.
    run.seconds = timer.nsecsElapsed() / 1e9;
    // The packet count stands in for the frame count; ffmpeg's own count is not read.
    run.frames = static_cast<int>(sample.packets.size());
    return run;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    Sample sample;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        // A value that is no number parses as 0 and so becomes one run.
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--video")
            sample.videoPath = args[i + 1];
    }
    // Has to live until main returns, because ffmpeg reads the generated file again in every
    // round.
    QTemporaryDir dir;
    if (sample.videoPath.isEmpty())
        sample.videoPath = sampleminute::generate(dir.path(), QStringLiteral("1920x1080"), 25, 25);
    if (sample.videoPath.isEmpty() || !loadPackets(sample)) {
        std::fprintf(stderr, "no sample to decode\n");
        return 1;
    }

    std::printf("sample: %zu packets of 1920x1080 H.264, converted to BGRA %dx%d (bicubic), one thread\n",
                sample.packets.size(), kOutWidth, kOutHeight);
    std::vector<double> ours, theirs, ratios;
    bool reused = true;
    runDecoder(sample); // warm-up: page cache and CPU clock
    for (int r = 0; r < runs; ++r) {
        const Run a = runDecoder(sample);
        const Run b = runFfmpeg(sample);
        // Also keeps the divisions below from a zero time or rate.
        if (a.frames == 0 || b.seconds <= 0)
            return 1;
        reused = reused && a.bufferReused;
        const double fpsA = a.frames / a.seconds;
        const double fpsB = b.frames / b.seconds;
        ours.push_back(fpsA);
        theirs.push_back(fpsB);
        // Paired within the round, so load that slows both sides largely cancels out: 190 against
        // 200 fps gives 0.95. The median printed later is of these ratios, not the ratio of the
        // two medians.
        ratios.push_back(fpsA / fpsB);
        std::printf("run %d: VideoDecoder %d frames %.1f fps | ffmpeg -threads 1 %.1f fps | ratio %.3f\n", r + 1,
                    a.frames, fpsA, fpsB, fpsA / fpsB);
    }
    std::printf("median: VideoDecoder %.1f fps, ffmpeg %.1f fps, ratio %.3f (goal >= 0.95)\n",
                benchstats::median(ours), benchstats::median(theirs), benchstats::median(ratios));
    std::printf("output buffer reused on every frame: %s\n", reused ? "yes" : "no");
    benchstats::printResult("decode", "fps_vs_ffmpeg_one_thread", benchstats::median(ours),
                            benchstats::median(theirs), ratios);
    return 0;
}
