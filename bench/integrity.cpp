// Integrity check of a generated day of 2 GiB (32 files of 64 MiB) beside
// openssl over the same files, all three timed the same way, as whole
// processes from start to end under GNU time, which also gives each side's
// peak resident memory:
//   - vz_integrity_check DAY (built beside this program from the check's
//     sources): one IntegrityCheck of the day (manifest, count, hashing on
//     its pool), its verdict as the exit code;
//   - xargs -P<processors> -n 1 openssl dgst -sha256: one openssl process per
//     file, as many at once as there are processors;
//   - one openssl dgst -sha256 process over all the files, one after another:
//     the reference of the memory figure (the largest openssl of xargs, over
//     one file, is printed beside it).
// Paired rounds with a warm page cache, the check first in one round and
// last in the next; prints each round, then the medians, spreads and median
// ratios, and the load average.
//
//   bench_integrity [--runs N] [folder]      (default /tmp/vz-bench-integrity)
//
// The day is written once into the folder and reused by later runs.
#include "app/base/DeploymentSettings.h"
#include "bench/support/BenchStats.h"
#include "recordings/format/Encrypt.h"
#include "recordings/integrity/DigestPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFiles = 32;
constexpr qint64 kFileSize = 64ll << 20; // 32 x 64 MiB = 2 GiB
constexpr int kDefaultRuns = 5;
const char *kDayName = "2024-03-05";

QString dayFolder(const QString &base)
{
    return base + "/mirevo_0000-0000-0000-0b0b/" + kDayName;
}

QStringList dayFiles(const QString &day)
{
    QStringList files;
    for (int i = 0; i < kFiles; ++i)
        files << QString("%1/%2/%3_20240305_%2.ztvideo").arg(day).arg(100000 + i * 100).arg(i % 4 + 1);
    return files;
}

// Pseudo-random bytes (xorshift), so that nothing compresses or repeats.
bool writeRandomFile(const QString &path, quint64 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<quint64> block(1 << 17);
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 written = 0; written < kFileSize;) {
        for (quint64 &w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const qint64 n = std::min<qint64>(qint64(block.size() * sizeof(quint64)), kFileSize - written);
        if (f.write(reinterpret_cast<const char *>(block.data()), n) != n)
            return false;
        written += n;
    }
    return true;
}

void useBenchKeys(const QString &base)
{
    const QString ini = base + "/deployment.ini";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("metadata/primary_key", QString(64, '7'));
        s.setValue("metadata/primary_iv", QString(32, '3'));
        s.setValue("metadata/fallback_key", QString(64, '5'));
        s.setValue("metadata/fallback_iv", QString(32, '1'));
    }
    DeploymentSettings::setPathOverride(ini);
}

// Writes the files and the manifest (digests from sha256sum) when missing.
bool prepareDay(const QString &base)
{
    const QString day = dayFolder(base);
    const QStringList files = dayFiles(day);
    if (QFile::exists(day + "/hash.json"))
        return true;
    std::printf("generating %d files of %lld MiB into %s ...\n", kFiles, kFileSize >> 20, qPrintable(day));
    for (int i = 0; i < files.size(); ++i) {
        if (!writeRandomFile(files[i], quint64(i + 1)))
            return false;
    }
    QProcess sum;
    sum.start("sha256sum", files);
    if (!sum.waitForFinished(-1) || sum.exitCode() != 0)
        return false;
    QJsonArray manifest;
    const QList<QByteArray> lines = sum.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.size() < 66)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(66));
        manifest.append(QJsonObject{{"file", QFileInfo(path).fileName()},
                                    {"absolutepath", path},
                                    {"path", QDir(day).relativeFilePath(path)},
                                    {"sha256", QString::fromLatin1(line.left(64))}});
    }
    return manifest.size() == kFiles &&
           Encrypt().encryptToFile(QJsonDocument(manifest).toJson(), day + "/hash.json") == 1;
}

std::vector<double> ratiosOf(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

QString fileList(const QStringList &files)
{
    return files.join('\n') + '\n';
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = kDefaultRuns;
    QString base = "/tmp/vz-bench-integrity";
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else
            base = args[i];
    }
    useBenchKeys(base);
    if (!prepareDay(base)) {
        std::fprintf(stderr, "could not generate the day in %s\n", qPrintable(base));
        return 1;
    }
    const QString day = dayFolder(base);
    const QStringList files = dayFiles(day);
    const double mib = double(kFiles) * double(kFileSize) / double(1 << 20);
    const int processors = QThread::idealThreadCount();
    const QString checker = QCoreApplication::applicationDirPath() + "/vz_integrity_check";
    // The file names go to xargs on its standard input through a list file.
    const QString listPath = base + "/files.txt";
    {
        QFile list(listPath);
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(fileList(files).toUtf8()) < 0)
            return 1;
    }
    const QStringList ours{day};
    const QStringList parallel{
        "-c", QString("xargs -P%1 -n 1 openssl dgst -sha256 < '%2' > /dev/null").arg(processors).arg(listPath)};
    const QStringList single = QStringList{"dgst", "-sha256"} + files;

    std::printf("load average at start: %s\n", qPrintable(benchstats::loadAverage()));

    // One untimed pass of each, bringing the files into the page cache.
    if (benchstats::runProcessPeak(checker, ours).wallMs < 0 || benchstats::runProcessPeak("sh", parallel).wallMs < 0 ||
        benchstats::runProcessPeak("openssl", single).wallMs < 0) {
        std::fprintf(stderr, "a warm-up run failed (is the day confirmed?)\n");
        return 1;
    }

    std::vector<double> a, b, c, toParallel, toSingle, memoryA, memoryB, memoryC;
    for (int round = 0; round < runs; ++round) {
        benchstats::ProcessPeak pa, pb, pc;
        if (round % 2 == 0) {
            pa = benchstats::runProcessPeak(checker, ours);
            pb = benchstats::runProcessPeak("sh", parallel);
            pc = benchstats::runProcessPeak("openssl", single);
        } else {
            pc = benchstats::runProcessPeak("openssl", single);
            pb = benchstats::runProcessPeak("sh", parallel);
            pa = benchstats::runProcessPeak(checker, ours);
        }
        const double ta = pa.wallMs, tb = pb.wallMs, tc = pc.wallMs;
        if (ta < 0 || tb < 0 || tc < 0) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return 1;
        }
        a.push_back(ta);
        b.push_back(tb);
        c.push_back(tc);
        memoryA.push_back(pa.peakRssMiB);
        memoryB.push_back(pb.peakRssMiB);
        memoryC.push_back(pc.peakRssMiB);
        toParallel.push_back(tb / ta);
        toSingle.push_back(tc / ta);
        std::printf("round %d: IntegrityCheck %.0f ms (%.0f MiB/s, peak %.1f MiB)  xargs -P%d openssl %.0f ms (%.0f "
                    "MiB/s, peak %.1f MiB)  openssl %.0f ms (%.0f MiB/s, peak %.1f MiB)\n",
                    round + 1, ta, mib / ta * 1e3, pa.peakRssMiB, processors, tb, mib / tb * 1e3, pb.peakRssMiB, tc,
                    mib / tc * 1e3, pc.peakRssMiB);
    }
    std::printf("%.0f MiB in %d files, whole processes, %d rounds:\n", mib, kFiles, runs);
    std::printf("  IntegrityCheck          median %.0f ms (%s), peak memory %.1f MiB (%s)\n", benchstats::median(a),
                qPrintable(benchstats::spread(a, 0)), benchstats::median(memoryA),
                qPrintable(benchstats::spread(memoryA)));
    std::printf("  xargs -P%-2d openssl     median %.0f ms (%s), peak memory of one openssl %.1f MiB (%s)\n",
                processors, benchstats::median(b), qPrintable(benchstats::spread(b, 0)), benchstats::median(memoryB),
                qPrintable(benchstats::spread(memoryB)));
    std::printf("  openssl, one process    median %.0f ms (%s), peak memory %.1f MiB (%s)\n", benchstats::median(c),
                qPrintable(benchstats::spread(c, 0)), benchstats::median(memoryC),
                qPrintable(benchstats::spread(memoryC)));
    std::printf("  speed against xargs -P openssl: median %.2f (%s); against one openssl: median %.2f (%s)\n",
                benchstats::median(toParallel), qPrintable(benchstats::spread(toParallel, 2)),
                benchstats::median(toSingle), qPrintable(benchstats::spread(toSingle, 2)));
    std::vector<double> againstParallel, againstSingle;
    for (size_t i = 0; i < a.size(); ++i) {
        againstParallel.push_back(a[i] / b[i]);
        againstSingle.push_back(a[i] / c[i]);
    }
    benchstats::printResult("integrity", "check_ms_vs_xargs_openssl", benchstats::median(a), benchstats::median(b),
                            againstParallel);
    // The check hashes on its pool, the single openssl on one thread.
    benchstats::printResult("integrity", "check_ms_vs_one_openssl", benchstats::median(a), benchstats::median(c),
                            againstSingle, benchstats::Threads{DigestPool::defaultThreadCount(), 1});
    benchstats::printResult("integrity", "peak_rss_mib_vs_one_openssl", benchstats::median(memoryA),
                            benchstats::median(memoryC), ratiosOf(memoryA, memoryC));
    std::printf("load average at end: %s\n", qPrintable(benchstats::loadAverage()));
    return 0;
}
