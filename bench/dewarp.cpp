// Fisheye dewarp per frame: a 1920 x 1080 fisheye picture unwrapped into a
// flat 1280 x 720 BGRA view by the view's own path (point-sampled conversion
// of the decoded picture to BGRA at its size through ZTScaler, then
// FisheyeUnwrap), beside ffmpeg's v360 filter making a flat 1280 x 720 view
// of the same pictures (fisheye input of 180 degrees, nearest sample, the
// same horizontal field of view) followed by its conversion to BGRA.
//
// The two pictures differ (--save shows them): v360 makes a rectilinear
// close-up, a perspective view 45 degrees below the horizon; the view's
// unwrap is no projection v360 has: each output column starts on the rim
// at its angle of the 70-degree sector and walks in a straight line, the
// same direction for every column, into the picture, which gives a wide,
// curved view. What the times compare is the per-frame work both do for a
// view they keep: one nearest-sample lookup per output pixel through a
// table made once (not timed per frame), at the same output size, from the
// same decoded pictures, with the conversion to BGRA. The sampled region,
// and so the memory the lookups walk, is not the same.
//
// Both sides read the same raw yuv420p pictures from one temporary file (a
// handful of distinct fisheye pictures made by ffmpeg, read again from the
// start until the frame count is reached) and end with one BGRA picture a
// frame; both are whole child processes timed the same way (wall clock from
// start to end, processor time from the process accounting). Each round runs
// every side twice, over all the frames and over a quarter of them: the
// difference of the two runs over the difference of their frames is the
// figure per frame without the start-up (v360 computes its tables when it
// is configured, and takes several times our start-up), and what is left of
// the short run is the start-up. The main comparison holds both sides to one
// thread; ffmpeg with its default threads is shown beside it. Rounds
// alternate which side runs first.
//
// In the bench's own process it also times the first unwrap after the
// angles change (the pixel mapping is built) against unwraps that reuse the
// mapping, and the reused unwrap for pans around the circle.
//
//   bench_dewarp [--rounds N] [--frames N] [--save DIR]
//   bench_dewarp --ours RAW FRAMES      (our side, started by the bench)
//
// --save writes the two views of the first picture (ours.png, ffmpeg.png).

#include "bench/support/BenchStats.h"
#include "display/fisheye/FisheyeUnwrap.h"
#include "display/fisheye/SectorSource.h"
#include "media/FFmpegPtr.h"
#include "media/ZTScaler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int kSourceWidth = 1920;
constexpr int kSourceHeight = 1080;
constexpr int kOutputWidth = 1280;
constexpr int kOutputHeight = 720;
constexpr AVPixelFormat kSourceFormat = AV_PIX_FMT_YUV420P;
constexpr int kDistinctFrames = 8;
// The view's point sampling (SWS_POINT).
constexpr int kPointSampling = 16;
// A sector towards the bottom of the circle, half way to the rim, as wide as
// a click opens it.
constexpr float kPan = 90;
constexpr float kTilt = 50;
constexpr float kFieldOfView = 70;
constexpr int kMappingTrials = 9;
constexpr int kReusedUnwraps = 15;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

int frameBytes()
{
    return av_image_get_buffer_size(kSourceFormat, kSourceWidth, kSourceHeight, 1);
}

// --- the raw pictures -------------------------------------------------------------

// testsrc2 with a white grid, projected into a 180-degree fisheye circle
// (black around it), as raw yuv420p.
bool makeFisheyeFrames(const QString &path)
{
    const QString filter = QString("drawgrid=w=80:h=80:t=4:c=white,v360=input=flat:output=fisheye:ih_fov=170:"
                                   "iv_fov=170:h_fov=180:v_fov=180:w=%1:h=%2")
                               .arg(kSourceWidth)
                               .arg(kSourceHeight);
    return benchstats::runProcessMs("ffmpeg",
                                    {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     QString("testsrc2=size=%1x%2:rate=25").arg(kSourceWidth).arg(kSourceHeight),
                                     "-frames:v", QString::number(kDistinctFrames), "-vf", filter, "-pix_fmt",
                                     "yuv420p", "-f", "rawvideo", path}) >= 0;
}

// Reads the raw pictures in turn, from the start again after the last, into
// one yuv420p frame over its own buffer.
class RawFrames
{
public:
    explicit RawFrames(const QString &path) : m_file(path), m_bytes(size_t(frameBytes()))
    {
        m_frame.reset(av_frame_alloc());
        if (!m_frame || !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        m_frame->width = kSourceWidth;
        m_frame->height = kSourceHeight;
        m_frame->format = kSourceFormat;
        av_image_fill_arrays(m_frame->data, m_frame->linesize, m_bytes.data(), kSourceFormat, kSourceWidth,
                             kSourceHeight, 1);
        m_count = m_file.size() / qint64(m_bytes.size());
    }
    bool ok() const { return m_count > 0; }

    // The next picture, or null when the file cannot be read.
    const AVFrame *next()
    {
        if (m_index == m_count) {
            m_index = 0;
            m_file.seek(0);
        }
        ++m_index;
        const qint64 size = qint64(m_bytes.size());
        if (m_file.read(reinterpret_cast<char *>(m_bytes.data()), size) != size)
            return nullptr;
        return m_frame.get();
    }

private:
    QFile m_file;
    std::vector<uint8_t> m_bytes;
    ff::FramePtr m_frame;
    qint64 m_count = 0;
    qint64 m_index = 0;
};

// The view's dewarp scaler: the decoded picture to BGRA at its own size.
void setUpScaler(ZTScaler &scaler)
{
    scaler.set_name("bench");
    scaler.set_video_quality(kPointSampling);
    scaler.setup_scaler(kSourceWidth, kSourceHeight, kSourceWidth, kSourceHeight, false, kSourceFormat,
                        AV_PIX_FMT_BGRA);
}

// --- our side ----------------------------------------------------------------------

int runOurs(const char *rawPath, int frames)
{
    RawFrames raw(QString::fromLocal8Bit(rawPath));
    if (!raw.ok())
        return 2;
    ZTScaler scaler;
    setUpScaler(scaler);
    FisheyeUnwrap unwrap;
    unwrap.setSizes(kSourceWidth, kSourceHeight, kOutputWidth, kOutputHeight);
    std::vector<uint8_t> output(size_t(kOutputWidth) * kOutputHeight * 4);
    // The view computes the sector when an angle differs from the cached one.
    float cachedPan = -1, cachedTilt = -1, cachedFieldOfView = -1;
    for (int n = 0; n < frames; ++n) {
        const AVFrame *source = raw.next();
        if (!source)
            return 3;
        if (kPan != cachedPan || kTilt != cachedTilt || kFieldOfView != cachedFieldOfView) {
            unwrap.computeSector(kPan, kTilt, kFieldOfView);
            cachedPan = kPan;
            cachedTilt = kTilt;
            cachedFieldOfView = kFieldOfView;
        }
        // As the view does it: only the part of the picture the sector
        // samples is converted.
        const SectorSource::Converted part =
            SectorSource::convert(unwrap, scaler, source, kSourceWidth, kSourceHeight);
        if (!part.bgra)
            return 4;
        unwrap.unwrapArea(part.bgra->data[0], part.bgra->linesize[0], part.area, kSourceWidth, kSourceHeight,
                          output.data(), kOutputWidth * 4);
    }
    unsigned long long checksum = 0;
    for (const uint8_t byte : output)
        checksum += byte;
    std::printf("frames %d mappings %d checksum %llu\n", frames, unwrap.mappingBuilds(), checksum);
    return 0;
}

// --- ffmpeg's side -----------------------------------------------------------------

// The flat view at the output size with the same horizontal field of view; the
// vertical one follows from the 16:9 picture of a flat projection.
QString v360Filter()
{
    const double halfWidth = double(kFieldOfView) / 2 * FisheyeUnwrap::kPiOver180;
    const double verticalFov =
        2 * std::atan(std::tan(halfWidth) * kOutputHeight / kOutputWidth) / FisheyeUnwrap::kPiOver180;
    return QString("v360=input=fisheye:output=flat:ih_fov=180:iv_fov=180:h_fov=%1:v_fov=%2:pitch=-45:interp=near:"
                   "w=%3:h=%4,format=bgra")
        .arg(double(kFieldOfView), 0, 'f', 1)
        .arg(verticalFov, 0, 'f', 1)
        .arg(kOutputWidth)
        .arg(kOutputHeight);
}

QStringList rawInput(const QString &rawPath, int loops)
{
    return {"-stream_loop", QString::number(loops),
            "-f",           "rawvideo",
            "-pix_fmt",     "yuv420p",
            "-video_size",  QString("%1x%2").arg(kSourceWidth).arg(kSourceHeight),
            "-framerate",   "25",
            "-i",           rawPath};
}

QStringList ffmpegArgs(const QString &rawPath, int frames, bool oneThread)
{
    QStringList args{"-hide_banner", "-nostats", "-loglevel", "error"};
    if (oneThread)
        args += {"-threads", "1"};
    args += rawInput(rawPath, std::max(0, (frames - 1) / kDistinctFrames));
    if (oneThread)
        args += {"-filter_threads", "1"};
    args += {"-frames:v",  QString::number(frames),
             "-sws_flags", "neighbor",
             "-vf",        v360Filter(),
             "-progress",  "pipe:1",
             "-f",         "null",
             "-"};
    return args;
}

// The two views of the first picture as PNG files.
bool saveViews(const QString &rawPath, const QString &saveDir)
{
    RawFrames raw(rawPath);
    const AVFrame *source = raw.ok() ? raw.next() : nullptr;
    ZTScaler scaler;
    setUpScaler(scaler);
    const AVFrame *bgra = source ? scaler.scale_frame(source) : nullptr;
    if (!bgra || !bgra->data[0])
        return false;
    FisheyeUnwrap unwrap;
    unwrap.setSizes(kSourceWidth, kSourceHeight, kOutputWidth, kOutputHeight);
    unwrap.computeSector(kPan, kTilt, kFieldOfView);
    std::vector<uint8_t> output(size_t(kOutputWidth) * kOutputHeight * 4);
    unwrap.unwrap(bgra->data[0], bgra->linesize[0], bgra->width, bgra->height, output.data(), kOutputWidth * 4);
    if (!QImage(output.data(), kOutputWidth, kOutputHeight, kOutputWidth * 4, QImage::Format_ARGB32)
             .save(saveDir + "/ours.png"))
        return false;
    QStringList args{"-v", "error", "-y"};
    args += rawInput(rawPath, 0);
    args += {"-frames:v", "1", "-vf", v360Filter(), saveDir + "/ffmpeg.png"};
    return benchstats::runProcessMs("ffmpeg", args) >= 0;
}

// --- measuring -----------------------------------------------------------------------

struct Side
{
    Side(QString sideName, QString sideProgram, std::function<QStringList(int)> sideArgs,
         std::function<QByteArray(int)> sideExpected)
        : name(std::move(sideName)), program(std::move(sideProgram)), args(std::move(sideArgs)),
          expected(std::move(sideExpected))
    {
    }
    QString name;
    QString program;
    // The arguments of a run of n frames, and what its output must hold.
    std::function<QStringList(int)> args;
    std::function<QByteArray(int)> expected;
    // Per round: per frame of the whole long run (start-up included), per
    // frame from the difference of the two runs, and the start-up.
    std::vector<double> wholeFrameMs;
    std::vector<double> frameMs;
    std::vector<double> cpuMs;
    std::vector<double> startUpMs;
};

benchstats::ProcessTimes runSide(const Side &side, int frames)
{
    QByteArray out;
    const benchstats::ProcessTimes t = benchstats::runProcessTimed(side.program, side.args(frames), &out);
    if (t.wallMs < 0 || !out.contains(side.expected(frames))) {
        std::fprintf(stderr, "%s: no run of %d frames: %s\n", qPrintable(side.name), frames, out.constData());
        return {};
    }
    return t;
}

// The frames of the short run of a round.
int shortRun(int frames)
{
    return std::max(1, frames / 4);
}

// One run of each length, back to back, so that both see the same load.
bool measureRound(Side &side, int frames)
{
    const int fewer = shortRun(frames);
    const benchstats::ProcessTimes whole = runSide(side, frames);
    const benchstats::ProcessTimes part = whole.wallMs < 0 ? whole : runSide(side, fewer);
    if (part.wallMs < 0)
        return false;
    const double extra = frames - fewer;
    side.wholeFrameMs.push_back(whole.wallMs / frames);
    side.frameMs.push_back((whole.wallMs - part.wallMs) / extra);
    side.cpuMs.push_back((whole.cpuMs - part.cpuMs) / extra);
    side.startUpMs.push_back(part.wallMs - fewer * side.frameMs.back());
    return true;
}

QString figures(const std::vector<double> &values, int decimals = 2)
{
    return QString("%1 (%2)")
        .arg(benchstats::median(values), 0, 'f', decimals)
        .arg(benchstats::spread(values, decimals));
}

std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

// The mapping's cost, in this process: the first unwrap after the angles
// change against unwraps that reuse the mapping. Each unwrap reads a
// picture just converted from the next raw one, as per frame in the view;
// the conversions are timed apart.
bool printMappingCost(const QString &rawPath, const QString &saveDir)
{
    RawFrames raw(rawPath);
    ZTScaler whole;
    setUpScaler(whole);
    ZTScaler scaler;
    setUpScaler(scaler);
    FisheyeUnwrap unwrap;
    unwrap.setSizes(kSourceWidth, kSourceHeight, kOutputWidth, kOutputHeight);
    std::vector<double> convertWhole, convert;
    QRect area;
    const auto nextPicture = [&]() -> SectorSource::Converted {
        const AVFrame *source = raw.ok() ? raw.next() : nullptr;
        if (!source)
            return {};
        QElapsedTimer timer;
        timer.start();
        whole.scale_frame(source);
        convertWhole.push_back(msSince(timer));
        timer.restart();
        const SectorSource::Converted part =
            SectorSource::convert(unwrap, scaler, source, kSourceWidth, kSourceHeight);
        convert.push_back(msSince(timer));
        area = part.area;
        return part;
    };
    std::vector<uint8_t> output(size_t(kOutputWidth) * kOutputHeight * 4);
    const auto timedUnwrap = [&]() -> double {
        const SectorSource::Converted part = nextPicture();
        if (!part.bgra)
            return -1;
        QElapsedTimer timer;
        timer.start();
        unwrap.unwrapArea(part.bgra->data[0], part.bgra->linesize[0], part.area, kSourceWidth, kSourceHeight,
                          output.data(), kOutputWidth * 4);
        return msSince(timer);
    };
    std::vector<double> first, reused;
    for (int trial = 0; trial < kMappingTrials; ++trial) {
        // Half a degree a step, as a drag turns it for each pixel moved.
        unwrap.computeSector(kPan + float(trial) * 0.5f, kTilt, kFieldOfView);
        first.push_back(timedUnwrap());
        for (int i = 0; i < kReusedUnwraps; ++i)
            reused.push_back(timedUnwrap());
    }
    if (*std::min_element(first.begin(), first.end()) < 0 || *std::min_element(reused.begin(), reused.end()) < 0)
        return false;
    std::printf("in process: conversion to BGRA (point) of the whole %dx%d picture %s ms, of the part the sector "
                "samples (%dx%d at pan %.0f) %s ms (first after the angles change included); unwrap to %dx%d, "
                "first after the angles change (mapping built) %s ms, mapping reused %s ms; %d mappings built for %d "
                "angle changes\n",
                kSourceWidth, kSourceHeight, qPrintable(figures(convertWhole)), area.width(), area.height(),
                double(kPan) + double(kMappingTrials - 1) * 0.5, qPrintable(figures(convert)), kOutputWidth,
                kOutputHeight, qPrintable(figures(first)), qPrintable(figures(reused)), unwrap.mappingBuilds(),
                kMappingTrials);
    // The walk's direction decides how many source rows one output row
    // touches: the reused unwrap around the circle.
    QStringList byPan;
    for (int pan = 0; pan < 360; pan += 45) {
        unwrap.computeSector(float(pan), kTilt, kFieldOfView);
        timedUnwrap(); // builds the mapping
        std::vector<double> times;
        for (int i = 0; i < kReusedUnwraps; ++i)
            times.push_back(timedUnwrap());
        byPan << QString("%1: %2").arg(pan).arg(benchstats::median(times), 0, 'f', 2);
    }
    std::printf("in process: unwrap with the mapping reused by pan, ms: %s\n", qPrintable(byPan.join(", ")));
    return saveDir.isEmpty() || saveViews(rawPath, saveDir);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--ours") == 0)
        return runOurs(argv[2], std::max(1, std::atoi(argv[3])));

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    int rounds = 7;
    int frames = 400;
    QString saveDir;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds")
            rounds = std::max(3, args[i + 1].toInt());
        else if (args[i] == "--frames")
            frames = args[i + 1].toInt();
        else if (args[i] == "--save")
            saveDir = args[i + 1];
    }
    frames = std::max(4 * kDistinctFrames, frames);

    QTemporaryDir dir;
    const QString rawPath = dir.path() + "/fisheye.yuv";
    if (!dir.isValid() || !makeFisheyeFrames(rawPath)) {
        std::fprintf(stderr, "no fisheye pictures\n");
        return 1;
    }
    std::printf("load average at start: %s\n", qPrintable(benchstats::loadAverage()));
    std::printf("%d frames of yuv420p %dx%d (%d distinct fisheye pictures, %.1f MiB, read again in turn) to BGRA "
                "%dx%d; ours: pan %.0f, tilt %.0f %%, field of view %.0f; ffmpeg: %s\n",
                frames, kSourceWidth, kSourceHeight, kDistinctFrames,
                double(frameBytes()) * kDistinctFrames / (1024.0 * 1024.0), kOutputWidth, kOutputHeight, double(kPan),
                double(kTilt), double(kFieldOfView), qPrintable(v360Filter()));
    if (!printMappingCost(rawPath, saveDir))
        return 1;

    const auto frameLine = [](int n) { return "frame=" + QByteArray::number(n) + "\n"; };
    Side ours(
        "ours", QCoreApplication::applicationFilePath(),
        [&](int n) {
            return QStringList{"--ours", rawPath, QString::number(n)};
        },
        // The mapping is built for the first frame and kept.
        [](int n) { return "frames " + QByteArray::number(n) + " mappings 1 "; });
    Side single(
        "ffmpeg 1 thread", "ffmpeg", [&](int n) { return ffmpegArgs(rawPath, n, true); }, frameLine);
    Side threaded(
        "ffmpeg default threads", "ffmpeg", [&](int n) { return ffmpegArgs(rawPath, n, false); }, frameLine);
    const std::vector<Side *> sides{&ours, &single, &threaded};
    // Warm-up (page cache, processor clock), checked like the rounds.
    for (Side *side : sides) {
        if (runSide(*side, frames).wallMs < 0)
            return 1;
    }
    std::printf("each round: runs of %d and %d frames a side; per frame = difference of the runs / %d frames\n", frames,
                shortRun(frames), frames - shortRun(frames));
    for (int r = 0; r < rounds; ++r) {
        const std::vector<Side *> order = r % 2 == 0 ? sides : std::vector<Side *>{&threaded, &single, &ours};
        for (Side *side : order) {
            if (!measureRound(*side, frames))
                return 1;
        }
        std::printf("round %d, per frame without start-up: ours %.2f ms (CPU %.2f) | ffmpeg 1 thread %.2f (CPU %.2f) "
                    "| ffmpeg default threads %.2f (CPU %.2f)\n",
                    r + 1, ours.frameMs.back(), ours.cpuMs.back(), single.frameMs.back(), single.cpuMs.back(),
                    threaded.frameMs.back(), threaded.cpuMs.back());
    }
    std::printf("median (min-max) of %d rounds, whole processes:\n", rounds);
    std::printf("  start-up: ours %s ms | ffmpeg 1 thread %s ms | ffmpeg default threads %s ms\n",
                qPrintable(figures(ours.startUpMs, 1)), qPrintable(figures(single.startUpMs, 1)),
                qPrintable(figures(threaded.startUpMs, 1)));
    std::printf("  per frame of the whole %d-frame run, start-up included: ours %s ms | ffmpeg 1 thread %s ms | "
                "ffmpeg default threads %s ms\n",
                frames, qPrintable(figures(ours.wholeFrameMs)), qPrintable(figures(single.wholeFrameMs)),
                qPrintable(figures(threaded.wholeFrameMs)));
    for (const Side *side : {&single, &threaded}) {
        std::printf("  per frame without start-up: ours %s ms, CPU %s ms | %s %s ms, CPU %s ms | ratio ours/ffmpeg "
                    "%s, CPU %s\n",
                    qPrintable(figures(ours.frameMs)), qPrintable(figures(ours.cpuMs)), qPrintable(side->name),
                    qPrintable(figures(side->frameMs)), qPrintable(figures(side->cpuMs)),
                    qPrintable(figures(ratios(ours.frameMs, side->frameMs))),
                    qPrintable(figures(ratios(ours.cpuMs, side->cpuMs))));
    }
    std::printf("load average at end: %s\n", qPrintable(benchstats::loadAverage()));
    using benchstats::median;
    const auto result = [&](const char *figure, const std::vector<double> &a, const std::vector<double> &b,
                            std::optional<benchstats::Threads> threads = std::nullopt) {
        benchstats::printResult("dewarp", figure, median(a), median(b), ratios(a, b), threads);
    };
    // ffmpeg's filters run on a thread per processor by default.
    const benchstats::Threads oneAgainstAll{1, QThread::idealThreadCount()};
    result("frame_ms_without_startup_vs_ffmpeg_one_thread", ours.frameMs, single.frameMs);
    result("cpu_ms_per_frame_without_startup_vs_ffmpeg_one_thread", ours.cpuMs, single.cpuMs);
    result("startup_ms_vs_ffmpeg_one_thread", ours.startUpMs, single.startUpMs);
    result("frame_ms_without_startup_vs_ffmpeg_threads", ours.frameMs, threaded.frameMs, oneAgainstAll);
    result("cpu_ms_per_frame_without_startup_vs_ffmpeg_threads", ours.cpuMs, threaded.cpuMs, oneAgainstAll);
    return 0;
}
