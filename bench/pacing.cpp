// Pacing of a live stream: a 25 fps H.264 multipart stream from a local
// server through the view's display thread (buffer 400 ms) into a view,
// beside two references reading the same pictures with `ffmpeg -re` at their
// native rate: one decoding into a null output, one presenting them in an
// SDL window (the SDL output device; it needs a display, Xvfb will do). The
// recording's stream declares 1000 pictures a second, which `-re` would
// follow, so the references read a copy that declares 25 (the pictures
// untouched), and each reference run must show its pictures 40 ms apart
// before its jitter counts. All run as child processes timed the same way:
// every presented picture writes one line, the bench stamps each line as it
// arrives on its own monotonic clock, and the CPU time of the whole process
// comes from wait4. Jitter is how far each interval between two presented
// pictures lies from 40 ms (the first second left out: pre-buffering and
// start-up); CPU is user + system time over the presented pictures.
//
// What the marks are: the view's is written on the display thread when it
// hands a picture to the view, after its pacing (not when the view paints
// it); ffmpeg's is showinfo's line, written when a decoded picture passes
// the filter, after -re's pacing of the reading (not when the SDL window
// shows it). So the jitter compares the display thread's hand-over with
// ffmpeg's read pacing: the view's is under a millisecond, ffmpeg's about
// as large as its clock checks and its two-at-a-time hand-on make it, and
// the ratio of the two moves with ffmpeg's side from run to run.
//
// The view's side also counts, per shown picture, the copies and the
// allocations of a whole picture on the way: its copy into the view's back
// image, the view's image allocations, and the scaler's fresh output
// buffers (each an allocation and a copy by av_frame_make_writable, made
// when the picture handed over before is still referenced).
//
//   bench_pacing [--runs N] [--frames N] [--video path.ztvideo]
//   bench_pacing --view PORT FRAMES      (the view's side, started by the bench)

#include "bench/support/BenchStats.h"
#include "bench/support/SampleMinute.h"
#include "display/Canvas.h"
#include "display/DisplayScaling.h"
#include "display/new_display_thread.h"
#include "media/ZTScaler.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 25;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kWarmupFrames = kFps;

// --- the view's side ------------------------------------------------------------

int runView(int argc, char **argv, quint16 port, int frames)
{
    // A real window system paints the view as a screen would; without one,
    // the offscreen platform.
    benchstats::useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    Canvas view;
    view.resize(kWidth, kHeight);
    view.setup_parameters("http", "127.0.0.1", QString::number(port), "-1", "/stream?id=bench");
    view.setBufferMs(400);
    view.show();
    view.grab(); // the initial repaint starts the stream
    new_display_thread *thread = view.getDisplayThread();
    if (!thread)
        return 2;
    std::atomic<int> shown{0};
    // On the display thread, at the moment the picture is handed to the view.
    QObject::connect(
        thread, &new_display_thread::set_display_frame, thread,
        [&] {
            static const char line[] = "shown\n";
            (void)!write(STDOUT_FILENO, line, sizeof line - 1);
            // exit, not quit: quit closes the windows first, and the view
            // refuses to close.
            if (++shown == frames)
                QMetaObject::invokeMethod(
                    &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    const int result = app.exec();
    // The pictures the view copied are those it received; its own counters
    // say how many it allocated and how many the scaler had to renew.
    std::printf("counts %d %d %llu %llu\n", shown.load(), view.status().releasedBuffers,
                static_cast<unsigned long long>(view.imageAllocations()),
                static_cast<unsigned long long>(thread->scaling().scaler().fresh_buffer_count()));
    std::fflush(stdout);
    return result;
}

// --- the stream --------------------------------------------------------------------

struct Sample
{
    QString videoPath;
    std::vector<QByteArray> parts; // encoded multipart parts
};

bool loadParts(Sample &sample)
{
    for (const sampleminute::Entry &entry : sampleminute::read(sample.videoPath)) {
        sample.parts.push_back("--myboundary\r\nContent-Type: frame/h264\r\nTimestamp: " + entry.timestamp.toLatin1() +
                               "\r\nFps: 25.00\r\nKeyframe: " + (entry.keyframe ? "1" : "0") + "\r\nContent-Length: " +
                               QByteArray::number(entry.bytes.size()) + "\r\n\r\n" + entry.bytes + "\r\n");
    }
    return !sample.parts.empty();
}

// One connection on 127.0.0.1, its parts sent on an absolute 40 ms schedule.
class StreamServer
{
public:
    explicit StreamServer(const std::vector<QByteArray> &parts) : m_parts(parts)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(m_listen, 1) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StreamServer()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        const int client = accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        const QByteArray head =
            "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=myboundary\r\n\r\n";
        bool ok = send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; ok && !m_stop && i < m_parts.size(); ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kFps));
            ok = send(client, m_parts[i].constData(), size_t(m_parts[i].size()), MSG_NOSIGNAL) == m_parts[i].size();
        }
        while (!m_stop && read(client, buffer, sizeof buffer) > 0) {
        }
        close(client);
    }

    const std::vector<QByteArray> &m_parts;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// --- measuring a child process -------------------------------------------------------

struct Run
{
    std::vector<double> intervalsMs;
    std::vector<double> jitterMs;
    int frames = 0;
    // The view's side: pictures handed to the view, image allocations,
    // fresh scaler buffers.
    int handed = 0;
    long long imageAllocations = 0, freshBuffers = 0;
    double cpuSeconds = 0;
    int exitCode = -1;
};

// Starts the command with its stdout (and stderr when the marker lines come
// there) on a pipe, stamps every line that contains the marker as it
// arrives, and collects the process's CPU time when it ends.
Run measure(const QStringList &command, const char *marker, int stream, int timeoutSeconds)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (stream == STDERR_FILENO)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }

    std::vector<Clock::time_point> stamps;
    QByteArray pending;
    char buffer[65536];
    // A side that stalls is ended, and its pictures so far are reported.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            std::fprintf(stderr, "%s: no end after %d s, %zu pictures: ended\n", argv[0], timeoutSeconds,
                         stamps.size());
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        const Clock::time_point now = Clock::now();
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            if (line.contains(marker))
                stamps.push_back(now);
            else if (line.startsWith("counts "))
                std::sscanf(line.constData(), "counts %*d %d %lld %lld", &run.handed, &run.imageAllocations,
                            &run.freshBuffers);
            pending.remove(0, end + 1);
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.frames = int(stamps.size());
    for (size_t i = kWarmupFrames + 1; i < stamps.size(); ++i) {
        const double interval = std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count();
        run.intervalsMs.push_back(interval);
        run.jitterMs.push_back(std::abs(interval - 1000.0 / kFps));
    }
    return run;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

double median(const std::vector<double> &values)
{
    return quantile(values, 0.5);
}

// The recording's pictures in a raw H.264 stream whose timing says 25 a
// second (the tick is half a picture); empty when ffmpeg cannot make it or
// the copy still reads at another rate.
QString pacedCopy(const QString &videoPath, const QString &dir)
{
    const QString copy = dir + "/reference.h264";
    QProcess make;
    make.start("ffmpeg", {"-v", "error", "-y", "-f", "h264", "-framerate", QString::number(kFps), "-i", videoPath, "-c",
                          "copy", "-bsf:v", QString("h264_metadata=tick_rate=%1").arg(2 * kFps), "-f", "h264", copy});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg could not write the reference stream: %s\n",
                     make.readAllStandardError().constData());
        return {};
    }
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-f", "h264", "-select_streams", "v:0", "-show_entries",
                            "stream=r_frame_rate", "-of", "default=noprint_wrappers=1:nokey=1", copy});
    const QByteArray rate = probe.waitForFinished(60000) ? probe.readAllStandardOutput().trimmed() : QByteArray();
    if (rate != QByteArray::number(kFps) + "/1") {
        std::fprintf(stderr, "the reference stream reads at %s pictures a second, not %d/1\n", rate.constData(), kFps);
        return {};
    }
    return copy;
}

// The pace: ffmpeg -re looks at the clock every 10 ms or so, which spreads
// single intervals from 30 to 50 ms around their mean.
double meanInterval(const Run &run)
{
    if (run.intervalsMs.empty())
        return 0;
    return std::accumulate(run.intervalsMs.begin(), run.intervalsMs.end(), 0.0) / double(run.intervalsMs.size());
}

// A reference that does not keep the stream's pace measures no jitter.
bool paced(const char *name, const Run &run)
{
    const double mean = meanInterval(run);
    if (std::abs(mean - 1000.0 / kFps) <= 1)
        return true;
    std::fprintf(stderr, "%s shows its pictures %.2f ms apart (mean), not %d: its jitter is no reference\n", name, mean,
                 1000 / kFps);
    return false;
}

struct Reference
{
    Reference(const char *referenceName, const char *figureEnd, QStringList referenceCommand)
        : name(referenceName), figure(figureEnd), command(std::move(referenceCommand))
    {
    }
    const char *name;
    const char *figure; // the end of its figures' names
    QStringList command;
    std::vector<double> jitter, cpu, jitterRatios, cpuRatios;
};

// `ffmpeg -re` on one thread over the paced copy, the view's scaling and
// format, then `output` (showinfo without checksums marks each picture).
QStringList ffmpegReference(const QString &stream, int frames, const QStringList &output)
{
    return QStringList{"ffmpeg",
                       "-hide_banner",
                       "-nostats",
                       "-nostdin",
                       "-loglevel",
                       "info",
                       "-threads",
                       "1",
                       "-re",
                       "-f",
                       "h264",
                       "-i",
                       stream,
                       "-frames:v",
                       QString::number(frames),
                       "-filter_threads",
                       "1",
                       "-vf",
                       QString("scale=%1:%2:flags=bilinear,format=bgra,showinfo=checksum=0").arg(kWidth).arg(kHeight)} +
           output;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--view") == 0)
        return runView(argc, argv, quint16(std::atoi(argv[2])), std::atoi(argv[3]));

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    int runs = 5; // paired rounds: each run is the view's side, then ffmpeg's
    int frames = 500;
    Sample sample;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--frames")
            frames = std::max(kWarmupFrames + 10, args[i + 1].toInt());
        else if (args[i] == "--video")
            sample.videoPath = args[i + 1];
    }
    QTemporaryDir dir;
    if (sample.videoPath.isEmpty())
        sample.videoPath = sampleminute::generate(dir.path(), QStringLiteral("1280x720"), kFps, 50);
    if (sample.videoPath.isEmpty() || !loadParts(sample)) {
        std::fprintf(stderr, "no sample stream\n");
        return 1;
    }
    frames = std::min(frames, int(sample.parts.size()) - kFps);
    std::printf("stream: %d of %zu pictures of 1280x720 H.264 at %d fps, shown at %dx%d (BGRA); jitter = |interval - "
                "40 ms| after the first second\n",
                frames, sample.parts.size(), kFps, kWidth, kHeight);

    const QString reference = pacedCopy(sample.videoPath, dir.path());
    if (reference.isEmpty())
        return 1;
    std::vector<Reference> references;
    references.emplace_back("ffmpeg -re, null output", "null", ffmpegReference(reference, frames, {"-f", "null", "-"}));
    // The SDL window needs a display: without one the presenting reference
    // is left out, and said so.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("no display (DISPLAY unset): the reference presenting in an SDL window is left out\n");
    else
        references.emplace_back("ffmpeg -re, SDL window", "sdl",
                                ffmpegReference(reference, frames, {"-f", "sdl2", "bench"}));
    const int timeout = 30 + 2 * frames / kFps;
    std::vector<double> ourJitter, ourCpu;
    for (int r = 0; r < runs; ++r) {
        Run ours;
        {
            StreamServer server(sample.parts);
            ours = measure({QCoreApplication::applicationFilePath(), "--view", QString::number(server.port()),
                            QString::number(frames)},
                           "shown", STDOUT_FILENO, timeout);
        }
        if (ours.frames < frames) {
            std::fprintf(stderr, "run %d: view %d pictures (exit %d) of %d\n", r + 1, ours.frames, ours.exitCode,
                         frames);
            return 1;
        }
        const double cpuA = ours.cpuSeconds * 1000 / ours.frames;
        const double handed = std::max(1, ours.handed);
        std::printf("run %d: per shown picture %.3f copies and %.3f allocations of a picture (view's copy %d, view's "
                    "images %lld, scaler's fresh buffers %lld, over %d pictures handed to the view)\n",
                    r + 1, (ours.handed + ours.freshBuffers) / handed,
                    (ours.imageAllocations + ours.freshBuffers) / handed, ours.handed, ours.imageAllocations,
                    ours.freshBuffers, ours.handed);
        std::printf("run %d: display thread jitter median %.2f ms p99 %.2f ms, CPU %.2f ms/frame\n", r + 1,
                    median(ours.jitterMs), quantile(ours.jitterMs, 0.99), cpuA);
        ourJitter.insert(ourJitter.end(), ours.jitterMs.begin(), ours.jitterMs.end());
        ourCpu.push_back(cpuA);
        for (Reference &ref : references) {
            const Run theirs = measure(ref.command, "] n:", STDERR_FILENO, timeout); // showinfo's line of one frame
            if (theirs.frames < frames) {
                std::fprintf(stderr, "run %d: %s %d pictures (exit %d) of %d\n", r + 1, ref.name, theirs.frames,
                             theirs.exitCode, frames);
                return 1;
            }
            if (!paced(ref.name, theirs))
                return 1;
            const double cpuB = theirs.cpuSeconds * 1000 / theirs.frames;
            std::printf("run %d: %s interval mean %.2f ms, jitter median %.2f ms p99 %.2f ms, CPU %.2f ms/frame\n",
                        r + 1, ref.name, meanInterval(theirs), median(theirs.jitterMs), quantile(theirs.jitterMs, 0.99),
                        cpuB);
            ref.jitter.insert(ref.jitter.end(), theirs.jitterMs.begin(), theirs.jitterMs.end());
            ref.cpu.push_back(cpuB);
            ref.jitterRatios.push_back(median(ours.jitterMs) / median(theirs.jitterMs));
            ref.cpuRatios.push_back(cpuA / cpuB);
        }
    }
    std::printf("all runs: display thread jitter median %.2f ms p99 %.2f ms, CPU per frame (median of runs) %.2f ms\n",
                median(ourJitter), quantile(ourJitter, 0.99), median(ourCpu));
    for (const Reference &ref : references)
        std::printf("all runs: %s jitter median %.2f ms p99 %.2f ms, CPU per frame %.2f ms, CPU ratio view / it %.2f\n",
                    ref.name, median(ref.jitter), quantile(ref.jitter, 0.99), median(ref.cpu),
                    median(ourCpu) / median(ref.cpu));
    // The view reads, decodes and scales on its stream's thread, hands over
    // on the display thread and paints on the GUI thread; ffmpeg runs on one.
    const benchstats::Threads threads{3, 1};
    for (const Reference &ref : references) {
        const QByteArray jitter = QByteArray("jitter_median_ms_vs_ffmpeg_re_") + ref.figure;
        const QByteArray cpu = QByteArray("cpu_ms_per_frame_vs_ffmpeg_") + ref.figure;
        benchstats::printResult("pacing", jitter.constData(), median(ourJitter), median(ref.jitter), ref.jitterRatios,
                                threads);
        benchstats::printResult("pacing", cpu.constData(), median(ourCpu), median(ref.cpu), ref.cpuRatios, threads);
    }
    return 0;
}
