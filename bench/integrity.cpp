// Integrity check of a generated day of about 2 GB against sha256sum over the
// same files, run in turn (A B A B ...) with a warm page cache, so both are
// bound by reading and hashing. Prints each run and the median ratio.
//
// The day is written once into /tmp/vz-bench-integrity (or the folder given
// as the first argument) and reused by later runs.
#include "app/base/DeploymentSettings.h"
#include "recordings/format/Encrypt.h"
#include "recordings/integrity/IntegrityCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 32;
constexpr qint64 kFileSize = 64ll << 20; // 32 x 64 MiB = 2 GiB
constexpr int kRounds = 5;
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

double runCheck(const QString &day, bool *valid)
{
    IntegrityCheck check(day);
    std::atomic<bool> verdict{false};
    QObject::connect(
        &check, &IntegrityCheck::end_check, &check, [&verdict](bool v) { verdict = v; }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    check.start();
    check.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *valid = verdict.load();
    return seconds;
}

double runSha256sum(const QStringList &files, bool *ok)
{
    QProcess sum;
    QElapsedTimer timer;
    timer.start();
    sum.start("sha256sum", files);
    *ok = sum.waitForFinished(-1) && sum.exitStatus() == QProcess::NormalExit && sum.exitCode() == 0;
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("/tmp/vz-bench-integrity");
    useBenchKeys(base);
    if (!prepareDay(base)) {
        std::fprintf(stderr, "could not generate the day in %s\n", qPrintable(base));
        return 1;
    }
    const QString day = dayFolder(base);
    const QStringList files = dayFiles(day);
    const double gib = double(kFiles) * double(kFileSize) / double(1 << 30);

    // One untimed pass of each to bring the files into the page cache.
    bool ok = false;
    runSha256sum(files, &ok);
    runCheck(day, &ok);
    if (!ok) {
        std::fprintf(stderr, "the check did not confirm the generated day\n");
        return 1;
    }

    std::vector<double> checks, sums, ratios;
    for (int round = 0; round < kRounds; ++round) {
        bool valid = false, sumOk = false;
        const double c = runCheck(day, &valid);
        const double s = runSha256sum(files, &sumOk);
        if (!valid || !sumOk) {
            std::fprintf(stderr, "round %d failed (check %d, sha256sum %d)\n", round, valid, sumOk);
            return 1;
        }
        checks.push_back(c);
        sums.push_back(s);
        ratios.push_back(c / s);
        std::printf("round %d: IntegrityCheck %.3f s (%.0f MiB/s)  sha256sum %.3f s (%.0f MiB/s)  ratio %.3f\n",
                    round + 1, c, gib * 1024 / c, s, gib * 1024 / s, c / s);
    }
    std::printf("%.2f GiB in %d files: IntegrityCheck median %.3f s, sha256sum median %.3f s, "
                "median ratio %.3f (IntegrityCheck / sha256sum)\n",
                gib, kFiles, median(checks), median(sums), median(ratios));
    return 0;
}
