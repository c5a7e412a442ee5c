// Exports ten generated minutes of 1920 x 1080 H.264 at 25 fps with their
// sound, as the player does it, beside the command-line tools doing the same
// work, each side timed as a whole process:
//   encoded  this program's encoded export worker (reader thread, frame
//            queue, libx264 preset medium crf 16, sound copied) against
//            ffmpeg reading the same packets (the data files concatenated),
//            encoding with the same settings and copying the same sound;
//   raw      the raw export worker copying the range in the recording layout
//            against `cp -r` of the recording root.
//
//   bench_export [--minutes N] [--runs N] [--dir folder-of-a-generated-export]
//
// Each run times both sides one after the other (paired rounds); the
// figures are the medians with their spread.
//
// Without --dir the sample-export generator writes the minutes into a
// temporary folder first.

#include "bench/support/BenchStats.h"
#include "export/encode/RawExport.h"
#include "export/encode/ff_export.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QStringList filesBelow(const QString &dir, const QString &pattern)
{
    QStringList files;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end());
    return files;
}

QList<QFileInfo> infos(const QStringList &paths)
{
    QList<QFileInfo> list;
    for (const QString &p : paths)
        list << QFileInfo(p);
    return list;
}

QString rootBelow(const QString &dir)
{
    QDirIterator it(dir, {"mirevo_*"}, QDir::Dirs);
    return it.hasNext() ? it.next() : QString();
}

bool generate(const QString &dir, int minutes)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VZ_BINARY_DIR "/tools/vz-sample-export"),
            {"--out", dir, "--write-settings", dir + "/deployment.ini", "--cameras", "1", "--minutes",
             QString::number(minutes), "--gaps", "", "--size", "1920x1080", "--fps", "25", "--gop", "25", "--codec",
             "h264"});
    if (!p.waitForFinished(1800000) || p.exitCode() != 0) {
        std::fprintf(stderr, "generator failed: %s\n", p.readAll().constData());
        return false;
    }
    return true;
}

// Child: the encoded export of every recording of the folder.
int runEncoded(const QString &dir, const QString &output)
{
    ff_export worker;
    worker.setFileList(infos(filesBelow(dir, "*.ztvideo")));
    worker.setStreamId("1");
    worker.configure(output, "H264", false, "normal");
    worker.setAudioEnabled(true);
    int result = 1;
    QEventLoop loop;
    QObject::connect(&worker, &ff_export::endingsignal, &loop, [&] { result = 0; });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    return result;
}

// Child: the raw export of every recording of the folder.
int runRaw(const QString &dir, const QString &outputFolder)
{
    RawExport worker;
    worker.setOutput(QFileInfo(outputFolder + "/export.mirevo"));
    worker.setFileList(infos(filesBelow(dir, "*.ztvideo")));
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    return 0;
}

// Wall seconds of a whole process, -1 when it failed.
double timeProcess(const QString &program, const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(3600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

QString probe(const QString &file, const QString &stream, const QString &entry)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", stream, "-show_entries",
                        "stream=" + entry, "-of", "csv=p=0", file});
    p.waitForFinished(600000);
    return QString::fromUtf8(p.readAllStandardOutput().trimmed());
}

qint64 bytesBelow(const QString &dir)
{
    qint64 total = 0;
    for (const QString &f : filesBelow(dir, "*"))
        total += QFileInfo(f).size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    benchstats::useOffscreenWithoutDisplay();
    QApplication app(argc, argv); // the encoder's band needs fonts
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--encoded")
        return runEncoded(args[2], args[3]);
    if (args.size() == 4 && args[1] == "--raw")
        return runRaw(args[2], args[3]);

    int minutes = 10;
    int runs = 1;
    QString dir;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--minutes")
            minutes = args[i + 1].toInt();
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        if (args[i] == "--dir")
            dir = args[i + 1];
    }
    QTemporaryDir temp;
    if (dir.isEmpty()) {
        dir = temp.path() + "/in";
        if (!generate(dir, minutes))
            return 1;
    }
    const QString root = rootBelow(dir);
    const QStringList videos = filesBelow(dir, "*.ztvideo");
    const QStringList sounds = filesBelow(dir, "*.ztaudio");
    std::printf("input %s: %d recordings with %d sound files\n", qPrintable(root), int(videos.size()),
                int(sounds.size()));

    const QString ours = temp.path() + "/export.mp4";
    const QString theirs = temp.path() + "/ffmpeg.mp4";
    const QStringList ffmpegArgs = {"-hide_banner", "-loglevel", "error", "-y", "-f", "h264", "-framerate", "25",
                                    "-i", "concat:" + videos.join('|'), "-f", "mpegts", "-i",
                                    "concat:" + sounds.join('|'), "-map", "0:v", "-map", "1:a", "-fps_mode",
                                    "passthrough", "-c:v", "libx264", "-preset", "medium", "-crf", "16", "-g", "25",
                                    "-bf", "0", "-c:a", "copy", theirs};
    std::vector<double> encoded, ffmpeg, ratios, raw, cp;
    for (int i = 0; i < runs; ++i) {
        const double e = timeProcess(app.applicationFilePath(), {"--encoded", dir, ours});
        const double f = timeProcess("ffmpeg", ffmpegArgs);
        if (e < 0 || f < 0)
            return 1;
        encoded.push_back(e);
        ffmpeg.push_back(f);
        ratios.push_back(e / f);
        QDir(temp.path() + "/raw").removeRecursively();
        QDir(temp.path() + "/cp").removeRecursively();
        const double r = timeProcess(app.applicationFilePath(), {"--raw", dir, temp.path() + "/raw"});
        const double c = timeProcess("cp", {"-r", root, temp.path() + "/cp"});
        if (r < 0 || c < 0)
            return 1;
        raw.push_back(r);
        cp.push_back(c);
    }
    std::printf("median (min-max) of %d paired runs\n", runs);
    std::printf("encoded export %s pictures, %s sound packets in %7.2f s (%s)\n",
                qPrintable(probe(ours, "v:0", "nb_read_packets")), qPrintable(probe(ours, "a:0", "nb_read_packets")),
                benchstats::median(encoded), qPrintable(benchstats::spread(encoded, 2)));
    std::printf("ffmpeg         %s pictures, %s sound packets in %7.2f s (%s)\n",
                qPrintable(probe(theirs, "v:0", "nb_read_packets")),
                qPrintable(probe(theirs, "a:0", "nb_read_packets")), benchstats::median(ffmpeg),
                qPrintable(benchstats::spread(ffmpeg, 2)));
    std::printf("encoded time ratio (export / ffmpeg) %.2f (%s)\n", benchstats::median(ratios),
                qPrintable(benchstats::spread(ratios, 2)));
    std::printf("raw export %.1f MiB in %6.2f s (%s)\n", bytesBelow(temp.path() + "/raw") / 1048576.0,
                benchstats::median(raw), qPrintable(benchstats::spread(raw, 2)));
    std::printf("cp -r      %.1f MiB in %6.2f s (%s)\n", bytesBelow(temp.path() + "/cp") / 1048576.0,
                benchstats::median(cp), qPrintable(benchstats::spread(cp, 2)));
    std::printf("raw time ratio (export / cp -r) %.2f\n", benchstats::median(raw) / benchstats::median(cp));
    std::vector<double> rawRatios;
    for (size_t i = 0; i < raw.size(); ++i)
        rawRatios.push_back(raw[i] / cp[i]);
    benchstats::printResult("export", "encoded_s_vs_ffmpeg", benchstats::median(encoded), benchstats::median(ffmpeg),
                            ratios);
    benchstats::printResult("export", "raw_s_vs_cp", benchstats::median(raw), benchstats::median(cp), rawRatios);
    return 0;
}
