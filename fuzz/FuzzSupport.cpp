/*
 * Prepares a fuzzing process and the files its targets share. The libFuzzer entry point runs
 * initialize(), which writes the test keys' settings into a temporary folder and then points
 * DeploymentSettings at that file. workDir(), settingsPath() and sampleDay() build on that one
 * folder, and sampleDay() also reads the settings file, so it needs initialize() to have run. A
 * setup step that reports an error ends the process through fail().
 */
#include "fuzz/FuzzSupport.h"

#include "app/base/DeploymentSettings.h"
#include "tools/SampleExporter.h"
#include "tools/SampleKeys.h"
#include "tools/SampleOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace fuzz {

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Made on first use and removed by its destructor at a normal exit. abort() in fail() runs no
// destructors, so the folder stays after a broken invariant.
QTemporaryDir &temporaryDir()
{
    static QTemporaryDir dir(QDir::tempPath() + "/vz-fuzz-XXXXXX");
    return dir;
}

} // namespace

QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void initialize()
{
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as the application does.
    static int argc = 1;
    static char name[] = "vz-fuzz";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    // Kept until the process ends: destroyed by a static at exit, it would
    // outlive globals of Qt's that its destructor still uses.
    new QCoreApplication(argc, argv);
    qInstallMessageHandler(quiet);
    av_log_set_level(AV_LOG_QUIET);
    QString error;
    if (!sampleexport::SampleKeys::testValues().save(settingsPath(), &error))
        fail(__FILE__, __LINE__, error);
    DeploymentSettings::setPathOverride(settingsPath());
}

QString settingsPath()
{
    return workDir() + "/deployment.ini";
}

const QString &workDir()
{
    static const QString path = temporaryDir().path();
    return path;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // write() gives -1 on an error, so comparing sizes catches a failure as well as a short write.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

const SampleDay &sampleDay()
{
    // The initializer runs once per process; later calls return the same export, including
    // whatever a target has since written into it.
    static const SampleDay day = [] {
        sampleexport::SampleOptions options;
        QString error;
        const QStringList arguments{"vz-fuzz",   "--out",     workDir() + "/export", "--settings", settingsPath(),
                                    "--minutes", "1",         "--cameras",           "1"};
        if (!sampleexport::parseSampleOptions(arguments, &options, &error))
            fail(__FILE__, __LINE__, error);
        const sampleexport::SampleKeys keys = sampleexport::SampleKeys::testValues();
        sampleexport::SampleExporter exporter(options, keys);
        if (!exporter.run(&error))
            fail(__FILE__, __LINE__, error);
        const QString root = options.outDir + "/" + options.rootName;
        // A first day of 15 March 2024 gives root + "/2024-03-15".
        return SampleDay{root, root + "/" + options.firstDay.toString("yyyy-MM-dd")};
    }();
    return day;
}

void fail(const char *file, int line, const QString &what)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, qPrintable(what));
    std::abort();
}

} // namespace fuzz

// libFuzzer calls it once before the first input, for every target.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialize();
    return 0;
}
