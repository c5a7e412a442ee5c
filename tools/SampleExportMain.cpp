// vz-sample-export: writes a sample recording export and its ground truth.
// Run with --help for the options.

#include "tools/SampleExporter.h"
#include "tools/SampleKeys.h"
#include "tools/SampleOptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

using namespace sampleexport;

// Exit code 2 stands for options that could not be parsed, 1 for a failure with the settings or
// the export, 0 for success.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    SampleOptions options;
    QString error;
    if (!parseSampleOptions(app.arguments(), &options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    SampleKeys keys;
    // With a path to write settings to, the built-in test values are used and saved there, and
    // settingsPath is not read.
    if (!options.writeSettingsPath.isEmpty()) {
        keys = SampleKeys::testValues();
        if (!keys.save(options.writeSettingsPath, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    } else if (!SampleKeys::load(options.settingsPath, &keys, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Without an output folder the run ends here, so the program can be used just to write a
    // settings file or to check that one loads.
    if (options.outDir.isEmpty())
        return 0;
    QElapsedTimer timer;
    timer.start();
    SampleExporter exporter(options, keys);
    if (!exporter.run(&error)) {
        std::fprintf(stderr, "vz-sample-export: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s/%s written in %lld ms\n", qPrintable(options.outDir), qPrintable(options.rootName),
                static_cast<long long>(timer.elapsed()));
    return 0;
}
