// Encode one generated minute of 1920 x 1080 H.264 into an MP4/H.264 file
// through the export path (the recording file reader thread decodes into the
// frame queue, polled every 300 ms like the export does, and the stream
// encoder writes the file), and the same minute with the ffmpeg command line
// (same decoder input, libx264 preset medium, crf 16, GOP 25), in one run;
// prints both frame rates and their ratio, run after run, and their median.
// Threads: the decoding on one thread on both sides (the reader's decoder
// has one; ffmpeg is given -threads 1 for its input), x264 with its own
// automatic count on both (the stream encoder leaves it to x264, as the
// ffmpeg command line does: 1.5 threads a processor, 22 on 15 processors).
// x264's threads fill every processor, so the ratio still moves with the
// machine's load: both sides wait for processors the same way, but the
// export's reader and its 300 ms polls do not.
//
//   bench_encode [--runs N] [--video path.ztvideo]      (3 runs by default)
//
// Without --video the sample-export generator writes the minute into a
// temporary folder first.

#include "bench/support/BenchStats.h"
#include "media/Frame.h"
#include "media/ZTStreamEncoder.h"
#include "recordings/reading/ZTAudioVideoFileReader.h"
#include "recordings/format/ZTFrameIndex.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCrf = 16;
constexpr int kPollMs = 300;

QString generateMinute(const QString &dir)
{
    const QString generator = QStringLiteral(VZ_BINARY_DIR "/tools/vz-sample-export");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(generator,
            {"--out", dir, "--write-settings", dir + "/deployment.ini", "--cameras", "1", "--minutes", "1", "--gaps",
             "", "--size", "1920x1080", "--fps", "25", "--gop", "25", "--codec", "h264", "--no-audio"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "generator failed: %s\n", p.readAll().constData());
        return {};
    }
    QDirIterator it(dir, {"*.ztvideo"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

struct Run
{
    double seconds = 0;
    int frames = 0;
    bool ok = false;
};

// The encoded export's loop: the encoder opens on the first key frame once
// the reader knows its rate; an empty queue is looked at again after 300 ms.
Run runExportPath(const QString &video, const QString &output)
{
    Run run;
    FrameQueue queue;
    QMutex mutex;
    QElapsedTimer timer;
    timer.start();
    ZTAudioVideoFileReader reader({QFileInfo(video)}, "1", {}, {});
    reader.setOutputQueue(&queue);
    reader.outputMutex = &mutex;
    reader.setMaxQueueSize(30);
    reader.start();
    std::unique_ptr<ZTStreamEncoder> encoder;
    for (;;) {
        std::unique_ptr<Frame> frame = takeFrontFrame(queue, mutex);
        if (!frame) {
            if (reader.isFinished() && queue.empty())
                break;
            QThread::msleep(kPollMs);
            continue;
        }
        if (!encoder) {
            if (!frame->get_is_keyframe() || reader.getFps() <= 0)
                continue;
            encoder = std::make_unique<ZTStreamEncoder>();
            if (!encoder->init_encoder(output, "libx264", 2048, static_cast<int>(reader.getFps()), frame->get_width(),
                                       frame->get_height(), false, "large", frame->get_pix_fmt(), nullptr, kCrf))
                return run;
        }
        if (encoder->encode_frame(frame->get_avframe(), frame->get_width(), frame->get_height(),
                                  QString::fromUtf8(frame->get_timestamp()), frame->get_drawoverlay(),
                                  frame->get_frame_id()))
            ++run.frames;
    }
    run.ok = encoder && encoder->end_encoding();
    run.seconds = timer.elapsed() / 1000.0;
    return run;
}

Run runFfmpeg(const QString &video, const QString &output)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // One decoding thread, as the recording reader's decoder; x264 picks its
    // own count, as in the export.
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error",   "-y",     "-threads",  "1",         "-f",
                       "h264",         "-framerate", "25",     "-i",     video,       "-fps_mode", "passthrough",
                       "-c:v",         "libx264",   "-preset", "medium", "-crf",      QString::number(kCrf),
                       "-g",           "25",        "-an",     output});
    run.ok = p.waitForFinished(1800000) && p.exitCode() == 0;
    run.seconds = timer.elapsed() / 1000.0;
    if (!run.ok)
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
    return run;
}

int countFrames(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", file});
    p.waitForFinished(600000);
    return p.readAllStandardOutput().trimmed().toInt();
}

} // namespace

int main(int argc, char **argv)
{
    benchstats::useOffscreenWithoutDisplay();
    QApplication app(argc, argv); // the encoder's band needs fonts
    QString video;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--video")
            video = args[i + 1];
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
    }
    QTemporaryDir dir;
    if (video.isEmpty())
        video = generateMinute(dir.path());
    if (video.isEmpty())
        return 1;
    std::printf("input %s (%d entries)\n", qPrintable(video),
                int(ZTFrameIndex::read(video, ZTFrameIndex::Options::playbackEngine()).entries.size()));

    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < runs; ++r) {
        const Run a = runExportPath(video, dir.path() + "/export.mp4");
        const Run b = runFfmpeg(video, dir.path() + "/ffmpeg.mp4");
        if (!a.ok || !b.ok)
            return 1;
        const int ourFrames = countFrames(dir.path() + "/export.mp4");
        const int ffmpegFrames = countFrames(dir.path() + "/ffmpeg.mp4");
        ours.push_back(ourFrames / a.seconds);
        theirs.push_back(ffmpegFrames / b.seconds);
        ratios.push_back(ours.back() / theirs.back());
        std::printf("run %d: export path %5d frames in %7.2f s  %7.1f fps | ffmpeg CLI %5d frames in %7.2f s  "
                    "%7.1f fps | ratio %.2f\n",
                    r + 1, ourFrames, a.seconds, ours.back(), ffmpegFrames, b.seconds, theirs.back(), ratios.back());
    }
    std::printf("median of %d runs: export path %.1f fps, ffmpeg CLI %.1f fps\n", runs, benchstats::median(ours),
                benchstats::median(theirs));
    std::printf("speed ratio (export path / ffmpeg) %.2f (%s)\n", benchstats::median(ratios),
                qPrintable(benchstats::spread(ratios, 2)));
    benchstats::printResult("encode", "fps_vs_ffmpeg", benchstats::median(ours), benchstats::median(theirs), ratios);
    return 0;
}
