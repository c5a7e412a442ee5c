#pragma once

// A synthetic recording day for the benchmarks that measure the work on the
// files rather than the pictures: one folder per minute, per camera small
// video and audio data with their indexes, a preview and an encrypted
// camera list. Written with keys of this run only.

#include <QString>

namespace syntheticday {

constexpr int kCameras = 4;
constexpr int kMinutes = 1440;

// Writes a deployment.ini with fresh random metadata keys into `dir` and
// points the deployment settings at it.
void useRunKeys(const QString &dir);

// Writes kMinutes folders of kCameras recordings into `day` (a folder named
// after 2024-01-01); false when a file could not be written.
bool generate(const QString &day);

} // namespace syntheticday
