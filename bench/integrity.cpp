// Integrity check of two generated days beside openssl over the same files,
// all sides timed the same way, as whole processes from start to end under
// GNU time, which also gives each side's peak resident memory:
//   - a day of 2 GiB in 32 files of 64 MiB;
//   - a day of the sample-export generator's shape: one folder a minute,
//     per camera its video and audio data with their indexes, its camera
//     list and its preview (6 files a recording), 1,000 minutes of 4
//     cameras by default: 24,000 small files, 2.4 GiB.
// The sides:
//   - vz_integrity_check DAY (built beside this program from the check's
//     sources): one IntegrityCheck of the day (manifest, count, hashing on
//     its pool), its verdict as the exit code;
//   - big files: xargs -P<processors> -n 1 openssl dgst -sha256, one openssl
//     process per file, as many at once as there are processors, and one
//     openssl dgst -sha256 process over all the files, one after another
//     (the reference of the memory figure; the largest openssl of xargs,
//     over one file, is printed beside it);
//   - small files: find DAY -type f | xargs -P<processors> -n200 openssl dgst
//     -sha256, batches of 200 files, as many at once as there are
//     processors. The check's peak memory there is set against its own on
//     the big-file day: it should not grow with the number of files.
// Paired rounds with a warm page cache, the check first in one round and
// last in the next; prints each round, then the medians, spreads and median
// ratios, and the load average.
//
//   bench_integrity [--runs N] [--minutes N] [folder]   (default /tmp/vz-bench-integrity)
//
// The days are written once into the folder and reused by later runs.
#include "app/base/DeploymentSettings.h"
#include "bench/support/BenchStats.h"
#include "recordings/format/Encrypt.h"
#include "recordings/integrity/DigestPool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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
constexpr int kDefaultMinutes = 1000;
constexpr int kCameras = 4;

QString bigDayFolder(const QString &base)
{
    return base + "/mirevo_0000-0000-0000-0b0b/2024-03-05";
}

QStringList bigDayFiles(const QString &day)
{
    QStringList files;
    for (int i = 0; i < kFiles; ++i)
        files << QString("%1/%2/%3_20240305_%2.ztvideo").arg(day).arg(100000 + i * 100).arg(i % 4 + 1);
    return files;
}

// One recording of the generator's shape: its files and their sizes.
struct SmallFile
{
    const char *suffix;
    qint64 size;
};
const SmallFile kRecordingFiles[] = {
    {".ztvideo", 480 << 10}, {".ztseek", 40 << 10}, {".ztaudio", 80 << 10},
    {".ztaudioseek", 2 << 10}, {".ztnfo", 64},       {"_preview.jpg", 12 << 10},
};

QStringList smallDayFiles(const QString &day, int minutes)
{
    QStringList files;
    for (int m = 0; m < minutes; ++m) {
        const QString hhmmss = QString("%1%2%3")
                                   .arg(m / 60 % 24, 2, 10, QChar('0'))
                                   .arg(m % 60, 2, 10, QChar('0'))
                                   .arg(m / 1440, 2, 10, QChar('0'));
        for (int cam = 1; cam <= kCameras; ++cam)
            for (const SmallFile &f : kRecordingFiles)
                files << QString("%1/%2/%3_20240306_%2%4").arg(day, hhmmss).arg(cam).arg(QLatin1String(f.suffix));
    }
    return files;
}

qint64 smallFileSize(const QString &path)
{
    for (const SmallFile &f : kRecordingFiles)
        if (path.endsWith(QLatin1String(f.suffix)))
            return f.size;
    return 0;
}

// Pseudo-random bytes (xorshift), so that nothing compresses or repeats;
// their SHA-256 in *digest.
bool writeRandomFile(const QString &path, qint64 size, quint64 seed, QByteArray *digest)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<quint64> block(1 << 17);
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 written = 0; written < size;) {
        for (quint64 &w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const qint64 n = std::min<qint64>(qint64(block.size() * sizeof(quint64)), size - written);
        const char *bytes = reinterpret_cast<const char *>(block.data());
        if (f.write(bytes, n) != n)
            return false;
        hash.addData(QByteArrayView(bytes, n));
        written += n;
    }
    *digest = hash.result().toHex();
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

// Writes the files and the manifest when the manifest is missing; the keys
// are read from base's deployment.ini (the day is two folders below it).
bool prepareDay(const QString &day, const QStringList &files, qint64 (*sizeOf)(const QString &))
{
    if (QFile::exists(day + "/hash.json"))
        return true;
    std::printf("generating %lld files into %s ...\n", qlonglong(files.size()), qPrintable(day));
    QJsonArray manifest;
    for (int i = 0; i < files.size(); ++i) {
        QByteArray digest;
        if (!writeRandomFile(files[i], sizeOf(files[i]), quint64(i + 1), &digest))
            return false;
        manifest.append(QJsonObject{{"file", QFileInfo(files[i]).fileName()},
                                    {"absolutepath", files[i]},
                                    {"path", QDir(day).relativeFilePath(files[i])},
                                    {"sha256", QString::fromLatin1(digest)}});
    }
    return Encrypt().encryptToFile(QJsonDocument(manifest).toJson(QJsonDocument::Compact), day + "/hash.json") == 1;
}

qint64 bigFileSize(const QString &)
{
    return kFileSize;
}

std::vector<double> ratiosOf(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

bool writeList(const QString &path, const QStringList &files)
{
    QFile list(path);
    return list.open(QIODevice::WriteOnly | QIODevice::Truncate) && list.write((files.join('\n') + '\n').toUtf8()) >= 0;
}

// Paired rounds of several sides, alternating which end runs first.
struct Side
{
    QString program;
    QStringList arguments;
    std::vector<double> ms, peakMiB;
};

bool runRounds(std::vector<Side> &sides, int runs, const char *title)
{
    // One untimed pass of each, bringing the files into the page cache.
    for (Side &side : sides)
        if (benchstats::runProcessPeak(side.program, side.arguments).wallMs < 0) {
            std::fprintf(stderr, "%s: a warm-up run of %s failed (is the day confirmed?)\n", title,
                         qPrintable(side.program));
            return false;
        }
    for (int round = 0; round < runs; ++round) {
        std::printf("%s round %d:", title, round + 1);
        for (size_t k = 0; k < sides.size(); ++k) {
            Side &side = sides[round % 2 == 0 ? k : sides.size() - 1 - k];
            const benchstats::ProcessPeak p = benchstats::runProcessPeak(side.program, side.arguments);
            if (p.wallMs < 0) {
                std::fprintf(stderr, "round %d of %s failed\n", round + 1, qPrintable(side.program));
                return false;
            }
            side.ms.push_back(p.wallMs);
            side.peakMiB.push_back(p.peakRssMiB);
            std::printf("  %s %.0f ms (peak %.1f MiB)", qPrintable(QFileInfo(side.program).fileName()), p.wallMs,
                        p.peakRssMiB);
        }
        std::printf("\n");
    }
    return true;
}

void printSide(const char *name, const Side &side, double mib)
{
    std::printf("  %-26s median %.0f ms (%s), %.0f MiB/s, peak memory %.1f MiB (%s)\n", name,
                benchstats::median(side.ms), qPrintable(benchstats::spread(side.ms, 0)),
                mib / benchstats::median(side.ms) * 1e3, benchstats::median(side.peakMiB),
                qPrintable(benchstats::spread(side.peakMiB)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = kDefaultRuns;
    int minutes = kDefaultMinutes;
    QString base = "/tmp/vz-bench-integrity";
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--minutes" && i + 1 < args.size())
            minutes = std::clamp(args[++i].toInt(), 1, 1440 * 99);
        else
            base = args[i];
    }
    useBenchKeys(base);
    const QString bigDay = bigDayFolder(base);
    const QStringList bigFiles = bigDayFiles(bigDay);
    const QString smallDay = QString("%1/mirevo_0000-0000-%2-0c0c/2024-03-06").arg(base).arg(minutes, 4, 16, QChar('0'));
    const QStringList smallFiles = smallDayFiles(smallDay, minutes);
    if (!prepareDay(bigDay, bigFiles, bigFileSize) || !prepareDay(smallDay, smallFiles, smallFileSize)) {
        std::fprintf(stderr, "could not generate the days in %s\n", qPrintable(base));
        return 1;
    }
    const double bigMiB = double(kFiles) * double(kFileSize) / double(1 << 20);
    double smallMiB = 0;
    for (const QString &file : smallFiles)
        smallMiB += double(smallFileSize(file)) / double(1 << 20);
    const int processors = QThread::idealThreadCount();
    const QString checker = QCoreApplication::applicationDirPath() + "/vz_integrity_check";
    // The file names go to xargs on its standard input through a list file.
    const QString listPath = base + "/files.txt";
    if (!writeList(listPath, bigFiles))
        return 1;

    std::printf("load average at start: %s\n", qPrintable(benchstats::loadAverage()));

    std::vector<Side> big{
        {checker, {bigDay}, {}, {}},
        {"sh",
         {"-c", QString("xargs -P%1 -n 1 openssl dgst -sha256 < '%2' > /dev/null").arg(processors).arg(listPath)},
         {},
         {}},
        {"openssl", QStringList{"dgst", "-sha256"} + bigFiles, {}, {}},
    };
    if (!runRounds(big, runs, "big files"))
        return 1;
    std::printf("%.0f MiB in %d files, whole processes, %d rounds:\n", bigMiB, kFiles, runs);
    printSide("IntegrityCheck", big[0], bigMiB);
    printSide(qPrintable(QString("xargs -P%1 openssl").arg(processors)), big[1], bigMiB);
    printSide("openssl, one process", big[2], bigMiB);

    std::vector<Side> small{
        {checker, {smallDay}, {}, {}},
        {"sh",
         {"-c", QString("find '%1' -type f | xargs -P%2 -n200 openssl dgst -sha256 > /dev/null").arg(smallDay).arg(processors)},
         {},
         {}},
    };
    if (!runRounds(small, runs, "small files"))
        return 1;
    std::printf("%.0f MiB in %lld files, whole processes, %d rounds:\n", smallMiB, qlonglong(smallFiles.size()), runs);
    printSide("IntegrityCheck", small[0], smallMiB);
    printSide(qPrintable(QString("find | xargs -P%1 -n200").arg(processors)), small[1], smallMiB);

    benchstats::printResult("integrity", "check_ms_vs_xargs_openssl", benchstats::median(big[0].ms),
                            benchstats::median(big[1].ms), ratiosOf(big[0].ms, big[1].ms));
    // The check hashes on its pool, the single openssl on one thread.
    benchstats::printResult("integrity", "check_ms_vs_one_openssl", benchstats::median(big[0].ms),
                            benchstats::median(big[2].ms), ratiosOf(big[0].ms, big[2].ms),
                            benchstats::Threads{DigestPool::defaultThreadCount(), 1});
    benchstats::printResult("integrity", "peak_rss_mib_vs_one_openssl", benchstats::median(big[0].peakMiB),
                            benchstats::median(big[2].peakMiB), ratiosOf(big[0].peakMiB, big[2].peakMiB));
    benchstats::printResult("integrity", "small_files_check_ms_vs_find_xargs_n200_openssl",
                            benchstats::median(small[0].ms), benchstats::median(small[1].ms),
                            ratiosOf(small[0].ms, small[1].ms));
    // The same program on both days: its memory on many small files against
    // its memory on a few big ones.
    benchstats::printResult("integrity", "small_files_peak_rss_mib_vs_big_files", benchstats::median(small[0].peakMiB),
                            benchstats::median(big[0].peakMiB), ratiosOf(small[0].peakMiB, big[0].peakMiB));
    std::printf("load average at end: %s\n", qPrintable(benchstats::loadAverage()));
    return 0;
}
