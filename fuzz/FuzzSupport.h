#pragma once

// Helpers shared by the fuzz targets: a folder of the process for the files
// a target writes, the generator's fixed test keys, a small export made by
// the sample-export generator, and the invariant check.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The fuzz input as bytes (a copy).
QByteArray bytesOf(const uint8_t *data, size_t size);

// Run before the first input of every target (LLVMFuzzerInitialize is
// defined here): a core application, Qt's and FFmpeg's messages silenced,
// the deployment settings pointed at the generator's fixed test keys.
void initialize();

// A folder of this process, removed at exit.
const QString &workDir();
// The deployment.ini with the generator's test keys, in that folder.
QString settingsPath();

// Writes the whole file (parent folders made); false when it fails.
bool writeFile(const QString &path, const QByteArray &bytes);

// One export of the generator (one day, one camera, one minute) in the work
// folder, made on first use.
struct SampleDay
{
    QString root; // the mirevo_ root
    QString day;  // its day folder, no final "/"
};
const SampleDay &sampleDay();

// Stops the run with the broken invariant: libFuzzer keeps the input.
[[noreturn]] void fail(const char *file, int line, const QString &what);

} // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzz::fail(__FILE__, __LINE__, what);                                                                      \
    } while (0)
